// The written tables of the block FEC code (see BlockFecTables.cpp).
#pragma once

#include <cstdint>

struct keloFecMaskRow_t
{
    uint8_t k;
    uint8_t m;
    const char* masks; // m groups of k binary digits, separated by blanks
};

struct keloFecRedundancyRow_t
{
    uint8_t lossClass;
    const char* tlrClasses[4]; // ten entries each, for k = 1..10
};

extern const keloFecMaskRow_t kelo_fecFamily0Rows[];
extern const uint32_t kelo_fecFamily0RowCount;
// Only the (k, m) whose masks differ from family 0.
extern const keloFecMaskRow_t kelo_fecFamily1Rows[];
extern const uint32_t kelo_fecFamily1RowCount;
// Loss classes 0..30; classes 31..35 hold no entry.
extern const keloFecRedundancyRow_t kelo_fecRedundancyRows[];
extern const uint32_t kelo_fecRedundancyRowCount;
