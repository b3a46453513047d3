// Pipelines and the feature registry: chain order, configuration from
// masks, unit flow in both directions, the no-advance gates, service walks
// and feature timers.
#include "LibraryTestSupport.h"

#include "Pipeline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace KeloTest;

// Drives a feature pipeline with descriptors whose handlers write one letter and the feature's
// name to a shared trace, so that a test reads the order of calls back as a list of strings. The
// fixture makes one flow without a pipeline; a test registers features, builds the pipeline on
// that flow, prepares a call context for one direction and pushes units or service walks through
// it. Registration has to come first, because the chain is built from what is registered at that
// time. Gate and timer calls act for whichever feature context.current points to, so tests move
// that pointer by hand. Reading the trace also empties it.
std::mutex g_traceMutex;
std::vector<std::string> g_pipelineTrace;

void trace(const std::string& text)
{
    // The timer test's handler runs on another thread while the test thread waits, so both sides
    // reach the vector only under this mutex.
    std::lock_guard<std::mutex> guard(g_traceMutex);
    g_pipelineTrace.push_back(text);
}

std::vector<std::string> takeTrace()
{
    std::lock_guard<std::mutex> guard(g_traceMutex);
    std::vector<std::string> out;
    // Swapping with an empty vector hands the entries over and clears the global in one step under
    // the lock, so each call returns only what was traced since the last one.
    out.swap(g_pipelineTrace);
    return out;
}

void recordEgress(keloCallContext_t* context, keloApu_t* unit)
{
    // Traced before forwarding, so the entries follow the chain even when the next feature's
    // handler runs inside the forward call. The name comes from context->current, which has to be
    // this feature's instance at that moment.
    trace(std::string("E:") + context->current->descriptor->name);
    pipelineForwardEgress(context, unit);
}

void recordIngress(keloCallContext_t* context, keloApu_t* unit)
{
    trace(std::string("I:") + context->current->descriptor->name);
    pipelineForwardIngress(context, unit);
}

// Answers 1 (go on) except for the feature named "stop".
int walkService(keloCallContext_t* context, void*)
{
    // Traced before answering, so the feature that refuses appears in the trace too, as its last
    // entry.
    trace(std::string("S:") + context->current->descriptor->name);
    return std::string(context->current->descriptor->name) == "stop" ? 0 : 1;
}

void* makeContext(keloFlowContext_t*, keloFeatureInstance_t*)
{
    // All instances share this one address. It only has to be non-null, since no test handler
    // reads through it, and static storage means there is nothing to free.
    static int dummy;
    return &dummy;
}

void* failContext(keloFlowContext_t*, keloFeatureInstance_t*)
{
    // A null context is how a feature reports that its creation failed.
    return nullptr;
}

keloFeatureDescriptor_t descriptor(uint32_t flags)
{
    // Value initialisation leaves the callbacks not set below null, the timer handler among them;
    // the timer test sets that one itself. No name is given here: handlers see the one passed at
    // registration.
    keloFeatureDescriptor_t d{};
    d.flags = flags;
    d.create = makeContext;
    d.egress = recordEgress;
    d.ingress = recordIngress;
    d.disconnectReadiness = walkService;
    return d;
}

void cleanupFlow(keloFlowContext_t* context)
{
    // Tests whose pipeline was never built or failed to build come through here as well, with
    // nothing to take down.
    if (context->pipeline != nullptr) {
        pipelineUninitializePipeline(context);
    }
}

class PipelineTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The trace is global to the process, so entries left by an earlier test are dropped here.
        takeTrace();
        flowId_ = createFlow("user flow", &flow_);
        ASSERT_GE(flowId_, 0);
        // Set while the flow is still locked from its creation; the gate test reads the blocked
        // and unblocked events that arrive through this callback.
        flow_->clientCallback = ClientEvents::callback;
        unlockFlow(flow_);
    }
    void TearDown() override
    {
        // The flow goes before the base fixture is torn down, with cleanupFlow taking its pipeline
        // down on the way.
        deleteFlow(flowId_, cleanupFlow);
        LibraryFixture::TearDown();
    }
    // Replaces the registered features by test ones.
    void registerTestFeatures()
    {
        // Without an argument this clears the whole registry, so the chain built afterwards holds
        // the four test features alone.
        unregisterPipelineFeature();
        ASSERT_EQ(KELO_OK, registerPipelineFeature(7, "gate", 5, &gate_));
        // middle1 and middle2 share weight 6, so only the order of these two calls puts middle1
        // first.
        ASSERT_EQ(KELO_OK, registerPipelineFeature(8, "middle1", 6, &middle1_));
        ASSERT_EQ(KELO_OK, registerPipelineFeature(9, "middle2", 6, &middle2_));
        ASSERT_EQ(KELO_OK, registerPipelineFeature(10, "last", 99, &last_));
    }
    std::vector<std::string> chainNames()
    {
        std::vector<std::string> names;
        auto* pipeline = static_cast<keloPipelineContext_t*>(flow_->pipeline);
        // Walks from head to tail, the egress order, and marks an instance whose role is zero with
        // "?", which is how optional features show up. The flow must already have a pipeline.
        for (keloFeatureInstance_t* i = pipeline->head; i != nullptr; i = i->next) {
            names.push_back(std::string(i->descriptor->name) + (i->role ? "" : "?"));
        }
        return names;
    }
    keloApu_t* unit() { return apuAlloc(0); }

    int32_t flowId_ = -1;
    keloFlowContext_t* flow_ = nullptr;
    // Only this descriptor may hold units back, and in both directions; setNoAdvance refuses the
    // others.
    keloFeatureDescriptor_t gate_ = descriptor(KELO_FEATURE_HOLDS_EGRESS | KELO_FEATURE_HOLDS_INGRESS);
    keloFeatureDescriptor_t middle1_ = descriptor(KELO_FEATURE_KEEP_OPTIONAL);
    keloFeatureDescriptor_t middle2_ = descriptor(0);
    keloFeatureDescriptor_t last_ = descriptor(KELO_FEATURE_NO_DISCONNECT);
};

TEST_F(PipelineTest, DefaultChainFollowsWeightThenRegistrationOrder)
{
    EXPECT_TRUE(CapturedLog::instance().contains("\tfeature 1 - keloep(1), weight 5"));
    EXPECT_TRUE(CapturedLog::instance().contains("\tfeature 3 - pbenc(3), weight 6"));
    // The number in brackets is the slot, which is also the feature's bit in the masks; the number
    // in front is its place in the order. netmon is sixth in order but has slot 4, so its mask bit
    // is 1 << 4.
    EXPECT_TRUE(CapturedLog::instance().contains("\tfeature 6 - netmon(4), weight 99"));
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    EXPECT_EQ((std::vector<std::string>{"keloep", "blockfec", "pbenc", "test1", "test2", "netmon"}), chainNames());
    auto* pipeline = static_cast<keloPipelineContext_t*>(flow_->pipeline);
    // 0x7e is bits 1 to 6, one for each of the six features; no feature has slot 0.
    EXPECT_EQ(uint64_t{0x7e}, pipeline->requiredMask);
    EXPECT_EQ(0u, pipeline->optionalMask);
    // keloep holds both directions; blockfec only ingress.
    EXPECT_STREQ("keloep", pipeline->gate[KELO_DIR_EGRESS]->descriptor->name);
    // Ingress units travel from the tail, so they meet blockfec before keloep. The gate is the
    // first holder in the direction of travel, not the first in the chain.
    EXPECT_STREQ("blockfec", pipeline->gate[KELO_DIR_INGRESS]->descriptor->name);

    // A second default pipeline is refused and changes nothing.
    CapturedLog::instance().clear();
    // The result is still KELO_OK, so only the log tells a caller that the existing pipeline was
    // kept.
    EXPECT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    EXPECT_TRUE(CapturedLog::instance().contains("pipeline context already initialized"));
    EXPECT_EQ(6u, chainNames().size());

    // A taken slot is refused.
    keloFeatureDescriptor_t extra = descriptor(0);
    EXPECT_EQ(KELO_ERR_BAD, registerPipelineFeature(5, "other", 1, &extra));
    EXPECT_TRUE(CapturedLog::instance().contains("its slot is already occupied by 'test1'"));
}

