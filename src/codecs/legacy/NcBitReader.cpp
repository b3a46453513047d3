#include "codecs/legacy/NcBitReader.h"

void NcBitReader::start(const uint8_t* data, std::size_t length)
{
    m_data = data;
    m_bitLength = length * 8;
    m_position = 0;
    m_failed = false;
}

uint64_t NcBitReader::window() const
{
    // m_position < m_bitLength here, so the eight bytes lie inside the
    // sub-stream and its padding.
    const uint8_t* p = m_data + (m_position >> 3);
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = (word << 8) | p[i];
    return word << (m_position & 7);
}

uint32_t NcBitReader::fail()
{
    m_failed = true;
    return 0;
}

uint32_t NcBitReader::bits(int n)
{
    if (m_failed || n < 0 || n > 32)
        return fail();
    if (n == 0)
        return 0;
    if (m_bitLength - m_position < std::size_t(n))
        return fail();
    const uint32_t value = uint32_t(window() >> (64 - n));
    m_position += std::size_t(n);
    return value;
}

uint32_t NcBitReader::ue(int k)
{
    if (m_failed || k < 0 || k > 32)
        return fail();
    if (m_position >= m_bitLength)
        return fail();
    const uint64_t w = window();
    if (w == 0)
        return fail(); // more zeros than any value of 32 bits has
    const int zeros = __builtin_clzll(w);
    if (zeros == 0) {
        m_position += 1;
        return bits(k);
    }
    if (zeros + k > 32)
        return fail();
    if (m_bitLength - m_position < std::size_t(zeros))
        return fail();
    m_position += std::size_t(zeros);
    return bits(zeros + k);
}
