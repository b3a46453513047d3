// libFuzzer target over every parser of datagram bytes in the transport
// library: layer parsing of frames, the payloaded trailer, every sub-header
// deserializer (with and without a valid trailer in front of them), service
// messages and the handshake base header; and, through a flow's control
// channel, the handshake messages (TLVs, capability entries, partitions,
// schema agreement) at an unestablished flow and at one waiting for a REPLY.
//
// Beyond memory safety it checks that the parsers agree with themselves
// (a failed check aborts, so libFuzzer keeps the input):
// - length fields against the bytes present: a parsed IPv4 total length and
//   UDP length count exactly the bytes of their layer, before and after a
//   change; a service request lies within its message;
// - parse, serialise, parse: a parsed frame parses to the same layers again;
//   the sub-headers read from a datagram, written again behind the same
//   payload, read back to the same values and payload;
// - peek, then remove: reading a sub-header with and without removal gives the
//   same result and values, and removal takes exactly that sub-header's bytes.
#include "ApiRegistry.h"
#include "Apu.h"
#include "ApuAttributes.h"
#include "ControlChannel.h"
#include "Core.h"
#include "BigEndian.h"
#include "BufferNpu.h"
#include "FeatureAttributes.h"
#include "IpqAttributes.h"
#include "IpqBaseHeader.h"
#include "IpqHeader.h"
#include "IpqValidation.h"
#include "Mempool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "consistency check failed: %s\n", what);
        abort();
    }
}

Bytes packetBytes(const keloNpu_t* npu)
{
    const uint8_t* start = npu->buffer + npu->dataStart;
    return Bytes(start, start + npu->length);
}

// The IPv4 total length and the UDP length of parsed layers count exactly the
// bytes from the layer's start to the end of the packet.
void checkLengthFields(const keloNpu_t* npu)
{
    const keloNpuLayer_t& network = npu->layers[KELO_NPU_LAYER_NETWORK];
    if (network.present != 0 && network.protocol == KELO_PROTO_IPV4 && network.headerLength != 0) {
        const uint8_t* ip = npu->buffer + npu->dataStart + network.start;
        check(kelo_readBe(ip + 2, 2) == npu->length - network.start, "ipv4 total length against the bytes");
    }
    const keloNpuLayer_t& transport = npu->layers[KELO_NPU_LAYER_TRANSPORT];
    if (transport.present != 0 && transport.protocol == KELO_PROTO_UDP && transport.headerLength != 0) {
        const uint8_t* udp = npu->buffer + npu->dataStart + transport.start;
        check(kelo_readBe(udp + 4, 2) == npu->length - transport.start, "udp length against the bytes");
    }
}

bool sameLayers(const keloNpu_t* a, const keloNpu_t* b)
{
    if (a->length != b->length || a->baseLayer != b->baseLayer) {
        return false;
    }
    for (uint32_t layer = 1; layer < KELO_NPU_LAYER_COUNT; ++layer) {
        const keloNpuLayer_t& x = a->layers[layer];
        const keloNpuLayer_t& y = b->layers[layer];
        if (x.present != y.present || x.protocol != y.protocol || x.start != y.start ||
            x.headerLength != y.headerLength || x.contained != y.contained) {
            return false;
        }
    }
    return true;
}

// An NPU with an Ethernet base layer holding the bytes, parsed; null when the
// bytes do not fit.
keloNpu_t* frameNpu(const uint8_t* data, size_t size)
{
    keloNpu_t* npu = bufferNpuCreate(0);
    if (npu == nullptr) {
        return nullptr;
    }
    if (!bufferNpuInsertLayer(npu, KELO_NPU_LAYER_ETHERNET, KELO_PROTO_ETHERNET) ||
        !bufferNpuInsertPayload(npu, KELO_NPU_LAYER_ETHERNET, 0, static_cast<uint32_t>(size))) {
        bufferNpuFree(npu);
        return nullptr;
    }
    if (size != 0) {
        std::memcpy(bufferNpuGetPayload(npu, KELO_NPU_LAYER_ETHERNET, nullptr, nullptr), data, size);
    }
    kelo_npuParsePacket(npu);
    return npu;
}

