// Transport feature benchmarks: block FEC encoding and decoding of blocks of
// k = 10 data units with m = 4 parity units (1200-byte units, one data unit
// lost per block on the receiving side), and sequence-ordered queue inserts
// in order and out of order.
#include "ApiRegistry.h"
#include "Apu.h"
#include "ApuAttributes.h"
#include "BlockFec.h"
#include "FeatureAttributes.h"
#include "FlowTable.h"
#include "IpqHeader.h"
#include "Mempool.h"
#include "PacketQueueProvider.h"
#include "Pipeline.h"
#include "SequenceQueue.h"
#include "Timer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Units the pipeline has handed to its packet queue, in arrival order. They stay allocated until
// freeOut releases them, so each block must be followed by freeOut or the next one is appended to
// it.
std::vector<keloApu_t*> g_out;

// With a queue that always reports room, no unit is held back for lack of space.
bool neverFull(uint32_t, int32_t, void*)
{
    return false;
}

// Takes a linked chain of units apart and stores each in g_out. The link is read before it is
// cleared, since the loop would otherwise end after the first unit.
int keep(uint32_t, int32_t, void*, keloApu_t* chain, uint8_t)
{
    while (chain != nullptr) {
        keloApu_t* next = chain->queueNext;
        chain->queueNext = nullptr;
        g_out.push_back(chain);
        chain = next;
    }
    return 0;
}

const keloPacketQueueApi_t kQueues = {neverFull, keep};

// Reports success without arming, so no timer callback can run in the middle of a measurement.
int armNothing(keloTimer_t*, uint64_t, uint32_t, void*)
{
    return 0;
}

int disarmNothing(keloTimer_t*)
{
    return 0;
}

keloTimerApi_t g_timers;

// Every benchmark calls this, but the registrations are process-wide, so the static flag lets them
// happen once.
void startLibrary()
{
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    if (kelo_mempoolSetup() != 0 || initializeApiProviders() != 0) {
        abort();
    }
    registerApiProvider(KELO_API_PACKET_QUEUE, "bench_packet_queue", const_cast<keloPacketQueueApi_t*>(&kQueues),
                        nullptr);
    // Copies the whole timer table, then replaces two entries, so the other timer functions keep
    // working. It has to follow initialization, because the copy reads through kelo_timerApi.
    g_timers = *kelo_timerApi;
    g_timers.arm = armNothing;
    g_timers.disarm = disarmNothing;
    kelo_timerApi = &g_timers;
    // Leaves block FEC as the feature registered under id 2, the id makeFlow uses to find its
    // context. This must come before any flow builds its pipeline.
    unregisterPipelineFeature();
    registerPipelineFeature(2, "blockfec", 6, &kelo_blockfecFeature);
}

keloFlowContext_t* makeFlow(int32_t* id)
{
    keloFlowContext_t* flow = nullptr;
    *id = createFlow("bench", &flow);
    flow->payloadSize = 1400;
    pipelineInitializeDefaultPipeline(flow);
    // The encoder settings can only be reached once the default pipeline exists, because they are
    // looked up through flow->pipeline.
    auto* fec = static_cast<keloFecContext_t*>(
        kelo_pipelineInstance(static_cast<keloPipelineContext_t*>(flow->pipeline), 2)->featureContext);
    fec->encoder.forceCode = 1; // k 10, m 4
    fec->encoder.networkLoss = 1000;
    return flow;
}

void dropFlow(keloFlowContext_t* flow, int32_t id)
{
    unlockFlow(flow);
    deleteFlow(id, [](keloFlowContext_t* f) { pipelineUninitializePipeline(f); });
}

void freeOut()
{
    for (keloApu_t* unit : g_out) {
        apuFree(unit);
    }
    g_out.clear();
}

// Ten units fill exactly one k = 10 block. A different count would leave a partial block in the
// flow's encoder and shift the block boundaries of later calls.
void sendBlock(keloFlowContext_t* flow, const std::vector<uint8_t>& payload)
{
    keloCallContext_t context;
    for (int i = 0; i < 10; ++i) {
        prepareContext(&context, KELO_DIR_EGRESS, flow);
        keloApu_t* unit = apuFromNative(payload.data(), static_cast<uint32_t>(payload.size()));
        openIpqHeader(&context, unit);
        pipelineProcessUnit(&context, unit);
    }
}

