// The core: flows made and deleted, connect and close through the control
// channel, units into flows with the flow lock handed over, and the
// configuration and statistics entries.
#include "LibraryTestSupport.h"

#include "Core.h"
#include "Dtree.h"
#include "DtreeKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KeloTest;

// A control channel that records what the core asks of it.
struct RecordingChannel
{
    // One shared instance, because the core's table holds plain function pointers that carry no
    // state of their own. What a test sets here stays until reset() runs.
    static RecordingChannel& instance()
    {
        static RecordingChannel channel;
        return channel;
    }
    // Stores the recorder in the flow as its channel, which destroy() takes out again. When
    // refuseReady is set the flow is left untouched.
    static bool keepReady(keloFlowContext_t* flow)
    {
        if (instance().refuseReady) {
            return false;
        }
        flow->controlChannel = &instance();
        return true;
    }
    static bool isUnestablished(keloFlowContext_t*) { return !instance().established; }
    static void connect(keloCallContext_t*, uint32_t retries) { instance().calls.push_back("connect " + std::to_string(retries)); }
    static void disconnect(keloCallContext_t*, uint32_t retries)
    {
        instance().calls.push_back("disconnect " + std::to_string(retries));
    }
    // The call is recorded before the unit's fate is decided, so consumed units show up in calls
    // too. Returning true means the unit was taken, and it is freed here; returning false leaves
    // it with the core, which goes on to the pipeline.
    static bool process(keloCallContext_t* context, keloApu_t* unit)
    {
        instance().calls.push_back(context->direction == KELO_DIR_EGRESS ? "egress" : "ingress");
        if (instance().consume) {
            apuFree(unit);
            return true;
        }
        return false;
    }
    static void destroy(keloFlowContext_t* flow)
    {
        instance().calls.push_back("destroy");
        // The pointer is cleared so that the flow does not keep naming a channel that has been
        // destroyed.
        flow->controlChannel = nullptr;
    }
    void reset()
    {
        calls.clear();
        established = false;
        consume = false;
        refuseReady = false;
    }
    // Calls in the order the core made them, with the retry count as part of the text, so one
    // vector comparison checks order, number and arguments together.
    std::vector<std::string> calls;
    bool established = false;
    bool consume = false;
    bool refuseReady = false;
};

// The entries are matched by position. The two bool callbacks that take a flow share a signature,
// and so do connect and disconnect, so swapping either pair would still compile and quietly change
// what the tests see.
const keloCoreControlChannel_t kRecordingChannel = {
    RecordingChannel::keepReady, RecordingChannel::isUnestablished, RecordingChannel::connect,
    RecordingChannel::disconnect, RecordingChannel::process,         RecordingChannel::destroy,
};

class CoreTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The recorder outlives each test, so its flags and calls are cleared before the core can
        // reach it.
        RecordingChannel::instance().reset();
        kelo_coreSetControlChannel(&kRecordingChannel);
    }
    void TearDown() override
    {
        // The channel is taken out before the base fixture tears down; the table pointer is global
        // to the core and would otherwise stay set for the next test.
        kelo_coreSetControlChannel(nullptr);
        LibraryFixture::TearDown();
    }
    std::vector<std::string>& calls() { return RecordingChannel::instance().calls; }
};

TEST_F(CoreTest, FlowWithoutHandleHasEveryFeatureAndIsDeletedWithItsChannel)
{
    const int32_t flowId = coreCreateFlow(nullptr, this, ClientEvents::callback);
    ASSERT_GE(flowId, 0);
    EXPECT_TRUE(CapturedLog::instance().contains("flow " + std::to_string(flowId) + "/"));
    keloFlowContext_t* flow = lockFlow(flowId);
    ASSERT_NE(nullptr, flow);
    EXPECT_EQ(uint32_t{KELO_NPU_MAX_PAYLOAD}, flow->payloadSize);
    EXPECT_EQ(6u, flow->payloadLayer);
    EXPECT_EQ(8u, flow->payloadProtocol);
    EXPECT_NE(nullptr, flow->statsInstance);
    EXPECT_EQ(this, flow->clientCookie);
    ASSERT_NE(nullptr, flow->pipeline);
    // With no handle the flow takes the default set: 0x7e is bits 1 to 6, with bit 0 clear.
    EXPECT_EQ(uint64_t{0x7e}, static_cast<keloPipelineContext_t*>(flow->pipeline)->requiredMask);
    unlockFlow(flow);

    EXPECT_TRUE(coreFlowIsUnestablished(flowId)); // no channel yet
    EXPECT_EQ(KELO_OK, connectFlow(flowId, 3));
    EXPECT_EQ((std::vector<std::string>{"connect 3"}), calls());
    EXPECT_TRUE(coreDeleteFlow(flowId));
    // The channel is destroyed as part of the delete, and it is the last thing asked of it.
    EXPECT_EQ("destroy", calls().back());
    EXPECT_EQ(nullptr, lockFlow(flowId));
    // A deleted id gets the same answer as one that never existed.
    EXPECT_EQ(KELO_ERR_MISSING, connectFlow(flowId, 0));
}

