#pragma once
// Reading little-endian fields of clipboard records (bitmap headers).
#include <cstdint>

namespace Platform {

inline uint32_t readLittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace Platform