void BM_FecEncodeBlock(benchmark::State& state)
{
    startLibrary();
    int32_t id = -1;
    keloFlowContext_t* flow = makeFlow(&id);
    const std::vector<uint8_t> payload(1200, 0x5A);
    for (auto _ : state) {
        sendBlock(flow, payload);
        benchmark::DoNotOptimize(g_out.size());
        // Freeing is part of the timed loop, so the result includes releasing the block's units.
        freeOut();
    }
    // Counts payload only, 10 * 1200 = 12000 bytes per iteration; parity is left out.
    state.SetBytesProcessed(state.iterations() * 10 * 1200);
    dropFlow(flow, id);
}
BENCHMARK(BM_FecEncodeBlock);

void BM_FecDecodeBlockWithOneLoss(benchmark::State& state)
{
    startLibrary();
    int32_t sender = -1, receiver = -1;
    keloFlowContext_t* a = makeFlow(&sender);
    std::vector<uint8_t> payload(1200);
    for (size_t i = 0; i < payload.size(); ++i) {
        // The cast wraps modulo 256: byte 37 is 259 - 256 = 3.
        payload[i] = static_cast<uint8_t>(i * 7);
    }
    // Wire bytes of a few blocks, made once.
    std::vector<std::vector<std::vector<uint8_t>>> blocks;
    for (int b = 0; b < 16; ++b) {
        sendBlock(a, payload);
        std::vector<std::vector<uint8_t>> datagrams;
        for (keloApu_t* unit : g_out) {
            int32_t length = 0;
            uint8_t* bytes = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
            // A copy is needed because freeOut releases the unit that owns these bytes.
            datagrams.emplace_back(bytes, bytes + length);
        }
        freeOut();
        blocks.push_back(datagrams);
    }
    dropFlow(a, sender);
    keloFlowContext_t* b = makeFlow(&receiver);
    size_t next = 0;
    for (auto _ : state) {
        const auto& datagrams = blocks[next++ % blocks.size()];
        keloCallContext_t context;
        for (size_t i = 1; i < datagrams.size(); ++i) { // data unit 0 is lost
            prepareContext(&context, KELO_DIR_INGRESS, b);
            keloApu_t* unit = apuFromNative(datagrams[i].data(), static_cast<uint32_t>(datagrams[i].size()));
            uint32_t trailer = 0;
            payloadedReadHeaderBytes(&context, unit, false, nullptr, false, &trailer);
            pipelineProcessUnit(&context, unit);
        }
        benchmark::DoNotOptimize(g_out.size());
        freeOut();
    }
    // Credits the full 12000 bytes of the block, including the data unit that was dropped.
    state.SetBytesProcessed(state.iterations() * 10 * 1200);
    dropFlow(b, receiver);
}
BENCHMARK(BM_FecDecodeBlockWithOneLoss);

void BM_QueueInserts(benchmark::State& state)
{
    startLibrary();
    const bool outOfOrder = state.range(0) != 0;
    const int count = 700; // about 1 MiB of 1500-byte segments
    std::vector<uint32_t> order(count);
    for (int i = 0; i < count; ++i) {
        order[i] = static_cast<uint32_t>(i);
    }
    // Gives 1, 3, ..., 699 and then 0, 2, ..., 698: the first 350 inserts each leave a hole that
    // the last 350 fill.
    if (outOfOrder) { // every second segment first, then the holes
        std::vector<uint32_t> shuffled;
        for (int i = 1; i < count; i += 2) {
            shuffled.push_back(static_cast<uint32_t>(i));
        }
        for (int i = 0; i < count; i += 2) {
            shuffled.push_back(static_cast<uint32_t>(i));
        }
        order = shuffled;
    }
    static int context;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<keloApu_t*> units;
        for (uint32_t i : order) {
            keloApu_t* unit = apuAlloc(0);
            auto* info = static_cast<keloKeloepInfo_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_INFO));
            // Sequences are byte offsets, so segment 699 starts at 1048500. The units themselves
            // are allocated with size 0; only these attributes describe a payload.
            info->sequence = i * 1500;
            info->payloadLength = 1500;
            units.push_back(unit);
        }
        keloQbmQueue_t queue{};
        qbmCreateQueue(&context, &queue);
        // Only the inserts are timed; building the units and creating and deleting the queue
        // happen while the clock is paused.
        state.ResumeTiming();
        for (keloApu_t* unit : units) {
            qbmEnqueuePacket(&context, &queue, unit, nullptr);
        }
        state.PauseTiming();
        qbmDeleteQueue(&context, &queue);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Argument 0 inserts in order, 1 out of order.
BENCHMARK(BM_QueueInserts)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
