#include "codecs/legacy/NcBitReader.h"

#include <cstring>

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
    uint64_t word;
    std::memcpy(&word, m_data + (m_position >> 3), sizeof(word));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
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
    if (zeros + k > 32)
        return fail();
    // The zeros, the 1 and k more bits (z = 0), or the zeros and the z + k
    // bits that start with the 1 (z > 0).
    const std::size_t length = zeros == 0 ? std::size_t(1 + k) : std::size_t(2 * zeros + k);
    if (m_bitLength - m_position < length)
        return fail();
    if (length <= 57) {
        m_position += length;
        if (zeros == 0)
            return k == 0 ? 0u : uint32_t((w << 1) >> (64 - k));
        return uint32_t((w << zeros) >> (64 - zeros - k));
    }
    m_position += std::size_t(zeros);
    return bits(zeros + k);
}
