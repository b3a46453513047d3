/*
 * Splits a payload into three separately padded bit strings held in one owned buffer. parse checks
 * the header and the bounds, then hands the pieces to assign, which lays them out and copies them.
 * Each call of either replaces the buffer's contents and invalidates pointers obtained earlier
 * from a(), b() or c().
 */
#include "codecs/legacy/NcSubStreams.h"

#include "codecs/legacy/NcBitReader.h"

#include <cstring>

namespace {

int32_t ncReadInt32(const uint8_t* p)
{
    const uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(value);
}

} // namespace

bool NcSubStreams::parse(const uint8_t* payload, std::size_t length)
{
    // Emptying first means that every refusal below leaves three empty sub-streams.
    assign(nullptr, 0, nullptr, 0, nullptr, 0);
    if (payload == nullptr || length < kHeaderSize)
        return false;
    // The header names B before A, although A's bytes come first.
    const int32_t lengthB = ncReadInt32(payload);
    const int32_t lengthA = ncReadInt32(payload + 4);
    const int32_t lengthC = ncReadInt32(payload + 8);
    if (lengthA < 0 || lengthB < 0 || lengthC < 0)
        return false;
    // With lengthA = 5 the share is 12 bytes, so B starts at 28.
    const uint64_t startA = offsetA();
    const uint64_t startB = offsetB(uint32_t(lengthA));
    const uint64_t startC = offsetC(uint32_t(lengthA), uint32_t(lengthB));
    // Only the sub-streams' own bytes must fit; the payload may end right after C's last byte.
    if (startA + uint64_t(lengthA) > length || startB + uint64_t(lengthB) > length ||
        startC + uint64_t(lengthC) > length)
        return false;
    assign(payload + startA, std::size_t(lengthA), payload + startB, std::size_t(lengthB), payload + startC,
           std::size_t(lengthC));
    return true;
}

void NcSubStreams::assign(const uint8_t* a, std::size_t lengthA, const uint8_t* b, std::size_t lengthB,
                          const uint8_t* c, std::size_t lengthC)
{
    const std::size_t pad = NcBitReader::kPadding;
    m_buffer.assign(lengthA + lengthB + lengthC + 3 * pad, 0);
    m_offsetA = 0;
    m_offsetB = lengthA + pad;
    m_offsetC = m_offsetB + lengthB + pad;
    m_lengthA = lengthA;
    m_lengthB = lengthB;
    m_lengthC = lengthC;
    // An empty sub-stream may come with a null pointer, which memcpy must not receive even for
    // zero bytes.
    if (lengthA > 0)
        std::memcpy(m_buffer.data() + m_offsetA, a, lengthA);
    if (lengthB > 0)
        std::memcpy(m_buffer.data() + m_offsetB, b, lengthB);
    if (lengthC > 0)
        std::memcpy(m_buffer.data() + m_offsetC, c, lengthC);
}
