#pragma once
// Helpers for the tests of the packet model: a fixture with the buffer NPU,
// the IPQ header provider and the "apu" module started on top of the
// infrastructure fixture, every packet log category writing to the captured
// log, and small byte helpers.
#include "InfraTestSupport.h"

#include "Apu.h"
#include "ApuAttributes.h"
#include "BufferNpu.h"
#include "IpqHeader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KeloTest {

using Bytes = std::vector<uint8_t>;

class PacketFixture : public InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        ASSERT_EQ(KELO_OK, kelo_bufferNpuProviderStart());
        ASSERT_EQ(KELO_OK, kelo_ipqHeaderProviderStart());
        ASSERT_EQ(KELO_OK, kelo_apuModuleStart());
        for (uint32_t category :
             {KELO_LOGCAT_APU, KELO_LOGCAT_IPQHDR, KELO_LOGCAT_BLKFEC, KELO_LOGCAT_PIGGYB}) {
            kelo_logDefineCategory(category, nullptr, KELO_LOG_VERBOSE, 1, 1);
        }
        CapturedLog::instance().clear();
    }
    void TearDown() override
    {
        kelo_ipqSetSecretSource(nullptr);
        InfraFixture::TearDown();
    }
};

// The payload layer's bytes of a unit.
inline Bytes payloadOf(keloApu_t* unit)
{
    int32_t length = 0;
    uint8_t* payload = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
    if (payload == nullptr || length <= 0) {
        return {};
    }
    return Bytes(payload, payload + length);
}

// A library unit: layer 6 protocol 8 holding bytes.
inline keloApu_t* unitWith(const Bytes& bytes)
{
    keloApu_t* unit = apuAlloc(0);
    if (unit == nullptr || !apuInsertLayer(unit, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD) ||
        !apuInsertPayload(unit, KELO_NPU_LAYER_PAYLOAD, 0, static_cast<uint32_t>(bytes.size()))) {
        return unit;
    }
    if (!bytes.empty()) {
        std::memcpy(apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, nullptr), bytes.data(),
                    bytes.size());
    }
    return unit;
}

inline std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace KeloTest