TEST_F(PipelineTest, ConfigureKeepsOptionalFeaturesAndDropsTheRest)
{
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    // Required lacks test1 (kept as optional: flag bit 0) and netmon (removed).
    const uint64_t required = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6);
    // The mask is 0x4e, which against 0x7e lacks bits 4 and 5. The optional mask passed is 0, so
    // test1 stays only because of its own flag.
    ASSERT_EQ(KELO_OK, pipelineConfigure(flow_, required, 0));
    EXPECT_EQ((std::vector<std::string>{"keloep", "blockfec", "pbenc", "test1?", "test2"}), chainNames());
    auto* pipeline = static_cast<keloPipelineContext_t*>(flow_->pipeline);
    EXPECT_EQ(required, pipeline->requiredMask);
    // The stored mask records what was kept, not what was asked for: 0 went in and bit 5 comes
    // out.
    EXPECT_EQ(uint64_t{1} << 5, pipeline->optionalMask);

    // netmon comes back as optional, in its place at the tail; blockfec goes.
    ASSERT_EQ(KELO_OK, pipelineConfigure(flow_, (1u << 1) | (1u << 6), 1u << 4));
    EXPECT_EQ((std::vector<std::string>{"keloep", "test1?", "test2", "netmon?"}), chainNames());
    // With blockfec removed the ingress gate moves to keloep; a gate left pointing at the removed
    // instance would dangle.
    EXPECT_STREQ("keloep", pipeline->gate[KELO_DIR_INGRESS]->descriptor->name);

    // From nothing, a new pipeline is made in chain order.
    keloFlowContext_t other{};
    // The order of the bits has no influence; weight 5 puts keloep at the head and weight 99 puts
    // netmon at the tail.
    ASSERT_EQ(KELO_OK, pipelineConfigure(&other, (1u << 4) | (1u << 1), 0));
    auto* built = static_cast<keloPipelineContext_t*>(other.pipeline);
    ASSERT_NE(nullptr, built->head);
    EXPECT_STREQ("keloep", built->head->descriptor->name);
    EXPECT_STREQ("netmon", built->tail->descriptor->name);
    // This context is a local that TearDown does not know, so its pipeline is taken down here.
    pipelineUninitializePipeline(&other);
    EXPECT_EQ(nullptr, other.pipeline);
}

TEST_F(PipelineTest, UnitsPassTheChainInBothDirectionsToThePacketQueue)
{
    registerTestFeatures();
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    EXPECT_EQ((std::vector<std::string>{"gate", "middle1", "middle2", "last"}), chainNames());

    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow_));
    pipelineProcessUnit(&context, unit());
    EXPECT_EQ((std::vector<std::string>{"E:gate", "E:middle1", "E:middle2", "E:last"}), takeTrace());
    // When the last feature forwards, no instance is left in that direction and the unit lands in
    // the packet queue.
    EXPECT_EQ(1u, RecordingQueues::instance().count(KELO_DIR_EGRESS));
    EXPECT_EQ((std::vector<uint8_t>{1}), RecordingQueues::instance().clientData());

    ASSERT_TRUE(prepareContext(&context, KELO_DIR_INGRESS, flow_));
    pipelineProcessUnit(&context, unit());
    EXPECT_EQ((std::vector<std::string>{"I:last", "I:middle2", "I:middle1", "I:gate"}), takeTrace());
    EXPECT_EQ(1u, RecordingQueues::instance().count(KELO_DIR_INGRESS));

    // The service walk goes in the context's direction and skips features
    // whose flags exclude them.
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_INGRESS, flow_));
    // The third argument names flags that exclude a feature. "last" carries that flag and is
    // skipped although the ingress walk would start with it; the other three answer 1, and so does
    // the walk.
    EXPECT_EQ(1, pipelineService(&context, KELO_SERVICE_DISCONNECT, KELO_FEATURE_NO_DISCONNECT, nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"S:middle2", "S:middle1", "S:gate"}), takeTrace());
}

TEST_F(PipelineTest, ServiceWalkStopsAtTheFirstRefusal)
{
    // Slots 1 to 3 belong to built-in features and would be refused as occupied without this.
    unregisterPipelineFeature();
    // Registration takes the addresses of these descriptors, and TearDown takes the pipeline down
    // after this body has returned, so they are static.
    static keloFeatureDescriptor_t a = descriptor(0), stop = descriptor(0), b = descriptor(0);
    ASSERT_EQ(KELO_OK, registerPipelineFeature(1, "a", 1, &a));
    ASSERT_EQ(KELO_OK, registerPipelineFeature(2, "stop", 2, &stop));
    ASSERT_EQ(KELO_OK, registerPipelineFeature(3, "b", 3, &b));
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow_));
    EXPECT_EQ(0, pipelineService(&context, KELO_SERVICE_DISCONNECT, 0, nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"S:a", "S:stop"}), takeTrace());
    // The walk leaves context.current on the feature that refused, so a caller can tell which one
    // it was; "b" is not asked.
    EXPECT_STREQ("stop", context.current->descriptor->name);
}

