// The block forward error correction feature "blockfec". The sending side
// groups consecutive units into blocks of up to 10 data units, sends each at
// once, and when a block closes adds m parity units, each the XOR of the
// data units its mask covers; m follows the loss the peer reports and the
// target loss rate. The receiving side holds the two most recent blocks,
// rebuilds lost data units from parity units that miss exactly one, and
// passes data units upward in index order.
//
// Received headers are checked against the code table before any slot is
// touched: k 1..10, m 1..k, family 0 or 1, data index below 10 (and below
// the block's k once known), FEC index below m, and k and m equal to the
// block's; any other unit is dropped.
#pragma once

#include "Pipeline.h"

#include <cstdint>

enum {
    KELO_FEC_BLOCK_MAX = 10,
    KELO_FEC_OVERHEAD = 15,
    KELO_FEC_DECODER_LATENCY_MS = 225,
    KELO_FEC_ENCODER_LATENCY_MS = 100,
    KELO_FEC_INDEX_UNPROTECTED = 0x40,
};

struct keloFecEncoder_t
{
    keloApu_t* data[KELO_FEC_BLOCK_MAX];
    uint32_t blockId; // 24 bits
    uint8_t nextIndex;
    uint8_t open;
    uint32_t blockTlr;
    uint32_t blockLoss;
    // Settings.
    uint32_t tlr;
    uint32_t operatingMode;
    uint8_t redundancyLimitM;
    uint32_t redundancyLimitPercent;
    uint32_t latencyTimeout;
    uint8_t forceCode;
    // Peer figures (0.01 %).
    uint16_t networkLoss;
    uint16_t burstLoss;
    uint8_t burstFlag;
    uint8_t lastUnprotected;
    void* lock;
};

struct keloFecSlot_t
{
    uint8_t valid;
    uint32_t blockId;
    keloApu_t* data[KELO_FEC_BLOCK_MAX];
    uint8_t passed[KELO_FEC_BLOCK_MAX];
    uint8_t dataCount;
    keloApu_t* fec[KELO_FEC_BLOCK_MAX];
    uint8_t fecCount;
    uint8_t family;
    uint8_t k;
    uint8_t m;
    uint8_t codePresent;
    int8_t highestData;
    int8_t highestFec;
    uint8_t cursor;
};

struct keloFecDecoder_t
{
    keloFecSlot_t slots[2];
    uint8_t current; // index of the current slot
    struct
    {
        uint8_t valid;
        uint32_t blockId;
        uint8_t index;
    } passed[2];
    uint8_t nextPassed;
    uint8_t anyPassed;
    uint32_t lastPassedBlock;
    uint8_t orderingProtection;
    uint32_t latencyTimeout;
    void* lock;
};

struct keloFecContext_t
{
    keloFlowContext_t* flow;
    keloFecEncoder_t encoder;
    keloFecDecoder_t decoder;
    keloTimerGroup_t* group;
    keloPipelineTimer_t* decoderTimer;
    keloPipelineTimer_t* encoderTimer;
};

extern keloFeatureDescriptor_t kelo_blockfecFeature;

// The loss-protection settings every new flow starts with.
bool set_global_tlr(uint32_t tlr);
bool set_global_fecOperatingMode(uint32_t mode);
uint32_t kelo_fecGlobalTlr();
uint32_t kelo_fecGlobalOperatingMode();

// Block ids compare modulo 2^24: a is newer than b.
inline bool kelo_fecBlockNewer(uint32_t a, uint32_t b)
{
    return ((a - b) & 0xFFFFFFu) != 0 && ((a - b) & 0xFFFFFFu) < 0x800000u;
}
