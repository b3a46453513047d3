// Control-channel protocols: what goes on the wire for a flow's control
// channel. A provider builds and parses the handshake messages (HELLO, REPLY,
// REPLY_ACK) with their TLV body, and recognises the control messages
// (disconnect, reset, service) in received units. Protocol 21 (registered
// last, so every channel uses it) carries the feature capability entries;
// the legacy protocol 20 skips them and recognises no control message.
//
// Also here: the capability lists and their negotiation, service-message
// requests of the features, and the endpoint-metrics provider (which never
// has metrics).
#pragma once

#include "Apu.h"
#include "IpqAttributes.h"
#include "Pipeline.h"

#include <cstddef>
#include <cstdint>

// Capability entry flags.
enum {
    KELO_CAP_REQUIRED = 0x01,
    KELO_CAP_NON_PUBLIC = 0x02,
};

struct keloCapEntry_t
{
    uint32_t pipelineId;
    uint8_t publicId;
    uint8_t flags;
    uint8_t lowestVersion;
    uint8_t highestVersion;
    uint8_t agreedVersion;
    uint8_t* data;
    uint32_t length;
    keloCapEntry_t* next;
};

struct keloCapList_t
{
    keloCapEntry_t* head;
    keloCapEntry_t* tail;
    uint64_t requiredMask;  // by public id
    uint64_t supportedMask; // by public id
    uint32_t count;
};

enum {
    KELO_TLV_FAR_SCHEMA = 1,
    KELO_TLV_NEAR_SCHEMA = 2,
    KELO_TLV_METRICS_FLAGS = 11,
    KELO_TLV_METRICS_VALUE = 12,
    KELO_TLV_METRICS_EXTRA = 14,
    KELO_TLV_FIFTEEN = 15,
    KELO_TLV_CAPABILITY = 17,
    KELO_TLV_PADDING = 0xFE,
    KELO_TLV_MAX = 64,
    KELO_PARTITION_HEADER = 4,
    KELO_PARTITION_TLVS = 1,
    KELO_PARTITION_METRICS = 2,
    KELO_PARTITION_TYPE_MAX = 5,
};

// Provider of control_channel_protocol_api.
struct keloControlProtocolApi_t
{
    uint32_t protocol; // 20 or 21
    uint32_t (*computeValidation)(uint32_t key, const uint8_t* bytes, size_t length);
    bool (*compareValidation)(uint32_t received, uint32_t computed, uint8_t* secretMismatch);
    bool (*parseHandshakeBaseHeader)(keloCallContext_t* context, keloApu_t* unit, uint32_t* kind, uint8_t* flag);
    bool (*parseHandshake)(keloCallContext_t* context, keloApu_t* unit, keloCapList_t** remote,
                           uint8_t* peerIncompatible);
    keloApu_t* (*buildHandshake)(keloCallContext_t* context, uint32_t kind);
    uint32_t (*computeValidation2)(uint32_t key, const uint8_t* bytes, size_t length);
    bool (*compareValidation2)(uint32_t received, uint32_t computed, uint8_t* secretMismatch);
    bool (*disconnectCheck)(keloCallContext_t* context, keloApu_t* unit, uint32_t* kind, uint8_t* flag);
    bool (*resetCheck)(keloCallContext_t* context, keloApu_t* unit, uint8_t* flag);
    bool (*baseHeaderCheck)(keloCallContext_t* context, keloApu_t* unit, uint8_t* flag);
    bool (*serviceCheck)(keloCallContext_t* context, keloApu_t* unit, uint32_t* kind, uint8_t* flag);
};

extern const keloControlProtocolApi_t kelo_controlProtocol20;
extern const keloControlProtocolApi_t kelo_controlProtocol21;

// Capability lists.
keloCapList_t* kelo_capListCreate();
void kelo_capListFree(keloCapList_t* list);
// Adds the current feature's entry to the local list.
bool featureHandshakeInsert(keloCallContext_t* context, keloCapList_t* list, const uint8_t* data, uint32_t length);
// Adds a remote entry from a TLV 17 value; ignored (true) when shorter than
// 3 bytes or non-public and optional.
bool featureHandshakeParseTLV(const uint8_t* value, uint32_t length, keloCapList_t* list);
// Builds the channel's local list once (service kind 1 over the features).
bool kelo_buildLocalCapabilities(keloCallContext_t* context);
// Negotiates the local list against the remote one into the flow's three
// masks (required, non-public, optional by pipeline id); the remote list
// keeps the agreed entries. False when a required feature is missing or its
// versions do not overlap.
bool kelo_negotiateFeatures(keloFlowContext_t* flow, keloCapList_t* local, keloCapList_t* remote, uint64_t masks[3]);

// Service messages.
bool serviceMessagePrepareRequest(keloCallContext_t* context, keloIpqServiceMessage_t* message,
                                  const keloServiceRequest_t* request);
typedef void (*keloServiceRequestHandler_t)(keloCallContext_t* context, const keloServiceReceivedRequest_t* request,
                                            const uint8_t* data);
const keloServiceReceivedRequest_t* serviceMessageFindRequest(keloCallContext_t* context,
                                                              keloIpqServiceMessage_t* message, uint8_t id,
                                                              keloServiceRequestHandler_t handler);
void initiatePipelineServiceEvent(keloCallContext_t* context, keloIpqServiceMessage_t* message);
void handlePipelineServiceEvent(keloCallContext_t* context, keloIpqServiceMessage_t* message);

// Registers the endpoint-metrics provider and both protocol providers.
int kelo_controlProtocolProvidersStart();