TEST_F(PipelineTest, EmptyPipelinePassesUnitsStraightToTheQueue)
{
    unregisterPipelineFeature();
    // A pipeline without features still counts as one: prepareContext accepts the flow, unlike a
    // flow on which no pipeline was built.
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow_));
    pipelineProcessUnit(&context, unit());
    EXPECT_EQ(1u, RecordingQueues::instance().count(KELO_DIR_EGRESS));
    // No gate lies ahead, so only the room in the packet queue decides, as the change after
    // setFull shows.
    EXPECT_TRUE(pipelineCanForward(&context, KELO_DIR_EGRESS));
    RecordingQueues::instance().setFull(KELO_DIR_EGRESS, true);
    EXPECT_FALSE(pipelineCanForward(&context, KELO_DIR_EGRESS));
}

TEST_F(PipelineTest, NoPipelineRefusesTheContext)
{
    keloCallContext_t context;
    EXPECT_FALSE(prepareContext(&context, KELO_DIR_EGRESS, flow_));
    EXPECT_TRUE(CapturedLog::instance().contains("pipeline configuration is not chosen"));
}

TEST_F(PipelineTest, FailedFeatureCreationFailsThePipeline)
{
    unregisterPipelineFeature();
    static keloFeatureDescriptor_t good = descriptor(0), bad = descriptor(0);
    bad.create = failContext;
    ASSERT_EQ(KELO_OK, registerPipelineFeature(1, "good", 1, &good));
    ASSERT_EQ(KELO_OK, registerPipelineFeature(2, "bad", 2, &bad));
    // "good" stands before "bad" in the chain, yet one failed creation leaves the flow without any
    // pipeline, not with a partial one. cleanupFlow relies on the null pointer.
    EXPECT_EQ(KELO_ERR_MISSING, pipelineInitializeDefaultPipeline(flow_));
    EXPECT_EQ(nullptr, flow_->pipeline);
    EXPECT_TRUE(CapturedLog::instance().contains("new_feature creation bad failed"));
}

TEST_F(PipelineTest, GateNoAdvanceTellsTheClientOnce)
{
    registerTestFeatures();
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    auto* pipeline = static_cast<keloPipelineContext_t*>(flow_->pipeline);
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow_));

    // A feature that cannot hold egress is refused with a warning.
    context.current = pipeline->head->next;
    EXPECT_FALSE(setNoAdvance(&context, KELO_DIR_EGRESS, true));
    EXPECT_TRUE(CapturedLog::instance().contains(
        "setNoAdvance: attempting to set EGRESS 'no-advance' flag on unsupported feature 'middle1'"));

    // The gate: event 5 with value 0, once.
    context.current = pipeline->head;
    EXPECT_TRUE(setNoAdvance(&context, KELO_DIR_EGRESS, true));
    // The result says whether the flag changed, so raising it again answers false and sends no
    // second event.
    EXPECT_FALSE(setNoAdvance(&context, KELO_DIR_EGRESS, true));
    EXPECT_TRUE(kelo_pipelineIsBlocked(pipeline, KELO_DIR_EGRESS));
    // Blocking is kept per direction, although this feature may hold both.
    EXPECT_FALSE(kelo_pipelineIsBlocked(pipeline, KELO_DIR_INGRESS));
    std::vector<ClientEvent> events = ClientEvents::instance().events();
    // Three calls were made by now, but only the one that changed the flag reached the client.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(uint32_t{KELO_EVENT_BLOCKED}, events[0].event);
    EXPECT_TRUE(events[0].hasValues);
    EXPECT_EQ(0, events[0].first);

    context.current = pipeline->head;
    EXPECT_TRUE(setNoAdvance(&context, KELO_DIR_EGRESS, false));
    events = ClientEvents::instance().events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(uint32_t{KELO_EVENT_UNBLOCKED}, events[1].event);
}

