// The validation word of the IPQ base header and the check of the payloaded
// trailer: a 32-bit proof that the covered bytes are intact and come from the
// holder of the channel secret. The upper three bytes are an unkeyed fold of
// the covered bytes, the low byte a keyed table-driven check (CRC-8 over the
// key's four bytes, then the covered bytes).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KELO_VALIDATION_MATCH = 0,    // equal words
    KELO_VALIDATION_INVALID = 1,  // the upper three bytes differ: not an IPQ header
    KELO_VALIDATION_MISMATCH = 2, // only the low byte differs: a secret mismatch
};

uint32_t kelo_ipqValidationCompute(uint32_t key, const uint8_t* bytes, size_t length);
int kelo_ipqValidationCompare(uint32_t received, uint32_t computed);