// Frame parsing from an Ethernet base layer.
void parseFrame(const uint8_t* data, size_t size)
{
    if (size > KELO_NPU_SMALL_BUFFER) {
        return;
    }
    keloNpu_t* npu = frameNpu(data, size);
    if (npu == nullptr) {
        return;
    }
    checkLengthFields(npu);
    // The parsed packet's bytes parse to the same layers.
    const Bytes parsed = packetBytes(npu);
    keloNpu_t* again = frameNpu(parsed.data(), parsed.size());
    check(again != nullptr, "a parsed frame fits again");
    check(sameLayers(npu, again), "a parsed frame parses to the same layers");
    bufferNpuFree(again);
    // Length fields are rewritten after a change of the innermost layer.
    for (uint32_t layer = KELO_NPU_LAYER_COUNT - 1; layer >= 1; --layer) {
        if (npu->layers[layer].present != 0) {
            bufferNpuInsertPayload(npu, layer, 0, 1);
            checkLengthFields(npu);
            bufferNpuRemovePayload(npu, layer, 0, 1);
            checkLengthFields(npu);
            break;
        }
    }
    bufferNpuFree(npu);
}

// Control and feature attributes that received units carry, in read order,
// with their sub-header ids.
const std::pair<uint32_t, uint32_t> kSubHeaderAttributes[] = {
    {KELO_ATTR_IPQ_GOODBYE_MESSAGE, KELO_SUBHEADER_GOODBYE}, {KELO_ATTR_IPQ_RESET_MESSAGE, KELO_SUBHEADER_RESET},
    {KELO_ATTR_IPQ_SERVICE_MESSAGE, KELO_SUBHEADER_SERVICE}, {KELO_ATTR_KELOEP_HEADER, KELO_SUBHEADER_KELOEP},
    {KELO_ATTR_BLOCKFEC_HEADER, KELO_SUBHEADER_BLOCKFEC},    {KELO_ATTR_PBENC, KELO_SUBHEADER_PBENC},
    {KELO_ATTR_NETMON, KELO_SUBHEADER_NETMON},
};

Bytes payloadOf(keloApu_t* unit)
{
    int32_t length = 0;
    uint8_t* payload = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
    if (payload == nullptr || length <= 0) {
        return {};
    }
    return Bytes(payload, payload + length);
}

