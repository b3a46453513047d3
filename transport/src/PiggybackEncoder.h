// The piggyback encoder feature "pbenc": every unit a flow sends also
// carries copies of the last few units sent before it (up to four, within
// the flow's payload size); the receiving side numbers the units, passes
// each upward once, and takes a lost unit from the copies carried by a later
// one when it is no more than seven units old.
//
// A unit longer than 1460 bytes is never kept as an item, and the items a
// unit carries are limited to what its sub-header can hold and to the room
// its buffer has.
#pragma once

#include "Pipeline.h"

#include <cstdint>

enum {
    KELO_PBENC_MAX_HISTORY = 4,
    KELO_PBENC_MAX_ITEM = 1460,
    KELO_PBENC_OVERHEAD = 6,
    KELO_PBENC_WINDOW = 8,
    KELO_PBENC_TAIL_RESERVE = 64, // room left for later sub-headers and the trailer
    // Data bytes a sub-header 67 can hold: its one-byte length field counts
    // the data, itself and the id byte.
    KELO_PBENC_MAX_SUBHEADER = 253,
};

struct keloPbencEntry_t
{
    keloApu_t* unit; // a kept copy
    uint16_t payloadLength;
    uint8_t trailer[2];
};

struct keloPbencContext_t
{
    keloFlowContext_t* flow;
    keloPbencEntry_t history[KELO_PBENC_MAX_HISTORY]; // newest first
    uint32_t historyBytes;
    uint32_t historyCount;
    uint32_t maxHistoryBytes;
    uint16_t nextId;
    uint16_t nextExpected;
    uint8_t outstanding; // bit i: id expected - 1 - i not yet passed upward
};

extern keloFeatureDescriptor_t piggyback_encoder;
