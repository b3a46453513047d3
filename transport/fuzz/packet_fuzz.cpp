// libFuzzer target over every parser of datagram bytes in the transport
// library: layer parsing of frames, the payloaded trailer, every sub-header
// deserializer (with and without a valid trailer in front of them), service
// messages and the handshake base header.
#include "Apu.h"
#include "ApuAttributes.h"
#include "BufferNpu.h"
#include "FeatureAttributes.h"
#include "IpqAttributes.h"
#include "IpqBaseHeader.h"
#include "IpqHeader.h"
#include "IpqValidation.h"
#include "Mempool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Frame parsing from an Ethernet base layer.
void parseFrame(const uint8_t* data, size_t size)
{
    if (size > KELO_NPU_SMALL_BUFFER) {
        return;
    }
    keloNpu_t* npu = bufferNpuCreate(0);
    if (npu == nullptr) {
        return;
    }
    if (bufferNpuInsertLayer(npu, KELO_NPU_LAYER_ETHERNET, KELO_PROTO_ETHERNET) &&
        bufferNpuInsertPayload(npu, KELO_NPU_LAYER_ETHERNET, 0, static_cast<uint32_t>(size))) {
        if (size != 0) {
            std::memcpy(bufferNpuGetPayload(npu, KELO_NPU_LAYER_ETHERNET, nullptr, nullptr), data, size);
        }
        kelo_npuParsePacket(npu);
        // Length fields are rewritten after a change of the innermost layer.
        for (uint32_t layer = KELO_NPU_LAYER_COUNT - 1; layer >= 1; --layer) {
            if (npu->layers[layer].present != 0) {
                bufferNpuInsertPayload(npu, layer, 0, 1);
                bufferNpuRemovePayload(npu, layer, 0, 1);
                break;
            }
        }
    }
    bufferNpuFree(npu);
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
    return 0;
}
