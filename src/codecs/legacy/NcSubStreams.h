#pragma once
// The three sub-streams of an NC picture, each copied into one buffer and
// followed by NcBitReader::kPadding zero bytes, so that the readers may fetch
// words ahead of the last bit.
//
// An NC payload starts with four little-endian int32: the byte lengths of
// sub-streams B, A and C, and a word that is not read. Sub-stream A follows at
// offset 16; each sub-stream of length L takes (L + 7) rounded down to a
// multiple of 4 bytes, so B starts after A's share and C after B's.
#include <cstddef>
#include <cstdint>
#include <vector>

class NcSubStreams
{
public:
    static constexpr std::size_t kHeaderSize = 16;

    // Takes the sub-streams of a payload. False, and no sub-streams, when the
    // payload is shorter than its header, a length is negative, or a
    // sub-stream's bytes reach beyond the payload's end.
    bool parse(const uint8_t* payload, std::size_t length);
    // Takes three sub-streams as they are.
    void assign(const uint8_t* a, std::size_t lengthA, const uint8_t* b, std::size_t lengthB,
                const uint8_t* c, std::size_t lengthC);

    // Where a sub-stream of lengthX bytes starts in a payload, from the header's
    // lengths (computed in 64 bits).
    static uint64_t offsetA() { return kHeaderSize; }
    static uint64_t offsetB(uint32_t lengthA) { return offsetA() + share(lengthA); }
    static uint64_t offsetC(uint32_t lengthA, uint32_t lengthB) { return offsetB(lengthA) + share(lengthB); }
    // Bytes a sub-stream of length bytes takes in a payload.
    static uint64_t share(uint32_t length) { return (uint64_t(length) + 7) & ~uint64_t(3); }

    const uint8_t* a() const { return m_buffer.data() + m_offsetA; }
    const uint8_t* b() const { return m_buffer.data() + m_offsetB; }
    const uint8_t* c() const { return m_buffer.data() + m_offsetC; }
    std::size_t lengthA() const { return m_lengthA; }
    std::size_t lengthB() const { return m_lengthB; }
    std::size_t lengthC() const { return m_lengthC; }

private:
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(24, 0);
    std::size_t m_offsetA = 0;
    std::size_t m_offsetB = 8;
    std::size_t m_offsetC = 16;
    std::size_t m_lengthA = 0;
    std::size_t m_lengthB = 0;
    std::size_t m_lengthC = 0;
};
