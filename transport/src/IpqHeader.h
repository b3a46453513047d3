// The payloaded IPQ header: the "ipq_header_api_provider" (layer 6,
// protocol 8). The payload layer of a unit holds, front to back:
//   payload bytes, sub-headers (in the order written), trailer.
// A sub-header is its data, a big-endian length field of L bytes (L = the
// id's top two bits) holding data + L + 1, then the id byte; an id below 64
// is the id byte alone. The long trailer is the total header length T
// (16-bit big-endian, T = 6 + sub-header bytes) and a 32-bit big-endian
// check; the short trailer (inner units of the piggyback encoder) is T alone
// (T = 2 + sub-header bytes).
//
// Received bytes are untrusted: every length read from the unit is checked
// against the bytes that hold it, and a malformed unit is refused with a log
// line.
#pragma once

#include "Apu.h"

#include <cstdint>

enum {
    KELO_IPQ_TRAILER_LONG = 6,
    KELO_IPQ_TRAILER_SHORT = 2,
};

// Wire records of the trailer.
struct keloIpqTrailerLong_t
{
    uint8_t totalLength[2]; // big-endian
    uint8_t check[4];       // big-endian
};
static_assert(sizeof(keloIpqTrailerLong_t) == KELO_IPQ_TRAILER_LONG, "long IPQ trailer");

struct keloIpqTrailerShort_t
{
    uint8_t totalLength[2]; // big-endian
};
static_assert(sizeof(keloIpqTrailerShort_t) == KELO_IPQ_TRAILER_SHORT, "short IPQ trailer");

// The provider record; its first two words answer the selector.
struct keloIpqHeaderApi_t
{
    uint32_t layer;
    uint32_t protocol;
    bool (*openHeader)(void* context, keloApu_t* unit);
    bool (*copyHeaderBytes)(void* context, keloApu_t* unit, uint8_t* destination, bool shortForm,
                            uint32_t* outSize);
    bool (*closeHeader)(void* context, keloApu_t* unit);
    uint8_t* (*openSubHeader)(void* context, keloApu_t* unit, uint32_t id, uint32_t dataLength);
    bool (*closeSubHeader)(void* context, keloApu_t* unit, uint32_t id, uint32_t dataLength, uint8_t* data,
                           uint32_t written);
    bool (*readHeaderBytes)(void* context, keloApu_t* unit, bool peek, const uint8_t* source, bool shortForm,
                            uint32_t* outSize);
    bool (*readSubHeader)(void* context, keloApu_t* unit, uint32_t id, uint8_t** outData,
                          uint32_t* outLength);
    bool (*removeSubHeader)(void* context, keloApu_t* unit, uint32_t id, uint8_t* data, uint32_t dataLength);
};

bool payloadedOpenHeader(void* context, keloApu_t* unit);
// Writes the trailer: appended to the payload without a destination, else
// into destination (2 or 6 bytes). The out size is the trailer's size.
bool payloadedCopyHeaderBytes(void* context, keloApu_t* unit, uint8_t* destination, bool shortForm,
                              uint32_t* outSize);
bool payloadedCloseHeader(void* context, keloApu_t* unit);
uint8_t* payloadedOpenSubHeader(void* context, keloApu_t* unit, uint32_t id, uint32_t dataLength);
bool payloadedCloseSubHeader(void* context, keloApu_t* unit, uint32_t id, uint32_t dataLength, uint8_t* data,
                             uint32_t written);
// Reads the trailer (from the end of the payload, or from source: the 2 or 6
// trailer bytes) and creates the base-header and header-info attributes.
bool payloadedReadHeaderBytes(void* context, keloApu_t* unit, bool peek, const uint8_t* source,
                              bool shortForm, uint32_t* outSize);
bool payloadedReadSubHeader(void* context, keloApu_t* unit, uint32_t id, uint8_t** outData,
                            uint32_t* outLength);
bool payloadedRemoveSubHeader(void* context, keloApu_t* unit, uint32_t id, uint8_t* data,
                              uint32_t dataLength);

// payloadedReadSubHeader telling an absent sub-header from a malformed
// sub-header area (logged).
enum {
    KELO_IPQ_SUBHEADER_MALFORMED = -1,
    KELO_IPQ_SUBHEADER_ABSENT = 0,
    KELO_IPQ_SUBHEADER_FOUND = 1,
};
int kelo_ipqFindSubHeader(void* context, keloApu_t* unit, uint32_t id, uint8_t** outData,
                          uint32_t* outLength);

// Opens the header of a unit a feature made itself.
bool openIpqHeader(void* context, keloApu_t* unit);
// Serializes the pending attributes, closes the header and writes the trailer
// last.
bool closeIpqHeader(void* context, keloApu_t* unit);

// Channel secrets of the context's control channel: the sender keys the
// trailer check with the peer's secret, the receiver with its local one.
// Until a source is set both are 0.
typedef uint32_t (*keloIpqSecretSource_t)(void* context, bool peer);
void kelo_ipqSetSecretSource(keloIpqSecretSource_t source);
uint32_t kelo_ipqChannelSecret(void* context, bool peer);

extern const keloIpqHeaderApi_t kelo_ipqHeaderApi;

// Registers "ipq_header_api_provider" (log category 12 "ipqhdr").
int kelo_ipqHeaderProviderStart();
