/*
 * Decodes a raw motion event straight from its bytes: it checks the event's identity, checks that
 * the mask and both value arrays fit the stated length, then picks the unaccelerated x and y.
 */
#include "platform/XiRawMotion.h"

#include <cstring>

namespace Receiver {

namespace {

constexpr uint8_t kGenericEvent = 35;
constexpr uint16_t kRawMotion = 17;
constexpr std::size_t kHeader = 36; // 32-byte event header and xcb's full sequence

// Copies the bytes, because a cast pointer could be misaligned for the type.
template <typename T> T at(const unsigned char* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The whole part is signed and the fraction is added to it: -0.5 is stored as -1 and 0x80000000,
// giving -1 + 0.5.
double fixed3232(const unsigned char* bytes, std::size_t offset)
{
    return at<int32_t>(bytes, offset) + at<uint32_t>(bytes, offset + 4) / 4294967296.0;
}

} // namespace

std::optional<RawMotion> XiRawMotion::parse(const void* event, int xiOpcode)
{
    const auto* bytes = static_cast<const unsigned char*>(event);
    if (!bytes || (bytes[0] & 0x7f) != kGenericEvent || bytes[1] != xiOpcode || at<uint16_t>(bytes, 8) != kRawMotion)
        return std::nullopt;
    // The length field counts 4-byte units after the first 32 bytes; 64 bits keep a huge value
    // from wrapping.
    const uint64_t size = kHeader + uint64_t(at<uint32_t>(bytes, 4)) * 4;
    const std::size_t maskWords = at<uint16_t>(bytes, 22);
    if (kHeader + maskWords * 4 > size)
        return std::nullopt;
    // Each set mask bit is one valuator; its value follows in the first
    // array, its unaccelerated value in the second.
    std::size_t count = 0;
    // Positions count set bits, not valuator numbers: if bit 1 alone is set, y is at position 0.
    // An axis still at -1 did not move and stays 0.
    int xIndex = -1, yIndex = -1;
    for (std::size_t bit = 0; bit < maskWords * 32; ++bit) {
        if (!(bytes[kHeader + bit / 8] & (1u << (bit % 8))))
            continue;
        if (bit == 0)
            xIndex = static_cast<int>(count);
        else if (bit == 1)
            yIndex = static_cast<int>(count);
        ++count;
    }
    const std::size_t values = kHeader + maskWords * 4;
    if (values + count * 16 > size)
        return std::nullopt;
    const std::size_t raw = values + count * 8;
    RawMotion motion;
    if (xIndex >= 0)
        motion.dx = fixed3232(bytes, raw + std::size_t(xIndex) * 8);
    if (yIndex >= 0)
        motion.dy = fixed3232(bytes, raw + std::size_t(yIndex) * 8);
    return motion;
}

} // namespace Receiver
