/*
 * Appends bits to a byte vector; the three codes all go through bits, which alone advances the
 * position.
 */
#include "codecs/legacy/encoders/BitWriter.h"

#include <stdexcept>

void BitWriter::bits(uint32_t value, int n)
{
    if (n < 0 || n > 32)
        throw std::invalid_argument("BitWriter::bits: width out of range");
    for (int i = n - 1; i >= 0; --i) {
        if (m_bitCount % 8 == 0)
            m_bytes.push_back(0);
        if ((uint64_t(value) >> i) & 1)
            m_bytes.back() |= uint8_t(0x80 >> (m_bitCount % 8));
        ++m_bitCount;
    }
}

void BitWriter::ue(uint32_t value, int k)
{
    if (uint64_t(value) < (uint64_t(1) << k)) {
        bits(1, 1);
        bits(value, k);
        return;
    }
    // Counts the significant bits: 16 with k = 0 has length 5 and becomes 00000 10000.
    int length = 0;
    while (length < 32 && (uint64_t(value) >> length) != 0)
        ++length;
    bits(0, length - k);
    bits(value, length);
}

void BitWriter::eg(uint32_t value, int k)
{
    uint64_t rest = value;
    while (rest >= (uint64_t(1) << k)) {
        bits(1, 1);
        rest -= uint64_t(1) << k;
        ++k;
    }
    bits(0, 1);
    bits(uint32_t(rest), k);
}

void BitWriter::aeg(uint32_t value, int k)
{
    uint64_t rest = value;
    int t = 0;
    while (rest >= (uint64_t(1) << k)) {
        bits(1, 1);
        rest -= uint64_t(1) << k;
        // t is odd at every second 1 bit, then stays at 5, so from the sixth 1 bit on k grows each
        // time.
        if (t & 1)
            ++k;
        t = t + 1 < 5 ? t + 1 : 5;
    }
    bits(0, 1);
    bits(uint32_t(rest), k);
}