TEST_F(CoreTest, FlowFromPipelineFeaturesValue)
{
    keloDtreeHandle_t handle;
    ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle, KELO_DTREE_FCFG, KELO_DTREE_MODE_SET));
    // Required keloep and test2, optional netmon (little-endian masks).
    uint8_t masks[KELO_PIPELINE_FEATURES_SIZE] = {};
    // The value is three 64-bit masks in a row, eight bytes each: required at byte 0, non-public
    // at byte 8, optional at byte 16. Bits 1 and 6 make byte 0 equal to 0x42.
    masks[0] = (1u << 1) | (1u << 6);
    masks[16] = 1u << 4;
    keloDtreeValue_t value{0, masks, sizeof masks};
    ASSERT_EQ(KELO_OK, tkeyAddSetValue(&handle.root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &value));
    const int32_t flowId = coreCreateFlow(&handle, nullptr, nullptr);
    ASSERT_GE(flowId, 0);
    keloFlowContext_t* flow = lockFlow(flowId);
    ASSERT_NE(nullptr, flow);
    auto* pipeline = static_cast<keloPipelineContext_t*>(flow->pipeline);
    EXPECT_EQ(uint64_t{(1u << 1) | (1u << 6)}, pipeline->requiredMask);
    EXPECT_EQ(uint64_t{1u << 4}, pipeline->optionalMask);
    EXPECT_STREQ("keloep", pipeline->head->descriptor->name);
    // The optional netmon, bit 4, ends the chain although bit 6 is also present, so the order of
    // the chain does not follow the bit numbers.
    EXPECT_STREQ("netmon", pipeline->tail->descriptor->name);
    unlockFlow(flow);
    // The handle goes before the flow does: the flow does not need it once it has been created.
    dtreeHandleClear(&handle);
    EXPECT_TRUE(coreDeleteFlow(flowId));
}

TEST_F(CoreTest, ConnectAndDisconnectFollowTheChannel)
{
    const int32_t flowId = coreCreateFlow(nullptr, nullptr, nullptr);
    ASSERT_GE(flowId, 0);
    EXPECT_EQ(KELO_ERR_NULL, disconnectFlow(flowId, 0)); // never connected
    // Only this flag differs between the two disconnects, and it turns KELO_ERR_NULL into KELO_OK.
    // The first attempt never reached the channel's disconnect, as the exact comparison below
    // shows.
    RecordingChannel::instance().established = true;
    EXPECT_FALSE(coreFlowIsUnestablished(flowId));
    EXPECT_EQ(KELO_OK, disconnectFlow(flowId, 1));
    EXPECT_EQ((std::vector<std::string>{"disconnect 1"}), calls());

    RecordingChannel::instance().refuseReady = true;
    EXPECT_EQ(KELO_ERR_NOT_READY, connectFlow(flowId, 0));
    // The flow still counts as established here, so readiness is checked ahead of the connection
    // state.
    EXPECT_EQ(KELO_ERR_NOT_READY, disconnectFlow(flowId, 0));
    EXPECT_TRUE(CapturedLog::instance().contains("connectFlow failed to keep the control channel ready!"));
    EXPECT_TRUE(coreDeleteFlow(flowId));
}

