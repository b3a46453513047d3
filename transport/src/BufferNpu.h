// Network packet units (NPUs): a byte buffer with a table of the protocol
// layers its bytes hold. The buffer NPU is the library's only NPU; it is the
// "buffer_npu_api_provider" of the npu_api.
//
// Layers are numbered 1 to 6 (1 Ethernet, 2 network, 3 transport, 6 payload);
// a layer's start is relative to the data start, its payload is what follows
// its header up to the end of the packet. Inserting and removing bytes never
// reallocates: every insert checks that the bytes fit in the buffer and is
// refused (logged) when they do not.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KELO_NPU_LAYER_COUNT = 7, // slots 0-6; slot 0 is never present
    KELO_NPU_LAYER_ETHERNET = 1,
    KELO_NPU_LAYER_NETWORK = 2,
    KELO_NPU_LAYER_TRANSPORT = 3,
    KELO_NPU_LAYER_PAYLOAD = 6,
};

// Protocol ids.
enum {
    KELO_PROTO_ETHERNET = 1,
    KELO_PROTO_ARP = 2,
    KELO_PROTO_IPV4 = 3,
    KELO_PROTO_IPV6 = 4,
    KELO_PROTO_TCP = 5,
    KELO_PROTO_UDP = 6,
    KELO_PROTO_GRE = 7,
    KELO_PROTO_PAYLOAD = 8,
    KELO_PROTO_COUNT = 9,
};

enum : uint32_t {
    KELO_NPU_SMALL_BUFFER = 2048,  // library units, copies, native packets up to 1500 bytes
    KELO_NPU_LARGE_BUFFER = 65536, // longer native packets
    KELO_NPU_SMALL_NATIVE_MAX = 1500,
    KELO_NPU_HEADROOM = 100,     // data start of a buffer made empty with a base layer
    KELO_NPU_MAX_PAYLOAD = 1460, // largest payload of layer 6
    KELO_NPU_TEST_FRAME_LENGTH = 121,
    // Length argument of bufferNpuFromNative that asks for the built-in
    // Ethernet test frame instead of a copy of bytes.
    KELO_NPU_NATIVE_TEST_FRAME = 0xFFFFFFFFu,
};

struct keloNpuLayer_t
{
    uint32_t present; // the slot number; 0 = absent
    uint32_t protocol;
    uint32_t contained; // next inner layer; 0 = none
    uint32_t start;     // relative to the data start
    uint32_t headerLength;
};

struct keloNpu_t
{
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t users; // changed atomically
    uint32_t dataStart;
    uint32_t length;
    keloNpuLayer_t layers[KELO_NPU_LAYER_COUNT];
    uint32_t baseLayer; // outermost present layer; 0 = none
};

// The npu_api provider record. Its first two words are the selector's bounds.
struct keloNpuApi_t
{
    uint32_t lowBound;
    uint32_t highBound;
    keloNpu_t* (*create)(uint32_t baseLayer);
    keloNpu_t* (*fromNative)(const void* bytes, uint32_t length);
    int32_t (*hold)(keloNpu_t* npu);
    int32_t (*release)(keloNpu_t* npu);
    keloNpu_t* (*copy)(const keloNpu_t* npu);
    bool (*insertLayer)(keloNpu_t* npu, uint32_t layer, uint32_t protocol);
    bool (*removeLayer)(keloNpu_t* npu, uint32_t layer, bool dropInner);
    uint8_t* (*getHeader)(keloNpu_t* npu, uint32_t layer, uint32_t* protocol, uint32_t* headerLength,
                          int32_t* payloadLength);
    bool (*insertHeader)(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
    bool (*removeHeader)(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
    uint8_t* (*getPayload)(keloNpu_t* npu, uint32_t layer, uint32_t* protocol, int32_t* payloadLength);
    bool (*insertPayload)(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
    bool (*removePayload)(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
    uint32_t (*maxPayload)(uint32_t layer);
    void (*dump)(int32_t level, const keloNpu_t* npu);
    int32_t (*users)(const keloNpu_t* npu);
    uint32_t (*length)(const keloNpu_t* npu);
    bool (*isLinear)(const keloNpu_t* npu);
};

// New NPU with an empty 2048-byte buffer; with a base layer the data start is
// 100 and that layer is present (start 0, no header). Null on failure.
keloNpu_t* bufferNpuCreate(uint32_t baseLayer);
// New NPU holding a copy of length bytes (base layer 6, protocol 8), parsed
// into layers. KELO_NPU_NATIVE_TEST_FRAME as length gives the built-in
// 121-byte Ethernet/IPv4/UDP test frame (bytes are ignored). Null for more
// than 65,536 bytes or on failure.
keloNpu_t* bufferNpuFromNative(const void* bytes, uint32_t length);
int32_t bufferNpuHold(keloNpu_t* npu);
// Users left, or -1 (logged) for an NPU with no users. At 0 the NPU is freed.
int32_t bufferNpuFree(keloNpu_t* npu);
keloNpu_t* bufferNpuCopy(const keloNpu_t* npu);
bool bufferNpuInsertLayer(keloNpu_t* npu, uint32_t layer, uint32_t protocol);
bool bufferNpuRemoveLayer(keloNpu_t* npu, uint32_t layer, bool dropInner);
uint8_t* bufferNpuGetHeader(keloNpu_t* npu, uint32_t layer, uint32_t* protocol, uint32_t* headerLength,
                            int32_t* payloadLength);
bool bufferNpuInsertHeader(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
bool bufferNpuRemoveHeader(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
uint8_t* bufferNpuGetPayload(keloNpu_t* npu, uint32_t layer, uint32_t* protocol, int32_t* payloadLength);
bool bufferNpuInsertPayload(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
bool bufferNpuRemovePayload(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count);
uint32_t bufferNpuMaxPayload(uint32_t layer);
void npu_dump(int32_t level, const keloNpu_t* npu);
int32_t bufferNpuUsers(const keloNpu_t* npu);
uint32_t bufferNpuLength(const keloNpu_t* npu);
bool bufferNpuIsLinear(const keloNpu_t* npu);

// A layer's payload length: total length - start - header length, or
// -header length when the start lies beyond the end.
int32_t kelo_npuLayerPayloadLength(const keloNpu_t* npu, uint32_t layer);

// Parses the packet from its base layer inwards (NPU::parsePacket). An IPv4
// total length or a UDP length shorter than the bytes present ends the
// packet there: the bytes behind (link-layer padding) are dropped and the
// length fields of the outer layers are rewritten to match.
void kelo_npuParsePacket(keloNpu_t* npu);
// Rewrites the length fields of the changed layer and every layer outside it
// (NPU::update_packet_headers); false when a layer has no protocol entry.
bool kelo_npuUpdatePacketHeaders(keloNpu_t* npu, uint32_t changedLayer);

extern const keloNpuApi_t kelo_bufferNpuApi;

// Registers "buffer_npu_api_provider" (selector bounds 0 and 0).
int kelo_bufferNpuProviderStart();
