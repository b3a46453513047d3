// Packet units (APUs): what moves through the transport library. A unit owns
// a reference to an NPU (its bytes and layers) and carries typed attributes
// (see ApuAttributes.h). A unit without an NPU is a command unit.
//
// The reference count of a unit is held by its NPU: apuHold adds a user,
// apuFree removes one and frees the unit when none is left. A unit whose NPU
// has two or more users is read-only.
#pragma once

#include "BufferNpu.h"

#include <cstdint>

enum {
    KELO_APU_ATTRIBUTE_MAX = 11, // attribute ids 1..11
};

struct keloApuAttributeSlot_t
{
    void* record;
    uint8_t allocated;
    uint8_t serialized;
};

struct keloApu_t
{
    uint32_t serial;
    keloApu_t* queueNext; // pipelines and packet queues
    keloApu_t* queuePrev;
    keloApuAttributeSlot_t attributes[KELO_APU_ATTRIBUTE_MAX + 1]; // index 0 unused
    uint32_t baseLayer;                                            // 0: command unit
    keloNpu_t* npu;
    uint64_t pendingMask;   // bit per attribute id: serializable, allocated, not serialized
    keloApu_t* featureNext; // per-feature queues of the pipeline
    keloApu_t* featurePrev;
};

// New unit; with a base layer other than 0 it gets an NPU for that layer.
keloApu_t* apuAlloc(uint32_t baseLayer);
// Wraps a copy of bytes received from outside (see bufferNpuFromNative).
keloApu_t* apuFromNative(const void* bytes, uint32_t length);
keloApu_t* apuCopy(keloApu_t* unit);
bool apuHold(keloApu_t* unit);
bool apuFree(keloApu_t* unit);

uint32_t apuGetBaseLayer(keloApu_t* unit);
uint32_t apuGetLength(keloApu_t* unit);
bool apuIsLinear(keloApu_t* unit);
uint8_t* apuGetHeader(keloApu_t* unit, uint32_t layer, uint32_t* protocol, uint32_t* headerLength,
                      int32_t* payloadLength);
uint8_t* apuGetPayload(keloApu_t* unit, uint32_t layer, uint32_t* protocol, int32_t* payloadLength);

bool apuInsertHeader(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length);
bool apuRemoveHeader(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length);
bool apuInsertPayload(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length);
bool apuRemovePayload(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length);
bool apuInsertLayer(keloApu_t* unit, uint32_t layer, uint32_t protocol);
bool apuRemoveLayer(keloApu_t* unit, uint32_t layer, bool dropInner);
bool apuIsWritable(keloApu_t* unit);

void apu_dump(int32_t level, keloApu_t* unit);

// Users of the unit's NPU (0 for a command unit).
int32_t kelo_apuUsers(keloApu_t* unit);

// The NPU provider the units use (set by initializeApuSupport).
extern const keloNpuApi_t* kelo_apuNpuApi;