TEST_F(CoreTest, InvalidFlowIdsAreRefused)
{
    struct Case
    {
        const char* name;
        int expected;
        // Captureless lambdas convert to this plain pointer, which is why each row spells out its
        // own ids. The process rows keep no pointer to the unit they pass, so only the callee can
        // free it, even when it refuses the id.
        int (*call)();
        // Null where only the result is checked and no particular log line is expected.
        const char* log;
    } cases[] = {
        {"connect", KELO_ERR_MISSING, [] { return connectFlow(-1, 0); }, "connectFlow: connect flow needs a flowId!"},
        {"disconnect", KELO_ERR_MISSING, [] { return disconnectFlow(-1, 0); },
         "disconnectFlow: disconnect flow needs a flowId!"},
        {"can egress", KELO_ERR_MISSING, [] { return coreCanProcessEgress(-1, false); },
         "coreCanProcessEgress: can process egress needs a flowId!"},
        {"can ingress", KELO_ERR_MISSING, [] { return coreCanProcessIngress(-1, false); },
         "coreCanProcessIngress: can process ingress needs a flowId!"},
        {"egress", KELO_ERR_MISSING, [] { return coreProcessEgressAPU(-1, false, apuAlloc(0)); },
         "coreProcessEgressAPU: process egress APU needs a flowId!"},
        {"ingress", KELO_ERR_MISSING, [] { return coreProcessIngressAPU(-1, false, apuAlloc(0)); },
         "coreProcessIngressAPU: process ingress APU needs a flowId!"},
        {"null unit", KELO_ERR_NULL, [] { return coreProcessEgressAPU(5, false, nullptr); }, nullptr},
        {"no such flow", KELO_ERR_MISSING, [] { return coreProcessIngressAPU(150, false, apuAlloc(0)); }, nullptr},
        {"flow config", KELO_ERR_MISSING,
         [] {
             keloDtreeHandle_t handle;
             // The handle has the type the call wants, so the flow id is the only thing left to
             // refuse. A handle of the wrong type would give KELO_ERR_BAD instead.
             dtreeHandleInit(&handle, KELO_DTREE_FCFG, KELO_DTREE_MODE_GET);
             return coreGetFlowConfiguration(-1, &handle);
         },
         "coreGetFlowConfiguration: need a flowId!"},
        {"flow stats", KELO_ERR_MISSING,
         [] {
             keloDtreeHandle_t handle;
             dtreeHandleInit(&handle, KELO_DTREE_FSTATS, KELO_DTREE_MODE_GET);
             return coreGetFlowStatistics(-1, &handle);
         },
         "coreGetFlowStatistics: need a flowId!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The captured log accumulates, so a line from an earlier row could otherwise satisfy this
        // one.
        CapturedLog::instance().clear();
        EXPECT_EQ(c.expected, c.call());
        if (c.log != nullptr) {
            EXPECT_TRUE(CapturedLog::instance().contains(c.log));
        }
    }
    // This query returns a bool and has no way to report an error; an invalid id simply counts as
    // unestablished.
    EXPECT_TRUE(coreFlowIsUnestablished(-1));
}

TEST_F(CoreTest, UnitsPassTheChannelBeforeThePipeline)
{
    // An empty chain: the features would act on these bare units.
    unregisterPipelineFeature();
    const int32_t flowId = coreCreateFlow(nullptr, nullptr, nullptr);
    ASSERT_GE(flowId, 0);
    // The recorder declines units by default, so this one and the next go through the empty chain
    // to the queues.
    EXPECT_EQ(KELO_OK, coreProcessEgressAPU(flowId, false, apuAlloc(0)));
    EXPECT_EQ(KELO_OK, coreProcessIngressAPU(flowId, false, apuAlloc(0)));
    EXPECT_EQ(1u, RecordingQueues::instance().count(KELO_DIR_EGRESS));
    EXPECT_EQ(1u, RecordingQueues::instance().count(KELO_DIR_INGRESS));
    RecordingChannel::instance().consume = true;
    // A unit the channel consumes still gives KELO_OK. The difference shows only in the egress
    // queue count, which stays at 1, and in the third recorded call.
    EXPECT_EQ(KELO_OK, coreProcessEgressAPU(flowId, false, apuAlloc(0)));
    EXPECT_EQ(1u, RecordingQueues::instance().count(KELO_DIR_EGRESS));
    EXPECT_EQ((std::vector<std::string>{"egress", "ingress", "egress"}), calls());

    // Without a control channel nothing enters a flow.
    kelo_coreSetControlChannel(nullptr);
    // Consuming is switched off so that the recorder cannot be the reason why the next unit fails
    // to reach the queue.
    RecordingChannel::instance().consume = false;
    // KELO_OK does not promise delivery: without a channel the call succeeds, yet the queue count
    // does not move.
    EXPECT_EQ(KELO_OK, coreProcessEgressAPU(flowId, false, apuAlloc(0)));
    EXPECT_EQ(1u, RecordingQueues::instance().count(KELO_DIR_EGRESS));
    EXPECT_EQ(KELO_ERR_NOT_READY, connectFlow(flowId, 0));
    EXPECT_TRUE(coreDeleteFlow(flowId));
}

// Whether another thread can take the flow's lock now.
bool lockIsFree(int32_t flowId)
{
    // The probe runs on a second thread, so it sees the lock as any other user of the flow would.
    // A flow id that no longer resolves also counts as free, because done is set whether or not
    // lockFlow found a flow.
    std::atomic<bool> done{false};
    std::thread other([&] {
        keloFlowContext_t* flow = lockFlow(flowId);
        if (flow != nullptr) {
            unlockFlow(flow);
        }
        done = true;
    });
    // The result has to be read before the join: once the thread has ended, done is true however
    // long the lock took.
    const bool free = waitUntil([&] { return done.load(); }, std::chrono::seconds(60));
    other.join();
    return free;
}

TEST_F(CoreTest, CanProcessHandsTheLockOverOrReleasesItWhenBlocked)
{
    const int32_t flowId = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
    ASSERT_GE(flowId, 0);
    // On KELO_OK this returns with the flow locked, and the caller owes exactly one process call.
    // The true passed to that call says the lock is already held.
    ASSERT_EQ(KELO_OK, coreCanProcessEgress(flowId, false));
    // The lock is held until the process call releases it.
    EXPECT_EQ(KELO_OK, coreProcessEgressAPU(flowId, true, apuAlloc(0)));
    EXPECT_TRUE(lockIsFree(flowId));

    // The egress gate (keloep) holds the direction.
    keloFlowContext_t* flow = lockFlow(flowId);
    ASSERT_NE(nullptr, flow);
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow));
    // setNoAdvance works on behalf of the context's current feature, so current is pointed at the
    // gate first. All of this happens under the flow lock.
    context.current = static_cast<keloPipelineContext_t*>(flow->pipeline)->gate[KELO_DIR_EGRESS];
    ASSERT_TRUE(setNoAdvance(&context, KELO_DIR_EGRESS, true));
    unlockFlow(flow);
    // A blocked check hands nothing over: the lock is already released, and no process call with
    // true may follow.
    EXPECT_EQ(KELO_BLOCKED, coreCanProcessEgress(flowId, false));
    EXPECT_TRUE(lockIsFree(flowId));
    // The two directions are gated separately, so ingress still hands its lock over while egress
    // is held.
    ASSERT_EQ(KELO_OK, coreCanProcessIngress(flowId, false));
    EXPECT_EQ(KELO_OK, coreProcessIngressAPU(flowId, true, apuAlloc(0)));
    EXPECT_TRUE(lockIsFree(flowId));
    EXPECT_EQ(1u, ClientEvents::instance().count(KELO_EVENT_BLOCKED));
    EXPECT_TRUE(coreDeleteFlow(flowId));
}