TEST_F(PipelineTest, CanForwardAsksTheNextGate)
{
    unregisterPipelineFeature();
    static keloFeatureDescriptor_t first = descriptor(0);
    static keloFeatureDescriptor_t holder = descriptor(KELO_FEATURE_HOLDS_EGRESS);
    ASSERT_EQ(KELO_OK, registerPipelineFeature(1, "first", 1, &first));
    ASSERT_EQ(KELO_OK, registerPipelineFeature(2, "holder", 2, &holder));
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow_));
    auto* pipeline = static_cast<keloPipelineContext_t*>(flow_->pipeline);
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow_));
    // Only the holder may raise the flag, so the context is moved to it and then back to the head,
    // from where the question is asked.
    context.current = pipeline->tail;
    ASSERT_TRUE(setNoAdvance(&context, KELO_DIR_EGRESS, true));
    context.current = pipeline->head;
    // The queue has room here, so the refusal comes from the raised gate further along the chain.
    EXPECT_FALSE(pipelineCanForward(&context, KELO_DIR_EGRESS));
    context.current = pipeline->tail;
    ASSERT_TRUE(setNoAdvance(&context, KELO_DIR_EGRESS, false));
    context.current = pipeline->head;
    EXPECT_TRUE(pipelineCanForward(&context, KELO_DIR_EGRESS));
}

// A timer that fires its feature's handler and then pumps the direction on.
std::mutex g_timerMutex;
std::condition_variable g_timerFired;
int g_timerCount = 0;

void timerHandler(keloCallContext_t* context, keloPipelineTimer_t*, uint32_t)
{
    trace(std::string("T:") + context->current->descriptor->name);
    // A timer brings no unit with it, so a new one is made. Forwarding starts behind the current
    // feature, which is why the trace shows "E:after" but no "E:timed".
    pipelineForwardEgress(context, apuAlloc(0));
    std::lock_guard<std::mutex> guard(g_timerMutex);
    // Counted last, so a test woken by it finds the forward call already finished.
    ++g_timerCount;
    g_timerFired.notify_all();
}

TEST_F(PipelineTest, FeatureTimerRunsUnderTheFlowLockAndPumps)
{
    unregisterPipelineFeature();
    static keloFeatureDescriptor_t timed = descriptor(0), after = descriptor(0);
    timed.timer = timerHandler;
    ASSERT_EQ(KELO_OK, registerPipelineFeature(1, "timed", 1, &timed));
    ASSERT_EQ(KELO_OK, registerPipelineFeature(2, "after", 2, &after));
    keloFlowContext_t* flow = lockFlow(flowId_);
    ASSERT_EQ(flow_, flow);
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow));
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow));
    // The timer is made for the current feature, which has to be "timed", since "after" has no
    // timer handler.
    context.current = static_cast<keloPipelineContext_t*>(flow->pipeline)->head;
    keloTimerGroup_t* group = pipelineCreateTimerGroup(&context, KELO_TIME_UNIT_MILLISECONDS);
    ASSERT_NE(nullptr, group);
    keloPipelineTimer_t* timer = pipelineCreateTimer(&context, group, 0);
    ASSERT_NE(nullptr, timer);
    ASSERT_TRUE(pipelineArmTimer(&context, timer, KELO_DIR_EGRESS, 1, 0, 1, 0));
    g_timerCount = 0;
    // Released before the wait, so this thread does not hold the flow while it sleeps until the
    // handler has run.
    unlockFlow(flow);
    {
        std::unique_lock<std::mutex> lock(g_timerMutex);
        // The predicate covers a timer that fired before the wait began as well as spurious
        // wake-ups; the 60 seconds are only an upper limit.
        ASSERT_TRUE(g_timerFired.wait_for(lock, std::chrono::seconds(60), [] { return g_timerCount > 0; }));
    }
    // The count is raised inside the handler, so work done after it returns is not covered by the
    // wait above; the queue is therefore polled.
    ASSERT_TRUE(waitUntil([] { return RecordingQueues::instance().count(KELO_DIR_EGRESS) == 1; }));
    EXPECT_EQ((std::vector<std::string>{"T:timed", "E:after"}), takeTrace());
    flow = lockFlow(flowId_);
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow));
    // The timer goes before the group it was created in, with the flow locked again and the
    // context prepared anew.
    EXPECT_TRUE(pipelineDestroyTimer(&context, timer));
    pipelineDestroyTimerGroup(group);
    // Arming without a timer is answered with false.
    EXPECT_FALSE(pipelineArmTimer(&context, nullptr, KELO_DIR_EGRESS, 1, 0, 0, 0));
    unlockFlow(flow);
}

} // namespace
