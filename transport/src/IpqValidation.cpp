/*
 * Computes the validation word in one pass, running an unkeyed fold and a keyed CRC-8 side by
 * side, and sorts a received word by which of its bytes differ.
 */
#include "IpqValidation.h"

namespace {

constexpr uint32_t kFoldSeed = 0x6A09E667u;
constexpr uint32_t kFoldPrime = 0x01000193u;

struct Crc8Table
{
    uint8_t entries[256];
    constexpr Crc8Table() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) {
                // Entry 1 reaches 0x80 after seven shifts, and the eighth carries out and leaves
                // 0x07.
                crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
            }
            entries[i] = static_cast<uint8_t>(crc);
        }
    }
};

constexpr Crc8Table kCrc8{};

} // namespace

uint32_t kelo_ipqValidationCompute(uint32_t key, const uint8_t* bytes, size_t length)
{
    uint32_t fold = kFoldSeed;
    uint8_t check = 0;
    // Shifting takes the key's top byte first on hosts of either byte order.
    for (int shift = 24; shift >= 0; shift -= 8) {
        check = kCrc8.entries[check ^ static_cast<uint8_t>(key >> shift)];
    }
    for (size_t i = 0; i < length; ++i) {
        fold = (fold ^ bytes[i]) * kFoldPrime;
        check = kCrc8.entries[check ^ bytes[i]];
    }
    fold ^= fold >> 15;
    return (fold & 0xFFFFFF00u) | check;
}

int kelo_ipqValidationCompare(uint32_t received, uint32_t computed)
{
    if (received == computed) {
        return KELO_VALIDATION_MATCH;
    }
    // The key never enters these bytes, so a wrong key alone cannot change them.
    if ((received & 0xFFFFFF00u) != (computed & 0xFFFFFF00u)) {
        return KELO_VALIDATION_INVALID;
    }
    return KELO_VALIDATION_MISMATCH;
}