TEST_F(CoreTest, AFlowDeletedWhileItsLockIsHandedOverIsProcessedAndReleasedFirst)
{
    // The delete comes between the check that hands the lock over and the
    // process call: it waits for the lock, the process call still finds the
    // flow by its id and releases it, and then the delete ends.
    for (const uint32_t direction : {KELO_DIR_INGRESS, KELO_DIR_EGRESS}) {
        SCOPED_TRACE(direction);
        const bool egress = direction == KELO_DIR_EGRESS;
        const int32_t flowId = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
        ASSERT_GE(flowId, 0);
        ASSERT_EQ(KELO_OK, egress ? coreCanProcessEgress(flowId, false) : coreCanProcessIngress(flowId, false));
        // Kept only for the fallback unlock below. The pending delete cannot finish while the lock
        // is held, so the pointer stays usable until then.
        keloFlowContext_t* held = getFlowContext(flowId, 0);
        ASSERT_NE(nullptr, held);
        // Zero means the thread has not started yet; the wait below tests for that before it asks
        // whether the thread sleeps.
        std::atomic<long> deleterId{0};
        std::atomic<bool> deleted{false};
        std::thread deleter([&] {
            // The id is published before the delete starts, because afterwards the thread is stuck
            // waiting and could not report it.
            deleterId = currentThreadId();
            coreDeleteFlow(flowId);
            deleted = true;
        });
        // Waiting for the lock.
        EXPECT_TRUE(waitUntil([&] { return deleterId.load() != 0 && threadIsSleeping(deleterId.load()); }));
        // Sleeping alone does not prove that the delete is pending; this rules out that it has
        // already finished.
        EXPECT_FALSE(deleted.load());
        // The id must still resolve although a delete is waiting on it. If the call refused the id
        // and returned without unlocking, the delete would wait for ever.
        EXPECT_EQ(KELO_OK, egress ? coreProcessEgressAPU(flowId, true, apuAlloc(0))
                                  : coreProcessIngressAPU(flowId, true, apuAlloc(0)));
        const bool ended = waitUntil([&] { return deleted.load(); }, std::chrono::seconds(60));
        EXPECT_TRUE(ended) << "the lock was never released";
        // Without this unlock a failed expectation would turn into a hang, since the join waits
        // for a delete that cannot get the lock.
        if (!ended) {
            unlockFlow(held); // let the delete finish
        }
        deleter.join();
        EXPECT_EQ(nullptr, getFlowContext(flowId, 0));
    }
}

