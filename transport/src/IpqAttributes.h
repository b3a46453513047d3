// Attribute records of the IPQ header and the control messages (ids 1 to 6)
// and their handler sets.
//
// Sub-headers on the wire (data, then the length field, then the id byte):
//   id 64 goodbye: 1 byte, the disconnect kind
//   id 1  reset:   no data
//   id 128 service message: 32-bit sequence, 16-bit kind, then per request a
//          16-bit length (data length + 3), the request id byte and the data
// Multi-byte fields are big-endian.
#pragma once

#include "ApuAttributes.h"

#include <cstdint>

enum {
    KELO_SUBHEADER_RESET = 1,
    KELO_SUBHEADER_GOODBYE = 64,
    KELO_SUBHEADER_KELOEP = 65,
    KELO_SUBHEADER_BLOCKFEC = 66,
    KELO_SUBHEADER_PBENC = 67,
    KELO_SUBHEADER_NETMON = 69,
    KELO_SUBHEADER_SERVICE = 128,
};

// Disconnect kinds of the goodbye message.
enum {
    KELO_GOODBYE_FIN = 0,
    KELO_GOODBYE_FIN_ACK = 1,
    KELO_GOODBYE_ACK = 2,
};

// Attribute 1: a received handshake message's base header and body.
struct keloIpqLegacyHeader_t
{
    uint32_t reserved[2];
    const uint8_t* header;
    uint32_t headerLength;
    const uint8_t* body;
    uint32_t bodyLength;
};

// Attribute 2: where the sub-header area of the unit's payload ends and how
// many sub-header bytes it holds.
struct keloIpqHeaderInfo_t
{
    uint32_t distance; // bytes between the end of the sub-header area and the end of the payload
    uint32_t subHeaderBytes;
    uint8_t closed;
};

// Attribute 3: the payloaded trailer.
struct keloIpqBaseHeader_t
{
    uint32_t validation;      // check value computed on receipt
    uint16_t subHeaderLength; // T minus the trailer size
    uint8_t valid;            // no secret mismatch
};

// Attribute 4.
struct keloIpqGoodbyeMessage_t
{
    uint32_t kind;
};

// Attribute 5.
struct keloIpqResetMessage_t
{
    uint32_t marker;
};

// A request of an outgoing service message: the writer fills its data and
// returns the bytes written.
struct keloServiceRequest_t;
typedef uint32_t (*keloServiceRequestWriter_t)(const keloServiceRequest_t* request, uint8_t* data,
                                               uint32_t length);

struct keloServiceRequest_t
{
    uint16_t kind;
    uint8_t id;
    uint16_t dataLength;
    keloServiceRequestWriter_t writer;
    void* writerContext;
    keloServiceRequest_t* next;
};

// A request of a received service message; its data lies at dataOffset in
// the message's copy of the received bytes.
struct keloServiceReceivedRequest_t
{
    uint16_t kind;
    uint8_t id;
    uint32_t dataOffset;
    uint16_t dataLength;
    keloServiceReceivedRequest_t* next;
};

// Attribute 6. An outgoing message holds requests, a received one received
// requests and its own copy of the received bytes (freed with the message).
struct keloIpqServiceMessage_t
{
    uint32_t sequence;
    uint16_t kind; // 0 SERVICE_REPORT, else SERVICE_MESSAGE_OTHER
    keloServiceRequest_t* requestHead;
    keloServiceRequest_t* requestTail;
    keloServiceReceivedRequest_t* receivedHead;
    keloServiceReceivedRequest_t* receivedTail;
    uint32_t requestCount;
    uint32_t requestBytes; // sum of data length + 3 over the requests
    uint8_t* received;
    uint32_t receivedLength;
};

enum {
    KELO_SERVICE_HEADER_SIZE = 6,    // sequence and kind
    KELO_SERVICE_REQUEST_HEADER = 3, // length and id
};

extern const keloApuAttributeDescriptor_t kelo_ipqLegacyHeaderAttribute;
extern const keloApuAttributeDescriptor_t kelo_ipqHeaderInfoAttribute;
extern const keloApuAttributeDescriptor_t kelo_ipqBaseHeaderAttribute;
extern const keloApuAttributeDescriptor_t kelo_ipqGoodbyeMessageAttribute;
extern const keloApuAttributeDescriptor_t kelo_ipqResetMessageAttribute;
extern const keloApuAttributeDescriptor_t kelo_ipqServiceMessageAttribute;

// Parses the data of a service sub-header into the message (sequence, kind,
// received requests, a copy of the bytes). False (logged) for malformed data;
// the requests read so far and the copy stay with the message.
bool kelo_serviceMessageParse(keloIpqServiceMessage_t* message, const uint8_t* data, uint32_t length);
