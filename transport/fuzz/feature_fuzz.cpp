// libFuzzer target over the receiving side of the loss-protecting features:
// the input is a series of datagrams (each framed by a one-byte length; a
// length of 0 fires every feature timer; the first two bytes of a datagram
// are its short trailer, so that no check value stands in the way) handed to
// a fresh flow whose
// pipeline holds the reliable endpoint, block FEC, the piggyback encoder and
// the network monitor. Beyond memory safety it checks what hostile datagrams
// must never achieve: the endpoint's ingress buffer stays within its window
// and block FEC slots hold only indexes its code allows.
#include "ApiRegistry.h"
#include "Apu.h"
#include "BlockFec.h"
#include "FlowTable.h"
#include "IpqHeader.h"
#include "Mempool.h"
#include "PacketQueueProvider.h"
#include "Pipeline.h"
#include "ReliableEndpoint.h"
#include "Timer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "consistency check failed: %s\n", what);
        abort();
    }
}

bool neverFull(uint32_t, int32_t, void*)
{
    return false;
}

int freeChain(uint32_t, int32_t, void*, keloApu_t* chain, uint8_t)
{
    while (chain != nullptr) {
        keloApu_t* next = chain->queueNext;
        chain->queueNext = nullptr;
        apuFree(chain);
        chain = next;
    }
    return 0;
}

const keloPacketQueueApi_t kQueues = {neverFull, freeChain};

// Timers are fired by the input, never by the clock.
int armNothing(keloTimer_t*, uint64_t, uint32_t, void*)
{
    return 0;
}

int disarmNothing(keloTimer_t*)
{
    return 0;
}

keloTimerApi_t g_timers;

void fireAll(keloCallContext_t* context, keloPipelineContext_t* pipeline)
{
    for (keloFeatureInstance_t* instance = pipeline->head; instance != nullptr; instance = instance->next) {
        context->current = instance;
        if (instance->descriptor->pipelineId == 1) {
            auto* ep = static_cast<keloKeloepContext_t*>(instance->featureContext);
            for (keloPipelineTimer_t* timer : ep->timers) {
                ep->armed[KELOEP_TIMER_EGRESS_RTO] = 1;
                instance->descriptor->timer(context, timer, 0);
                context->current = instance;
            }
        } else if (instance->descriptor->pipelineId == 2) {
            auto* fec = static_cast<keloFecContext_t*>(instance->featureContext);
            instance->descriptor->timer(context, fec->encoderTimer, 0);
            instance->descriptor->timer(context, fec->decoderTimer, 0);
        }
    }
    pipelinePump(context, KELO_DIR_EGRESS, nullptr);
    pipelinePump(context, KELO_DIR_INGRESS, nullptr);
}

void checkInvariants(keloPipelineContext_t* pipeline)
{
    for (keloFeatureInstance_t* instance = pipeline->head; instance != nullptr; instance = instance->next) {
        if (instance->descriptor->pipelineId == 1) {
            auto* ep = static_cast<keloKeloepContext_t*>(instance->featureContext);
            check(ep->ibm.inflightBytes + ep->ibm.pendingBytes + ep->ibm.outOfOrderBytes <=
                      KELOEP_BUFFER_LIMIT + 65536u,
                  "ingress buffer within the advertised window");
        } else if (instance->descriptor->pipelineId == 2) {
            auto* fec = static_cast<keloFecContext_t*>(instance->featureContext);
            for (const keloFecSlot_t& slot : fec->decoder.slots) {
                check(!slot.codePresent || (slot.k >= 1 && slot.k <= 10 && slot.m >= 1 && slot.m <= slot.k),
                      "FEC slot code within the table");
                for (uint32_t i = slot.codePresent ? slot.k : 10; i < 10; ++i) {
                    check(slot.data[i] == nullptr, "no data unit past k");
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (kelo_mempoolSetup() != 0 || initializeApiProviders() != 0) {
        abort();
    }
    registerApiProvider(KELO_API_PACKET_QUEUE, "fuzz_packet_queue", const_cast<keloPacketQueueApi_t*>(&kQueues),
                        nullptr);
    g_timers = *kelo_timerApi;
    g_timers.arm = armNothing;
    g_timers.disarm = disarmNothing;
    kelo_timerApi = &g_timers;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    keloFlowContext_t* flow = nullptr;
    const int32_t flowId = createFlow("fuzz", &flow);
    if (flowId < 0) {
        return 0;
    }
    flow->payloadSize = 1400;
    if (pipelineInitializeDefaultPipeline(flow) == 0) {
        keloCallContext_t context;
        size_t at = 0;
        while (at < size) {
            const size_t length = data[at++];
            if (!prepareContext(&context, KELO_DIR_INGRESS, flow)) {
                break;
            }
            if (length == 0) {
                fireAll(&context, static_cast<keloPipelineContext_t*>(flow->pipeline));
                continue;
            }
            const size_t take = length < size - at ? length : size - at;
            if (take < 3) {
                at += take;
                continue;
            }
            const uint8_t* trailerBytes = data + at;
            keloApu_t* unit = apuFromNative(data + at + 2, static_cast<uint32_t>(take - 2));
            at += take;
            uint32_t trailer = 0;
            if (unit == nullptr) {
                continue;
            }
            if (!payloadedReadHeaderBytes(&context, unit, false, trailerBytes, true, &trailer)) {
                apuFree(unit);
                continue;
            }
            pipelineProcessUnit(&context, unit);
            checkInvariants(static_cast<keloPipelineContext_t*>(flow->pipeline));
        }
    }
    unlockFlow(flow);
    deleteFlow(flowId, [](keloFlowContext_t* context) {
        if (context->pipeline != nullptr) {
            pipelineUninitializePipeline(context);
        }
    });
    return 0;
}