TEST_F(CoreTest, ConfigurationCallsCheckTheHandle)
{
    keloDtreeHandle_t handle;
    ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle, KELO_DTREE_FCFG, KELO_DTREE_MODE_GET));
    EXPECT_EQ(KELO_ERR_BAD, coreGetGlobalConfiguration(&handle));
    // The 2 in the message is the type of the handle passed in, KELO_DTREE_FCFG.
    EXPECT_TRUE(CapturedLog::instance().contains("coreGetGlobalConfiguration: Incorrect dtree 2"));
    EXPECT_EQ(KELO_ERR_BAD, coreGetGlobalStatistics(&handle));
    EXPECT_EQ(KELO_ERR_BAD, coreGetGlobalConfiguration(nullptr));

    keloDtreeHandle_t global;
    ASSERT_EQ(KELO_OK, dtreeHandleInit(&global, KELO_DTREE_GCFG, KELO_DTREE_MODE_GET));
    EXPECT_EQ(KELO_OK, coreGetGlobalConfiguration(&global));
    EXPECT_EQ(KELO_OK, coreSetGlobalConfiguration(&global)); // mode does not fit: not walked

    const int32_t flowId = coreCreateFlow(nullptr, nullptr, nullptr);
    ASSERT_GE(flowId, 0);
    // The same handle that the global calls refused fits here, so the check is about the handle's
    // type matching the call.
    EXPECT_EQ(KELO_OK, coreGetFlowConfiguration(flowId, &handle));
    EXPECT_EQ(KELO_ERR_BAD, coreGetFlowStatistics(flowId, &handle));
    EXPECT_TRUE(coreDeleteFlow(flowId));
    // The handle still fits, so the result now comes from the missing flow.
    EXPECT_EQ(KELO_ERR_MISSING, coreGetFlowConfiguration(flowId, &handle));
    dtreeHandleClear(&handle);
    dtreeHandleClear(&global);
}

// The core starts once per process: a second start, also after shut-down,
// is refused. Run again in the same process (a repeated test program), the
// test finds the core stopped for good.
TEST(CoreLifecycleTest, StartsOnceAndShutsDownOnce)
{
    // Static so that it survives from one run of the test to the next within a process, just as
    // the core's own started state does.
    static bool startedBefore = false;
    // This holds on both paths: a core that was never started and one that has been stopped give
    // the same answer.
    EXPECT_EQ(KELO_ERR_MISSING, coreShutdown());
    EXPECT_FALSE(kelo_coreIsInitialized());
    if (startedBefore) {
        EXPECT_EQ(KELO_ERR_MISSING, coreInitialize(capturingOsif()));
        EXPECT_FALSE(kelo_coreIsInitialized());
        EXPECT_EQ(KELO_ERR_MISSING, coreShutdown());
    } else {
        kelo_setCoreOsif(capturingOsif());
        ASSERT_EQ(KELO_OK, coreInitialize(capturingOsif()));
        // Set as soon as the start has succeeded, so that a failure further down still sends the
        // next run into the other branch.
        startedBefore = true;
        EXPECT_TRUE(kelo_coreIsInitialized());
        EXPECT_TRUE(CapturedLog::instance().contains("Initialize: Version: 2.6.2, revision 18863"));
        // A start while the core is running is refused in the same way as one after shut-down.
        EXPECT_EQ(KELO_ERR_MISSING, coreInitialize(capturingOsif()));
        const int32_t flowId = coreCreateFlow(nullptr, nullptr, nullptr);
        EXPECT_GE(flowId, 0);
        EXPECT_TRUE(coreDeleteFlow(flowId));
        EXPECT_EQ(KELO_OK, coreShutdown());
        EXPECT_TRUE(CapturedLog::instance().contains("Core shutdown: finished..."));
        EXPECT_FALSE(kelo_coreIsInitialized());
        EXPECT_EQ(KELO_ERR_MISSING, coreShutdown());
        // A null interface gives the same code as the other refused starts.
        EXPECT_EQ(KELO_ERR_MISSING, coreInitialize(nullptr));
    }
    kelo_setCoreOsif(nullptr);
}

} // namespace