void put(Bytes& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// What a read attribute says, as bytes to compare; {0xFF} for no record.
Bytes image(uint32_t id, const void* record)
{
    Bytes out;
    if (record == nullptr) {
        return Bytes{0xFF};
    }
    switch (id) {
    case KELO_ATTR_IPQ_GOODBYE_MESSAGE:
        put(out, static_cast<const keloIpqGoodbyeMessage_t*>(record)->kind, 4);
        break;
    case KELO_ATTR_IPQ_RESET_MESSAGE:
        put(out, 1, 1);
        break;
    case KELO_ATTR_IPQ_SERVICE_MESSAGE: {
        const auto* message = static_cast<const keloIpqServiceMessage_t*>(record);
        put(out, message->sequence, 4);
        put(out, message->kind, 2);
        put(out, message->requestCount, 4);
        for (const keloServiceReceivedRequest_t* r = message->receivedHead; r != nullptr; r = r->next) {
            check(static_cast<uint64_t>(r->dataOffset) + r->dataLength <= message->receivedLength,
                  "a service request lies within its message");
            put(out, r->id, 1);
            put(out, r->dataLength, 2);
            out.insert(out.end(), message->received + r->dataOffset,
                       message->received + r->dataOffset + r->dataLength);
        }
        break;
    }
    case KELO_ATTR_KELOEP_HEADER: {
        const auto* h = static_cast<const keloKeloepHeader_t*>(record);
        put(out, h->sequence, 4);
        put(out, h->acknowledgment, 4);
        put(out, h->window, 2);
        put(out, h->sackPresent, 1);
        put(out, h->sackLeft, 4);
        put(out, h->sackRight, 4);
        break;
    }
    case KELO_ATTR_BLOCKFEC_HEADER: {
        const auto* h = static_cast<const keloBlockfecHeader_t*>(record);
        put(out, h->blockWord, 4);
        put(out, h->size, 2);
        put(out, h->index, 1);
        if (((h->blockWord >> 24) & 3u) == KELO_BLOCKFEC_FORM_FEC) {
            put(out, h->code, 4);
            out.push_back(h->headerLength[0]);
            out.push_back(h->headerLength[1]);
        }
        break;
    }
    case KELO_ATTR_PBENC: {
        const auto* a = static_cast<const keloPbencAttribute_t*>(record);
        put(out, a->id, 2);
        put(out, a->itemCount, 2);
        put(out, a->itemBytes, 2);
        for (const keloPbencItem_t* item = a->head; item != nullptr; item = item->next) {
            put(out, item->payloadLength, 2);
            out.push_back(item->trailer[0]);
            out.push_back(item->trailer[1]);
            const Bytes bytes = payloadOf(item->unit);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        break;
    }
    case KELO_ATTR_NETMON: {
        const auto* a = static_cast<const keloNetmonAttribute_t*>(record);
        put(out, a->sequence, 2);
        put(out, a->sendTime, 4);
        break;
    }
    default:
        break;
    }
    return out;
}

struct Reading
{
    bool result;
    void* record;
};

uint32_t requestWriter(const keloServiceRequest_t* request, uint8_t* data, uint32_t length)
{
    const uint32_t count = std::min<uint32_t>(length, request->dataLength);
    std::memcpy(data, request->writerContext, count);
    return count;
}

// Fills the attribute id of unit with what record says; false when the type
// is not written again here (the piggyback items).
bool refill(keloApu_t* unit, uint32_t id, const void* record)
{
    void* target = apuCreateAttribute(unit, id);
    if (target == nullptr) {
        return false;
    }
    switch (id) {
    case KELO_ATTR_IPQ_GOODBYE_MESSAGE:
        *static_cast<keloIpqGoodbyeMessage_t*>(target) = *static_cast<const keloIpqGoodbyeMessage_t*>(record);
        return true;
    case KELO_ATTR_IPQ_RESET_MESSAGE:
        return true;
    case KELO_ATTR_KELOEP_HEADER:
        *static_cast<keloKeloepHeader_t*>(target) = *static_cast<const keloKeloepHeader_t*>(record);
        return true;
    case KELO_ATTR_BLOCKFEC_HEADER:
        *static_cast<keloBlockfecHeader_t*>(target) = *static_cast<const keloBlockfecHeader_t*>(record);
        return true;
    case KELO_ATTR_NETMON:
        *static_cast<keloNetmonAttribute_t*>(target) = *static_cast<const keloNetmonAttribute_t*>(record);
        return true;
    case KELO_ATTR_IPQ_SERVICE_MESSAGE: {
        const auto* from = static_cast<const keloIpqServiceMessage_t*>(record);
        auto* to = static_cast<keloIpqServiceMessage_t*>(target);
        to->sequence = from->sequence;
        to->kind = from->kind;
        for (const keloServiceReceivedRequest_t* r = from->receivedHead; r != nullptr; r = r->next) {
            auto* request = static_cast<keloServiceRequest_t*>(kelo_memAlloc(sizeof(keloServiceRequest_t), 1));
            if (request == nullptr) {
                return false;
            }
            request->kind = r->kind;
            request->id = r->id;
            request->dataLength = r->dataLength;
            request->writer = requestWriter;
            request->writerContext = const_cast<uint8_t*>(from->received + r->dataOffset);
            if (to->requestTail != nullptr) {
                to->requestTail->next = request;
            } else {
                to->requestHead = request;
            }
            to->requestTail = request;
            ++to->requestCount;
            to->requestBytes += r->dataLength + KELO_SERVICE_REQUEST_HEADER;
        }
        return true;
    }
    default:
        apuFreeAttribute(unit, id);
        return false;
    }
}

// Reads every sub-header attribute of a datagram twice, peeking on one copy
// and removing on the other, and checks that both agree and that removal
// takes exactly the bytes of the sub-header read. Then writes what was read
// behind the remaining payload and checks that it reads back the same.
void peekRemoveAndRoundTrip(const uint8_t* data, size_t size)
{
    static const uint8_t none = 0;
    keloApu_t* peeked = apuFromNative(size != 0 ? data : &none, static_cast<uint32_t>(size));
    keloApu_t* removed = apuFromNative(size != 0 ? data : &none, static_cast<uint32_t>(size));
    if (peeked == nullptr || removed == nullptr) {
        apuFree(peeked);
        apuFree(removed);
        return;
    }
    const bool basePeeked = apuDeserializeAttribute(nullptr, peeked, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr);
    const bool baseRemoved = apuDeserializeAttribute(nullptr, removed, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr);
    check(basePeeked == baseRemoved, "the trailer reads the same twice");
    if (!basePeeked) {
        apuFree(peeked);
        apuFree(removed);
        return;
    }
    const Bytes before = payloadOf(peeked);
    std::vector<std::pair<size_t, size_t>> cuts; // ranges of the peeked payload that removal took
    Reading readings[sizeof kSubHeaderAttributes / sizeof kSubHeaderAttributes[0]];
    size_t index = 0;
    for (const auto& [id, subHeader] : kSubHeaderAttributes) {
        uint8_t* found = nullptr;
        uint32_t foundLength = 0;
        const int where = kelo_ipqFindSubHeader(nullptr, peeked, subHeader, &found, &foundLength);
        int32_t payloadLength = 0;
        const uint8_t* peekedPayload = apuGetPayload(peeked, KELO_NPU_LAYER_PAYLOAD, nullptr, &payloadLength);
        const size_t lengthBefore = payloadOf(removed).size();
        void* peekRecord = nullptr;
        void* removeRecord = nullptr;
        const bool peekResult = apuDeserializeAttribute(nullptr, peeked, id, true, &peekRecord);
        const bool removeResult = apuDeserializeAttribute(nullptr, removed, id, false, &removeRecord);
        check(peekResult == removeResult, "peek and removal agree on the result");
        check(image(id, peekRecord) == image(id, removeRecord), "peek and removal read the same values");
        check(payloadOf(peeked) == before, "a peek leaves the bytes");
        const size_t taken = lengthBefore - payloadOf(removed).size();
        if (taken != 0) {
            const size_t total = foundLength + (subHeader >> 6) + 1;
            check(where == KELO_IPQ_SUBHEADER_FOUND && taken == total, "removal takes the sub-header read");
            cuts.emplace_back(static_cast<size_t>(found - peekedPayload), total);
        }
        readings[index++] = Reading{removeResult, removeRecord};
    }
    Bytes expected = before;
    std::sort(cuts.begin(), cuts.end());
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
        check(cut->first + cut->second <= expected.size(), "a removed sub-header lies within the payload");
        expected.erase(expected.begin() + static_cast<long>(cut->first),
                       expected.begin() + static_cast<long>(cut->first + cut->second));
    }
    const Bytes remaining = payloadOf(removed);
    check(remaining == expected, "removal takes nothing but the sub-headers read");

    // Parse, serialise, parse: the values read, written again behind the
    // remaining payload (unread sub-header bytes included as payload).
    if (remaining.size() <= 1400) {
        keloApu_t* written = apuAlloc(0);
        bool ready = written != nullptr && apuInsertLayer(written, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD) &&
                     apuInsertPayload(written, KELO_NPU_LAYER_PAYLOAD, 0, static_cast<uint32_t>(remaining.size()));
        if (ready && !remaining.empty()) {
            std::memcpy(apuGetPayload(written, KELO_NPU_LAYER_PAYLOAD, nullptr, nullptr), remaining.data(),
                        remaining.size());
        }
        ready = ready && openIpqHeader(nullptr, written);
        bool rewritten[sizeof kSubHeaderAttributes / sizeof kSubHeaderAttributes[0]] = {};
        for (size_t i = 0; ready && i < index; ++i) {
            if (readings[i].result && readings[i].record != nullptr) {
                rewritten[i] = refill(written, kSubHeaderAttributes[i].first, readings[i].record);
            }
        }
        if (ready && closeIpqHeader(nullptr, written)) {
            const Bytes wire = payloadOf(written);
            keloApu_t* again = apuFromNative(wire.data(), static_cast<uint32_t>(wire.size()));
            check(again != nullptr, "a written datagram is received");
            check(apuDeserializeAttribute(nullptr, again, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr),
                  "a written trailer reads back");
            for (size_t i = 0; i < index; ++i) {
                const uint32_t id = kSubHeaderAttributes[i].first;
                void* record = nullptr;
                const bool result = apuDeserializeAttribute(nullptr, again, id, false, &record);
                if (rewritten[i]) {
                    check(result, "a written sub-header reads back");
                    check(image(id, record) == image(id, readings[i].record), "a written sub-header reads the same");
                }
            }
            check(payloadOf(again) == remaining, "the payload survives writing the sub-headers again");
            apuFree(again);
        }
        apuFree(written);
    }
    apuFree(peeked);
    apuFree(removed);
}

// A received datagram through the base header and every attribute.
void receive(const uint8_t* data, size_t size, bool peek)
{
    static const uint8_t none = 0;
    keloApu_t* unit = apuFromNative(size != 0 ? data : &none, static_cast<uint32_t>(size));
    if (unit == nullptr) {
        return;
    }
    if (apuDeserializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, peek, nullptr)) {
        for (uint32_t id = KELO_ATTR_IPQ_GOODBYE_MESSAGE; id <= KELO_ATTR_NETMON; ++id) {
            if (id != KELO_ATTR_KELOEP_INFO) {
                apuDeserializeAttribute(nullptr, unit, id, peek, nullptr);
            }
        }
    }
    apuFree(unit);
}

