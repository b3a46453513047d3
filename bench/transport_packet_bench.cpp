// Per-packet cost of the transport's wire format: reading a received data
// packet's trailer and its feature sub-headers, finding one sub-header, and
// writing the same packet.
#include "Apu.h"
#include "ApuAttributes.h"
#include "FeatureAttributes.h"
#include "IpqAttributes.h"
#include "IpqHeader.h"
#include "Mempool.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct Library
{
    Library()
    {
        kelo_mempoolSetup();
        initApuAttributes();
    }
    ~Library()
    {
        kelo_apuAttributesRelease();
        kelo_mempoolTeardown();
    }
};

Library& library()
{
    static Library instance;
    return instance;
}

// A data unit as the pipeline sends it: payload, keloep, blockfec and netmon
// sub-headers, trailer.
keloApu_t* dataUnit(size_t payload)
{
    keloApu_t* unit = apuAlloc(0);
    apuInsertLayer(unit, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD);
    apuInsertPayload(unit, KELO_NPU_LAYER_PAYLOAD, 0, static_cast<uint32_t>(payload));
    openIpqHeader(nullptr, unit);
    *static_cast<keloKeloepHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_HEADER)) =
        keloKeloepHeader_t{1000, 2000, 0xFFFF, 1, 10, 20};
    static_cast<keloBlockfecHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER))->blockWord =
        0x000123;
    *static_cast<keloNetmonAttribute_t*>(apuCreateAttribute(unit, KELO_ATTR_NETMON)) =
        keloNetmonAttribute_t{7, 99};
    closeIpqHeader(nullptr, unit);
    return unit;
}

std::vector<uint8_t> wireOf(size_t payload)
{
    keloApu_t* unit = dataUnit(payload);
    int32_t length = 0;
    uint8_t* bytes = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
    std::vector<uint8_t> wire(bytes, bytes + length);
    apuFree(unit);
    return wire;
}

// Trailer only: wrap the datagram, read and remove the trailer.
void TrailerParse(benchmark::State& state)
{
    library();
    const std::vector<uint8_t> wire = wireOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        keloApu_t* unit = apuFromNative(wire.data(), static_cast<uint32_t>(wire.size()));
        bool ok = apuDeserializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr);
        benchmark::DoNotOptimize(ok);
        apuFree(unit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TrailerParse)->Arg(100)->Arg(1400);

// Trailer and the three feature sub-headers, each read and removed, as the
// ingress pipeline does.
void TrailerAndAttributesParse(benchmark::State& state)
{
    library();
    const std::vector<uint8_t> wire = wireOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        keloApu_t* unit = apuFromNative(wire.data(), static_cast<uint32_t>(wire.size()));
        bool ok = apuDeserializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr);
        ok &= apuDeserializeAttribute(nullptr, unit, KELO_ATTR_NETMON, false, nullptr);
        ok &= apuDeserializeAttribute(nullptr, unit, KELO_ATTR_BLOCKFEC_HEADER, false, nullptr);
        ok &= apuDeserializeAttribute(nullptr, unit, KELO_ATTR_KELOEP_HEADER, false, nullptr);
        benchmark::DoNotOptimize(ok);
        apuFree(unit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TrailerAndAttributesParse)->Arg(100)->Arg(1400);

// One sub-header lookup (the walk from the end of the sub-header area) on a
// unit already received, without copying the datagram.
void SubHeaderLookup(benchmark::State& state)
{
    library();
    const std::vector<uint8_t> wire = wireOf(100);
    keloApu_t* unit = apuFromNative(wire.data(), static_cast<uint32_t>(wire.size()));
    apuDeserializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr);
    const uint32_t id = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        bool ok = payloadedReadSubHeader(nullptr, unit, id, &data, &length);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(data);
    }
    apuFree(unit);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SubHeaderLookup)->Arg(KELO_SUBHEADER_NETMON)->Arg(KELO_SUBHEADER_KELOEP);

// The sending side for comparison: a unit made, its attributes serialized
// and its trailer written.
void DataUnitSerialize(benchmark::State& state)
{
    library();
    for (auto _ : state) {
        keloApu_t* unit = dataUnit(static_cast<size_t>(state.range(0)));
        benchmark::DoNotOptimize(unit);
        apuFree(unit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DataUnitSerialize)->Arg(100)->Arg(1400);

} // namespace

BENCHMARK_MAIN();
