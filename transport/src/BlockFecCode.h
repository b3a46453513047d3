// The block FEC parity code: for families 0 and 1, each k (1..10) and m
// (1..k), m masks of k bits, stored as 16-bit words with bit 15 = data index
// 0 (built once from the written tables); and the optimizer that picks m from
// the measured loss and the target loss rate (both in 0.01 % units).
#pragma once

#include <cstdint>

enum {
    KELO_FEC_MAX_K = 10,
    KELO_FEC_MAX_FAMILY = 1,
};

// Mask word i of a code, 0 for a code the table does not hold.
uint16_t kelo_fecMask(uint32_t family, uint32_t k, uint32_t m, uint32_t i);
// Whether a data index is covered by mask word i.
inline bool kelo_fecCovers(uint16_t mask, uint32_t index)
{
    return index < 16 && (mask & (0x8000u >> index)) != 0;
}
// A code the table holds; logs "Invalid code selected!" otherwise.
bool fecGenCodeValidate(uint32_t family, uint32_t k, uint32_t m);

// The optimizer: 0 with m chosen; 2 with m = k (beyond the table); 1 for
// k of 0 or above 10 (m unchanged).
uint32_t kelo_fecOptimize(uint32_t loss, uint32_t tlr, uint32_t k, uint32_t* m);
// The stored redundancy entry (255 = none) of a loss class, k and TLR class.
uint8_t kelo_fecRedundancyEntry(uint32_t lossClass, uint32_t k, uint32_t tlrClass);