// The input as payload and sub-headers behind a valid long trailer: the first
// byte gives how many of the following bytes are sub-headers.
void receiveFramed(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1400) {
        return;
    }
    const size_t body = size - 1;
    const uint32_t subHeaders = data[0] <= body ? data[0] : static_cast<uint32_t>(body);
    std::vector<uint8_t> datagram(data + 1, data + size);
    const uint32_t total = 6 + subHeaders;
    uint8_t covered[6];
    const uint32_t preceding = subHeaders < 4 ? subHeaders : 4;
    if (preceding != 0) {
        std::memcpy(covered, datagram.data() + datagram.size() - preceding, preceding);
    }
    covered[preceding] = static_cast<uint8_t>(total >> 8);
    covered[preceding + 1] = static_cast<uint8_t>(total);
    const uint32_t check = kelo_ipqValidationCompute(0, covered, preceding + 2);
    const uint8_t trailer[6] = {static_cast<uint8_t>(total >> 8),  static_cast<uint8_t>(total),
                                static_cast<uint8_t>(check >> 24), static_cast<uint8_t>(check >> 16),
                                static_cast<uint8_t>(check >> 8),  static_cast<uint8_t>(check)};
    datagram.insert(datagram.end(), trailer, trailer + sizeof trailer);
    receive(datagram.data(), datagram.size(), false);
    receive(datagram.data(), datagram.size(), true);
    peekRemoveAndRoundTrip(datagram.data(), datagram.size());
}

