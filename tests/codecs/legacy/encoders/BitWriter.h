#pragma once
// Writes a string of bits, most significant bit of each byte first, with the
// variable-length codes of the legacy image codecs: ue (the NC universal
// code), eg (Exp-Golomb with a prefix of 1 bits) and aeg (its slower-growing
// form).
#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter
{
public:
    // The low n bits of value (0 <= n <= 32), first bit most significant.
    void bits(uint32_t value, int n);
    // ue(k): values below 2^k as "1" and k bits; larger ones as
    // (bit length - k) zero bits followed by the value in binary.
    void ue(uint32_t value, int k);
    // eg(k): a 1 bit for each 2^k taken off (k grows by one each time), a 0,
    // then the rest in k bits.
    void eg(uint32_t value, int k);
    // aeg(k): like eg, but k grows only after every second 1 bit, and the
    // counter of 1 bits stops at 5.
    void aeg(uint32_t value, int k);

    std::size_t bitCount() const { return m_bitCount; }
    // The bits written so far; a last partial byte is filled with 0 bits.
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_bitCount = 0;
};
