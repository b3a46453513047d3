#pragma once
// Reads one NC sub-stream as a string of bits, most significant bit of each
// byte first. The reader fetches 64-bit words ahead of the bit it returns, so
// the bytes of the sub-stream must be followed by at least kPadding readable
// bytes (NcSubStreams lays them out so). Reads never go beyond the
// sub-stream's own length: the first read that would marks the reader failed,
// and from then on every read returns 0 without touching memory.
#include <cstddef>
#include <cstdint>

class NcBitReader
{
public:
    static constexpr std::size_t kPadding = 8;

    NcBitReader() = default;

    // data: length bytes followed by kPadding readable bytes.
    void start(const uint8_t* data, std::size_t length);

    // The next n bits (0 <= n <= 32) as an unsigned number.
    uint32_t bits(int n);
    // The universal code with parameter k (0 <= k <= 32): a run of z zero bits,
    // then a 1; z = 0 gives the k bits after the 1, z > 0 the z + k bits that
    // start with the 1. Values that need more than 32 bits fail the reader.
    uint32_t ue(int k);

    bool failed() const { return m_failed; }
    // Bits consumed so far.
    std::size_t position() const { return m_position; }

private:
    // 57 or more bits from the current position, first bit at the top.
    uint64_t window() const;
    uint32_t fail();

    const uint8_t* m_data = nullptr;
    std::size_t m_bitLength = 0;
    std::size_t m_position = 0;
    bool m_failed = false;
};
