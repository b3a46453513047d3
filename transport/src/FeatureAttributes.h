// Attribute records of the pipeline features (ids 7 to 11) and their handler
// sets. Sub-header layouts (multi-byte fields big-endian unless said):
//   id 65 keloep header (19 bytes): sequence 4, acknowledgment 4, window 2,
//          SACK present 1, SACK left 4, SACK right 4
//   id 66 blockfec header, short form (7 bytes, form 0): size 2, index 1,
//          block id 3, type byte 1; long form (13 bytes, form 1): header
//          length field 2 (as stored), size 2, index 1, code bytes 4
//          (k, m, code family, FEC index), block id 3, type byte 1
//   id 67 pbenc attribute: id 2, then per item: length L (payload + 2), the
//          item's 2-byte short trailer, the payload; with no items a 16-bit 0
//   id 69 netmon attribute (6 bytes): sequence 2, send time 4
#pragma once

#include "ApuAttributes.h"

#include <cstdint>

// Attribute 7.
struct keloKeloepHeader_t
{
    uint32_t sequence;
    uint32_t acknowledgment;
    uint16_t window;
    uint8_t sackPresent;
    uint32_t sackLeft;
    uint32_t sackRight;
};

struct keloKeloepHeaderWire_t
{
    uint8_t sequence[4];
    uint8_t acknowledgment[4];
    uint8_t window[2];
    uint8_t sackPresent;
    uint8_t sackLeft[4];
    uint8_t sackRight[4];
};
static_assert(sizeof(keloKeloepHeaderWire_t) == 19, "keloep sub-header");

struct keloSackBlock_t
{
    uint32_t left;
    uint32_t right;
};

// Attribute 8 (in memory only).
struct keloKeloepInfo_t
{
    uint32_t payloadLength;
    uint32_t sequence;
    uint32_t acknowledgment;
    uint16_t window;
    uint16_t flags; // 0x0800: pure acknowledgment
    uint8_t sackCount;
    keloSackBlock_t sack[4];
    uint32_t newlyAcknowledged;
};

// Attribute 9. The block word holds the 24-bit block id in bits 0-23 and the
// type byte in bits 24-31, whose bits 0-1 (word bits 24-25) are the form:
// 0 data unit (short form), 1 FEC unit (long form).
struct keloBlockfecHeader_t
{
    uint32_t blockWord;
    uint32_t code; // k, m, code family, FEC index: bytes 0-3 of its little-endian form
    uint16_t size;
    uint8_t index;
    uint8_t headerLength[2]; // a short IPQ trailer, in wire order
};

enum {
    KELO_BLOCKFEC_FORM_DATA = 0,
    KELO_BLOCKFEC_FORM_FEC = 1,
    KELO_BLOCKFEC_SHORT = 7,
    KELO_BLOCKFEC_LONG = 13,
};

struct keloBlockfecShortWire_t
{
    uint8_t size[2];
    uint8_t index;
    uint8_t blockId[3];
    uint8_t type;
};
static_assert(sizeof(keloBlockfecShortWire_t) == KELO_BLOCKFEC_SHORT, "blockfec short sub-header");

struct keloBlockfecLongWire_t
{
    uint8_t headerLength[2];
    uint8_t size[2];
    uint8_t index;
    uint8_t code[4];
    uint8_t blockId[3];
    uint8_t type;
};
static_assert(sizeof(keloBlockfecLongWire_t) == KELO_BLOCKFEC_LONG, "blockfec long sub-header");

// An item of the piggyback encoder: an earlier unit carried again.
struct keloPbencItem_t
{
    keloPbencItem_t* next;
    keloApu_t* unit;
    uint16_t payloadLength;
    uint8_t trailer[2]; // the unit's short IPQ trailer, in wire order
};

// Attribute 10. Items newest first.
struct keloPbencAttribute_t
{
    uint16_t id;
    uint16_t itemBytes; // sum of the items' payload lengths
    uint16_t itemCount;
    keloPbencItem_t* head;
    keloPbencItem_t* tail;
};

// Attribute 11.
struct keloNetmonAttribute_t
{
    uint16_t sequence;
    uint32_t sendTime;
};

struct keloNetmonWire_t
{
    uint8_t sequence[2];
    uint8_t sendTime[4];
};
static_assert(sizeof(keloNetmonWire_t) == 6, "netmon sub-header");

extern const keloApuAttributeDescriptor_t kelo_keloepHeaderAttribute;
extern const keloApuAttributeDescriptor_t kelo_keloepInfoAttribute;
extern const keloApuAttributeDescriptor_t kelo_blockfecHeaderAttribute;
extern const keloApuAttributeDescriptor_t kelo_pbencAttribute;
extern const keloApuAttributeDescriptor_t kelo_netmonAttribute;

// Appends an item to a pbenc attribute: the item takes another reference on
// the unit. False when out of memory or the unit cannot be held.
bool kelo_pbencAppendItem(keloPbencAttribute_t* attribute, keloApu_t* unit, uint16_t payloadLength,
                          const uint8_t trailer[2]);