void parseServiceMessage(const uint8_t* data, size_t size)
{
    if (size > 0xFFFF) {
        return;
    }
    keloIpqServiceMessage_t message;
    std::memset(&message, 0, sizeof message);
    kelo_serviceMessageParse(&message, data, static_cast<uint32_t>(size));
    for (keloServiceReceivedRequest_t* request = message.receivedHead; request != nullptr;) {
        keloServiceReceivedRequest_t* next = request->next;
        if (request->dataOffset + request->dataLength > size) {
            __builtin_trap(); // a request must lie within the message
        }
        kelo_memFree(request);
        request = next;
    }
    kelo_memFree(message.received);
}

// The bytes as a handshake of the kind byte 3 picks, with a validation word
// that checks (key 0), fed to a flow that waits for it.
void handshakeThroughChannel(const uint8_t* data, size_t size)
{
    static const bool libraryUp = [] {
        // The library's start registers the attributes itself.
        kelo_apuAttributesRelease();
        const bool up = initializeApiProviders() == KELO_OK;
        if (!up) {
            initApuAttributes();
        }
        return up;
    }();
    if (!libraryUp || size < KELO_IPQ_BASE_HEADER_SIZE) {
        return;
    }
    Bytes bytes(data, data + size);
    const uint32_t kind = bytes[3] % 3;
    const uint8_t fixed[3] = {0xCD, 0x52, 0xD7};
    std::memcpy(bytes.data(), fixed, 3);
    bytes[3] = static_cast<uint8_t>(0x12 | (kind << 5));
    bytes[4] = 0xA7;
    bytes[5] = 0x43;
    bytes[6] = 6;
    bytes[7] = 0;
    bytes[10] |= 0x21;
    kelo_writeBe(bytes.data() + 20, 4, kelo_ipqValidationCompute(0, bytes.data(), 20));
    const int32_t flowId = coreCreateFlow(nullptr, nullptr, nullptr);
    if (flowId < 0) {
        return;
    }
    if (kind != KELO_HANDSHAKE_HELLO) {
        connectFlow(flowId, 0); // waits for a REPLY; the HELLO goes nowhere
        if (keloFlowContext_t* flow = lockFlow(flowId)) {
            if (keloControlChannel_t* channel = kelo_controlChannelOf(flow)) {
                channel->localSecret = 0; // so that the REPLY's check holds
            }
            unlockFlow(flow);
        }
    }
    coreProcessIngressAPU(flowId, false, apuFromNative(bytes.data(), static_cast<uint32_t>(bytes.size())));
    coreDeleteFlow(flowId);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kelo_mempoolSetup();
    initApuAttributes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000) {
        return 0;
    }
    parseFrame(data, size);
    receive(data, size, false);
    receiveFramed(data, size);
    parseServiceMessage(data, size);
    keloIpqBaseHeaderFields_t fields;
    kelo_ipqBaseHeaderParse(data, size, 0x01020304, &fields);
    handshakeThroughChannel(data, size);
    return 0;
}
