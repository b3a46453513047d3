#pragma once
// Two flows joined by an in-memory link for the tests of pipeline features:
// the whole library started, an injected clock, timers that never fire on
// their own (a test fires them), and a seeded link that can lose, reorder
// and duplicate the datagrams between the flows.
#include "FakeClockSupport.h"
#include "LibraryTestSupport.h"

#include "FlowTable.h"
#include "IpqHeader.h"
#include "Pipeline.h"
#include "Timer.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace KeloTest {

using Bytes = std::vector<uint8_t>;

inline Bytes unitBytes(keloApu_t* unit)
{
    int32_t length = 0;
    uint8_t* payload = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
    return payload != nullptr && length > 0 ? Bytes(payload, payload + length) : Bytes{};
}

// Timers armed by features are only recorded; tests fire them by hand.
class ManualTimers
{
public:
    static int arm(keloTimer_t* timer, uint64_t interval, uint32_t, void* argument)
    {
        timer->interval = interval;
        timer->argument = argument;
        return 0;
    }
    static int disarm(keloTimer_t*) { return 0; }
    static const keloTimerApi_t* table()
    {
        static keloTimerApi_t t = [] {
            keloTimerApi_t copy = kelo_timerApiTable;
            copy.arm = arm;
            copy.disarm = disarm;
            return copy;
        }();
        return &t;
    }
};

struct LinkImpairment
{
    double loss = 0;
    double reorder = 0;
    double duplicate = 0;
};

class FeaturePairFixture : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        kelo_setCoreOsif(FakeClock::osif());
        savedTimers_ = kelo_timerApi;
        kelo_timerApi = ManualTimers::table();
    }
    void TearDown() override
    {
        for (int32_t id : {a_, b_}) {
            if (id >= 0) {
                deleteFlow(id, [](keloFlowContext_t* flow) {
                    if (flow->pipeline != nullptr) {
                        pipelineUninitializePipeline(flow);
                    }
                });
            }
        }
        kelo_timerApi = savedTimers_;
        LibraryFixture::TearDown();
    }
    // Registers the given features only and makes the two flows.
    void makeFlows(const std::vector<std::pair<uint32_t, keloFeatureDescriptor_t*>>& features,
                   const std::vector<const char*>& names, const std::vector<uint32_t>& weights)
    {
        unregisterPipelineFeature();
        for (size_t i = 0; i < features.size(); ++i) {
            ASSERT_EQ(KELO_OK, registerPipelineFeature(features[i].first, names[i], weights[i], features[i].second));
        }
        for (int32_t* id : {&a_, &b_}) {
            keloFlowContext_t* flow = nullptr;
            *id = createFlow("feature test", &flow);
            ASSERT_GE(*id, 0);
            flow->payloadSize = 1400;
            ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow));
            unlockFlow(flow);
        }
    }
    // The feature context of a pipeline id in a flow.
    void* featureOf(int32_t flowId, uint32_t pipelineId)
    {
        keloFlowContext_t* flow = getFlowContext(flowId, 0);
        keloFeatureInstance_t* instance =
            kelo_pipelineInstance(static_cast<keloPipelineContext_t*>(flow->pipeline), pipelineId);
        return instance != nullptr ? instance->featureContext : nullptr;
    }
    // An application unit entering a flow.
    void send(int32_t flowId, const Bytes& bytes)
    {
        keloFlowContext_t* flow = lockFlow(flowId);
        keloCallContext_t context;
        ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow));
        keloApu_t* unit = apuFromNative(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(nullptr, unit);
        ASSERT_TRUE(openIpqHeader(&context, unit));
        pipelineProcessUnit(&context, unit);
        unlockFlow(flow);
    }
    // A datagram arriving at a flow: its trailer is read as the control
    // channel does, then the pipeline takes it.
    void receive(int32_t flowId, const Bytes& datagram)
    {
        keloFlowContext_t* flow = lockFlow(flowId);
        keloCallContext_t context;
        ASSERT_TRUE(prepareContext(&context, KELO_DIR_INGRESS, flow));
        keloApu_t* unit = apuFromNative(datagram.data(), static_cast<uint32_t>(datagram.size()));
        uint32_t size = 0;
        if (unit == nullptr || !payloadedReadHeaderBytes(&context, unit, false, nullptr, false, &size)) {
            if (unit != nullptr) {
                apuFree(unit);
            }
            unlockFlow(flow);
            return;
        }
        pipelineProcessUnit(&context, unit);
        unlockFlow(flow);
    }
    // Fires a feature's timer as the timer source would.
    void fire(int32_t flowId, uint32_t pipelineId, keloPipelineTimer_t* timer)
    {
        keloFlowContext_t* flow = lockFlow(flowId);
        keloCallContext_t context;
        ASSERT_TRUE(prepareContext(&context, timer->direction, flow));
        context.serviceKind = KELO_SERVICE_TIMER;
        context.current = kelo_pipelineInstance(context.pipeline, pipelineId);
        context.current->descriptor->timer(&context, timer, 0);
        pipelinePump(&context, KELO_DIR_EGRESS, nullptr);
        pipelinePump(&context, KELO_DIR_INGRESS, nullptr);
        unlockFlow(flow);
    }
    // Datagrams each flow has sent since the last call.
    std::vector<std::pair<int32_t, Bytes>> takeSent()
    {
        std::vector<std::pair<int32_t, Bytes>> out;
        for (auto& item : RecordingQueues::instance().takeWithFlows(KELO_DIR_EGRESS)) {
            out.emplace_back(item.first, unitBytes(item.second));
            apuFree(item.second);
        }
        return out;
    }
    // Bytes the flow passed to its application since the last call (what
    // the other flow passed is dropped).
    Bytes takeReceived(int32_t flowId)
    {
        Bytes out;
        for (auto& item : RecordingQueues::instance().takeWithFlows(KELO_DIR_INGRESS)) {
            if (item.first == flowId) {
                Bytes b = unitBytes(item.second);
                out.insert(out.end(), b.begin(), b.end());
            }
            apuFree(item.second);
        }
        return out;
    }
    // Moves the sent datagrams across the link until none is left (or a
    // round limit); returns the number moved.
    size_t deliver(const LinkImpairment& impairment = {}, int rounds = 200)
    {
        size_t moved = 0;
        for (int round = 0; round < rounds; ++round) {
            auto batch = takeSent();
            if (batch.empty()) {
                break;
            }
            if (impairment.reorder > 0 && coin(impairment.reorder) && batch.size() > 1) {
                std::shuffle(batch.begin(), batch.end(), random_);
            }
            for (auto& item : batch) {
                if (coin(impairment.loss)) {
                    continue;
                }
                const int32_t to = item.first == a_ ? b_ : a_;
                receive(to, item.second);
                if (coin(impairment.duplicate)) {
                    receive(to, item.second);
                }
                ++moved;
            }
        }
        return moved;
    }
    bool coin(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p; }

    int32_t a_ = -1;
    int32_t b_ = -1;
    std::mt19937 random_{17};
    const keloTimerApi_t* savedTimers_ = nullptr;
};

} // namespace KeloTest
