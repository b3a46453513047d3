#pragma once
// Reads of the little-endian fields of USB messages, from unaligned bytes.
#include <cstdint>

namespace KvrUsb {

inline std::uint32_t readLe16(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

inline std::uint32_t readLe32(const unsigned char* p)
{
    return readLe16(p) | readLe16(p + 2) << 16;
}

} // namespace KvrUsb
