// Attributes of packet units: typed side records (ids 1..11) that features
// and the control channel attach to a unit. Serializable attributes are
// written into the unit as IPQ sub-headers when it leaves, in ascending
// serialization weight, and read back from a received unit.
//
// The "context" handed to the serialize and deserialize operations is the
// caller's context; it is passed through unchanged to the IPQ header
// operations (see IpqHeader.h).
#pragma once

#include "Apu.h"

#include <cstdint>

enum {
    KELO_ATTR_IPQ_LEGACY_HEADER = 1,
    KELO_ATTR_IPQ_HEADER_INFO = 2,
    KELO_ATTR_IPQ_BASE_HEADER = 3,
    KELO_ATTR_IPQ_GOODBYE_MESSAGE = 4,
    KELO_ATTR_IPQ_RESET_MESSAGE = 5,
    KELO_ATTR_IPQ_SERVICE_MESSAGE = 6,
    KELO_ATTR_KELOEP_HEADER = 7,
    KELO_ATTR_KELOEP_INFO = 8,
    KELO_ATTR_BLOCKFEC_HEADER = 9,
    KELO_ATTR_PBENC = 10,
    KELO_ATTR_NETMON = 11,
};

// Handler set of an attribute type.
struct keloApuAttributeDescriptor_t
{
    const char* name;
    uint8_t serializable;
    uint32_t weight; // serialization weight (serializable types only)
    void* (*create)();
    // Duplicate of a record, or null when the type cannot be copied.
    void* (*copy)(const void* record);
    void (*free)(void* record);
    // Writes the record into the unit.
    bool (*serialize)(void* context, keloApu_t* unit, void* record);
    // Reads the type's sub-header from the unit, creates the attribute on the
    // unit and, unless peeking, removes the sub-header bytes. The out record
    // is null when the unit carries no such sub-header.
    bool (*deserialize)(void* context, keloApu_t* unit, bool peek, void** outRecord);
};

void* apuCreateAttribute(keloApu_t* unit, uint32_t id);
void* apuGetAttribute(keloApu_t* unit, uint32_t id);
bool apuFreeAttribute(keloApu_t* unit, uint32_t id);
// With ordered set the attribute is refused while an attribute that goes in
// front of it is still pending: lower weights go first, and the base header
// (the trailer) goes after every other sub-header.
bool apuSerializeAttribute(void* context, keloApu_t* unit, uint32_t id, bool keep, bool ordered);
// Serializes every pending attribute but the base header, in ascending
// weight; failures of single attributes are logged.
bool apuSerializeAttributes(void* context, keloApu_t* unit);
bool apuDeserializeAttribute(void* context, keloApu_t* unit, uint32_t id, bool peek, void** outRecord);

// 0, or 3 when the entry is taken or the weight clashes.
int registerApuAttribute(uint32_t id, const keloApuAttributeDescriptor_t* descriptor);
// Registers ids 1 to 11 and checks their handler sets: 0 or 3.
int initApuAttributes();
// Frees the registry.
void kelo_apuAttributesRelease();
// Selects the NPU provider and registers the attributes: 0 or 3.
int initializeApuSupport();

const keloApuAttributeDescriptor_t* kelo_apuAttributeDescriptor(uint32_t id);
const char* kelo_apuAttributeName(uint32_t id);

// Appends a sub-header of the given id and data length to the unit and
// returns its data bytes (zero-filled) for the caller to fill; null on
// failure (logged).
uint8_t* addIpqSubHeader(void* context, keloApu_t* unit, uint32_t id, uint32_t dataLength);

// Registers the module "apu" (log category 3).
int kelo_apuModuleStart();
