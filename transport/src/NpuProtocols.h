// Protocol handlers of the buffer NPU: per protocol id a parse handler (finds
// the header length and the next inner layer), a header-update handler
// (rewrites length fields after bytes were inserted or removed) and a payload
// handler (whether the bytes after the header become a payload layer).
//
// Every handler reads the packet as untrusted bytes: it checks the layer's
// length before touching a field.
#pragma once

#include "BufferNpu.h"

#include <cstdint>

// Parse result: the layer's header length, the bytes the layer covers by its
// own length field (set to the bytes present before the call; a protocol with
// a length field lowers it, and what lies behind, such as Ethernet padding, is
// no part of the packet) and, when parsing goes on, the inner layer and its
// protocol (protocol 0: the payload handler decides).
struct keloNpuParseResult_t
{
    uint32_t headerLength;
    uint32_t innerLayer;
    uint32_t innerProtocol;
    uint32_t layerLength;
};

// bytes: the layer's first byte; length: bytes from there to the packet end.
typedef bool (*keloNpuParse_t)(const uint8_t* bytes, uint32_t length, keloNpuParseResult_t* result);
// bytes: the layer's first byte; layerLength: bytes from there to the packet
// end; headerLength: the layer's current header length. Length fields are
// rewritten to layerLength.
typedef bool (*keloNpuUpdate_t)(uint8_t* bytes, uint32_t layerLength, uint32_t headerLength);
// True when a payload layer follows a header of headerLength in a layer of
// layerLength bytes.
typedef bool (*keloNpuPayload_t)(uint32_t layerLength, uint32_t headerLength);

struct keloNpuProtocol_t
{
    uint8_t present;
    keloNpuUpdate_t update;
    keloNpuParse_t parse;
    keloNpuPayload_t payload;
};

// Entry of a protocol id, or null when the id has none.
const keloNpuProtocol_t* kelo_npuProtocol(uint32_t protocol);

// The built-in test frame (Ethernet, IPv4, UDP, 79 payload bytes).
extern const uint8_t kelo_npuTestFrame[KELO_NPU_TEST_FRAME_LENGTH];
