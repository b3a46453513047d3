// Unsigned fields of 1 to 4 bytes in network byte order (most significant
// byte first), as the packet and sub-header layouts carry them.
#pragma once

#include <cstdint>

inline uint32_t kelo_readBe(const uint8_t* bytes, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Writes the low count bytes of value.
inline void kelo_writeBe(uint8_t* bytes, uint32_t count, uint32_t value)
{
    for (uint32_t i = count; i-- > 0;) {
        bytes[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}
