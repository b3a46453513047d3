// Packet queues: the manager's flags and signals on real wake-up objects,
// a blocked consumer woken by a producer thread, one completion per packet on
// a posting queue, and the provider's back-pressure at 300 packets.
#include "PacketTestSupport.h"

#include "BridgeQueue.h"
#include "IoCompletionLoop.h"
#include "PacketQueueProvider.h"

#include <poll.h>

#include <atomic>
#include <thread>

using KeloTest::Bytes;
using KeloTest::CapturedLog;
using KeloTest::unitWith;
using KeloTest::waitUntil;

namespace {

// Checks packet queues at two levels: directly through the queue manager, and through the bridge
// functions that look up a flow's queue by callback. The manager is initialised with wrappers that
// count each signal and then forward to the bridge's real callbacks, so tests can compare the
// counters with the actual state of the wake-up event. Items pass to the queue on a successful
// enqueue and back to the caller on a dequeue, and destroying a queue frees what it still holds.
// The counters are shared globals that SetUp clears before each test.
bool eventSet(const keloPacketQueue_t* queue)
{
    // A zero timeout makes poll return at once, and polling consumes nothing, so the check leaves
    // the event as it was.
    pollfd probe{kelo_handlerPollFd(queue->handler), POLLIN, 0};
    return poll(&probe, 1, 0) == 1;
}

// Atomic because the callbacks run on whichever thread enqueues or dequeues, while the test thread
// reads the counts.
std::atomic<int> g_dataReady{0};
std::atomic<int> g_emptied{0};
std::atomic<long> g_waitingThread{0}; // the thread that last entered the wait callback

// The bridge's callbacks, counted.
const keloPacketQueueCallbacks_t kCountingCallbacks = {
    [](void* queue) {
        // Counted before forwarding, so the count is already up when a woken consumer returns.
        ++g_dataReady;
        kelo_bridgeQueueCallbacks.dataReady(queue);
    },
    [](void* queue) {
        ++g_emptied;
        kelo_bridgeQueueCallbacks.emptied(queue);
    },
    [](void* queue) {
        // Stored before forwarding because the real wait blocks; the test needs the id to see
        // whether that thread is asleep.
        g_waitingThread = KeloTest::currentThreadId();
        kelo_bridgeQueueCallbacks.wait(queue);
    },
};

class PacketQueueTest : public KeloTest::PacketFixture
{
protected:
    void SetUp() override
    {
        PacketFixture::SetUp();
        ASSERT_EQ(KELO_PQ_OK, packetQueueManagerInitialize(&kCountingCallbacks));
        g_dataReady = 0;
        g_emptied = 0;
        g_waitingThread = 0;
    }
    void TearDown() override
    {
        // The targets go first, so that the provider no longer resolves flows to a test's queues
        // once the manager is gone.
        kelo_packetQueueSetTargets(nullptr);
        packetQueueManagerUninitialize();
        PacketFixture::TearDown();
    }
    // The caller owns the item until an enqueue succeeds; after a refused enqueue it must free the
    // item itself.
    keloPacketQueueItem_t* item(char tag)
    {
        return kelo_packetQueueItemCreate(&flowInfo_, unitWith({static_cast<uint8_t>(tag)}));
    }
    // Only the address matters here, as the flow's handle; the value is not used by these tests.
    int flowInfo_ = 0;
};

TEST_F(PacketQueueTest, EventQueueIsSignalledWhileItHoldsPackets)
{
    keloPacketQueue_t* queue = createQueue(0, nullptr, handlerMode_BLOCKING);
    ASSERT_NE(nullptr, queue);
    EXPECT_EQ(handlerType_EVENT, queue->handler->kind);

    // Non-null and non-zero starting values prove that a receive from an empty queue overwrites
    // both outputs.
    keloPacketQueueItem_t* got = reinterpret_cast<keloPacketQueueItem_t*>(1);
    uint32_t count = 99;
    EXPECT_EQ(KELO_PQ_OK, packetQueueDequeue(0, queue, &got, KELO_PQ_NO_WAIT, &count));
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(0u, count);
    // The empty receive above may have run the emptied callback, so counting starts afresh here.
    g_emptied = 0;

    for (char tag : {'a', 'b', 'c'}) {
        ASSERT_EQ(KELO_PQ_OK, packetQueueEnqueue(0, queue, item(tag), KELO_PQ_SIGNAL_FIRST));
    }
    EXPECT_EQ(1, g_dataReady) << "signalled by the first packet only";
    EXPECT_TRUE(eventSet(queue));

    // Peeking leaves the head and the signal.
    ASSERT_EQ(KELO_PQ_OK, packetQueueDequeue(0, queue, &got, KELO_PQ_NO_WAIT | KELO_PQ_PEEK, &count));
    // The count is what remains queued after the call: a peek leaves all 3, while the last real
    // receive below reports 0.
    EXPECT_EQ(3u, count);
    EXPECT_EQ(Bytes({'a'}), KeloTest::payloadOf(got->first));

    // With this flag the emptied callback belongs to the receive that takes the last packet: a and
    // b leave g_emptied at 0 and the event set, c raises it to 1 and the event is reset.
    const uint32_t receive = KELO_PQ_NO_WAIT | KELO_PQ_EMPTIED_LAST;
    for (char tag : {'a', 'b', 'c'}) {
        ASSERT_EQ(KELO_PQ_OK, packetQueueDequeue(0, queue, &got, receive, &count));
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(Bytes({static_cast<uint8_t>(tag)}), KeloTest::payloadOf(got->first));
        kelo_packetQueueItemFree(got);
        EXPECT_EQ(tag == 'c' ? 1 : 0, g_emptied.load()) << tag;
        EXPECT_EQ(tag != 'c', eventSet(queue)) << tag;
    }
    EXPECT_EQ(0u, count);

    // Without bit 8 every enqueue signals; a destroyed queue takes nothing.
    ASSERT_EQ(KELO_PQ_OK, packetQueueEnqueue(0, queue, item('d'), 0));
    ASSERT_EQ(KELO_PQ_OK, packetQueueEnqueue(0, queue, item('e'), 0));
    // One signal from the first three packets plus one each for d and e gives 3.
    EXPECT_EQ(3, g_dataReady);
    uint32_t size = 0;
    ASSERT_EQ(KELO_PQ_OK, packetQueueSize(0, queue, &size));
    EXPECT_EQ(2u, size);
    EXPECT_EQ(KELO_PQ_BAD, packetQueueSize(1, queue, &size)) << "registered in class 0 only";
    EXPECT_EQ(KELO_PQ_BAD, packetQueueCheck(2, queue));
    destroyQueue(0, queue); // frees the two items and their units
    keloPacketQueueItem_t* late = item('f');
    EXPECT_EQ(KELO_PQ_BAD, packetQueueEnqueue(0, queue, late, 0));
    kelo_packetQueueItemFree(late);
}

TEST_F(PacketQueueTest, BlockedConsumerIsWokenByTheProducer)
{
    keloPacketQueue_t* queue = createQueue(0, nullptr, handlerMode_BLOCKING);
    ASSERT_NE(nullptr, queue);
    std::atomic<bool> returned{false};
    keloPacketQueueItem_t* got = nullptr;
    std::thread consumer([&] {
        uint32_t count = 0;
        packetQueueDequeue(0, queue, &got, 0, &count); // default flags: waits
        returned = true;
    });
    // The consumer entered the wait and sleeps there (or, wrongly, returned).
    ASSERT_TRUE(waitUntil([&] {
        // A stored id alone is not enough, because it is written just before the thread sleeps.
        // Accepting an early return as well lets a consumer that failed to block be reported by
        // the next check instead of by a time-out.
        return returned.load() || (g_waitingThread.load() != 0 && KeloTest::threadIsSleeping(g_waitingThread));
    }));
    EXPECT_FALSE(returned.load()) << "the consumer did not block on the empty queue";
    ASSERT_EQ(KELO_PQ_OK, packetQueueEnqueue(0, queue, item('w'), KELO_PQ_SIGNAL_FIRST));
    // After the join, got can be read without a lock.
    consumer.join();
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(Bytes({'w'}), KeloTest::payloadOf(got->first));
    EXPECT_FALSE(eventSet(queue));
    kelo_packetQueueItemFree(got);
    destroyQueue(0, queue);
}

// Blocking receives with the default flags: the event stays set while
// packets remain, so a second receive finds the second packet.
TEST_F(PacketQueueTest, BlockingReceivesTakeEveryQueuedPacket)
{
    keloPacketQueue_t* queue = createQueue(0, nullptr, handlerMode_BLOCKING);
    ASSERT_NE(nullptr, queue);
    for (char tag : {'a', 'b'}) {
        ASSERT_EQ(KELO_PQ_OK, packetQueueEnqueue(0, queue, item(tag), KELO_PQ_SIGNAL_FIRST));
    }
    keloPacketQueueItem_t* first = nullptr;
    uint32_t count = 99;
    ASSERT_EQ(KELO_PQ_OK, packetQueueDequeue(0, queue, &first, 0, &count));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(Bytes({'a'}), KeloTest::payloadOf(first->first));
    EXPECT_EQ(1u, count);
    EXPECT_TRUE(eventSet(queue)) << "a packet is still queued";
    EXPECT_EQ(0, g_emptied.load());
    kelo_packetQueueItemFree(first);

    // On a thread, so that a stall fails the test instead of hanging it.
    std::atomic<bool> returned{false};
    keloPacketQueueItem_t* second = nullptr;
    std::thread receiver([&] {
        uint32_t left = 99;
        packetQueueDequeue(0, queue, &second, 0, &left);
        EXPECT_EQ(0u, left);
        returned = true;
    });
    const bool finished = waitUntil([&] { return returned.load(); }, std::chrono::seconds(60));
    if (!finished) {
        // Without this wake-up the join below would hang on a stalled receiver.
        kelo_signalHandler(queue->handler, 0); // lets the stalled receiver go
    }
    receiver.join();
    EXPECT_TRUE(finished) << "the second blocking receive stalled with a packet queued";
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(Bytes({'b'}), KeloTest::payloadOf(second->first));
    EXPECT_FALSE(eventSet(queue)) << "reset by the receive that emptied the queue";
    EXPECT_EQ(1, g_emptied.load());
    kelo_packetQueueItemFree(second);

    // Peeking and the no-emptied flag never reset the event; a default
    // receive from an empty queue whose event is set resets it.
    ASSERT_EQ(KELO_PQ_OK, packetQueueEnqueue(0, queue, item('c'), KELO_PQ_SIGNAL_FIRST));
    ASSERT_EQ(KELO_PQ_OK, packetQueueDequeue(0, queue, &first, KELO_PQ_NO_WAIT | KELO_PQ_PEEK, &count));
    ASSERT_EQ(KELO_PQ_OK, packetQueueDequeue(0, queue, &first, KELO_PQ_NO_WAIT | KELO_PQ_NO_EMPTIED, &count));
    // The peek and the receive returned the same item, so it is freed once. The queue is now empty
    // but its event is still set, which is why the next receive returns null at once although its
    // default flags allow waiting.
    kelo_packetQueueItemFree(first);
    EXPECT_TRUE(eventSet(queue));
    ASSERT_EQ(KELO_PQ_OK, packetQueueDequeue(0, queue, &first, 0, &count));
    EXPECT_EQ(nullptr, first);
    EXPECT_FALSE(eventSet(queue));
    destroyQueue(0, queue);
}

std::atomic<int> g_processed{0};

// Takes no packet off the queue, so the queue keeps growing while completions are counted.
int countIngress(keloHandler_t*)
{
    ++g_processed;
    return 0;
}

TEST_F(PacketQueueTest, PostingQueueGetsOneCompletionPerPacket)
{
    keloIoHooks_t hooks{};
    hooks.processIngress = countIngress;
    ASSERT_EQ(0, kelo_ioStart(&hooks));
    g_processed = 0;
    keloPacketQueue_t* queue = createQueue(0, nullptr, handlerMode_INGRESS);
    ASSERT_NE(nullptr, queue);
    EXPECT_EQ(handlerType_QUEUE, queue->handler->kind);
    for (char tag : {'1', '2', '3'}) {
        // Flags of 0 make every enqueue post. With the signal-first flag only packet 1 would,
        // since nothing drains the queue in between.
        ASSERT_EQ(KELO_PQ_OK, packetQueueEnqueue(0, queue, item(tag), 0));
    }
    EXPECT_TRUE(waitUntil([] { return g_processed.load() == 3; }));
    // Waiting for 3 alone would miss a surplus completion; the round trip gives a fourth one time
    // to be counted before the second check.
    ASSERT_EQ(0, kelo_ingressRoundTrip());
    EXPECT_EQ(3, g_processed.load());
    destroyQueue(0, queue);
    kelo_ioStop();
}

keloPacketQueue_t* g_ingress = nullptr;
keloPacketQueue_t* g_egress = nullptr;

// The callbacks return egress first, then ingress, and read the globals at call time, so a test
// can change a queue after registering the targets.
const keloPacketQueueTargets_t kTargets = {
    [](void*) { return g_egress; },
    [](void*) { return g_ingress; },
};

TEST_F(PacketQueueTest, ProviderAppliesBackPressureAtThreeHundredPackets)
{
    g_ingress = createQueue(0, nullptr, handlerMode_BLOCKING);
    ASSERT_NE(nullptr, g_ingress);
    g_egress = nullptr;
    kelo_packetQueueSetTargets(&kTargets);
    // Stops one short of the limit: 299 packets must not count as full, and the 300th must.
    for (int i = 0; i < 299; ++i) {
        ASSERT_EQ(0, bridge_enqueue(KELO_PQ_INGRESS, 4, &flowInfo_, unitWith({'i'}), 0));
    }
    EXPECT_EQ(1, g_dataReady) << "an event queue is signalled by its first packet";
    EXPECT_FALSE(bridge_is_full(KELO_PQ_INGRESS, 4, &flowInfo_));
    ASSERT_EQ(0, bridge_enqueue(KELO_PQ_INGRESS, 4, &flowInfo_, unitWith({'i'}), 0));
    EXPECT_TRUE(bridge_is_full(KELO_PQ_INGRESS, 4, &flowInfo_));
    EXPECT_TRUE(
        CapturedLog::instance().contains("bridge_is_full: Applying back pressure in Ingress Direction"));
    EXPECT_FALSE(bridge_is_full(KELO_PQ_EGRESS, 4, &flowInfo_)) << "egress is never full";

    // Refusals are logged and the units are not leaked.
    EXPECT_EQ(-1, bridge_enqueue(KELO_PQ_EGRESS, 4, &flowInfo_, unitWith({'e'}), 1));
    EXPECT_TRUE(CapturedLog::instance().contains("bridge_enqueue: failed to enqueue, flowid :4"));
    keloApu_t* chain = unitWith({'x'});
    // Two linked units, so the refusal has to release the whole chain and not just its head.
    chain->queueNext = unitWith({'y'});
    // Type 2 is neither ingress nor egress.
    EXPECT_EQ(-1, bridge_enqueue(2, 4, &flowInfo_, chain, 0));
    EXPECT_TRUE(CapturedLog::instance().contains("bridge_enqueue: Unknown queue type."));
    destroyQueue(0, g_ingress); // frees the 300 packets
    // Cleared so that the target callback does not hand out the destroyed queue. With no queue,
    // the fullness check logs the failure and answers not full, while an enqueue is refused.
    g_ingress = nullptr;
    EXPECT_FALSE(bridge_is_full(KELO_PQ_INGRESS, 4, &flowInfo_));
    EXPECT_TRUE(CapturedLog::instance().contains("bridge_is_full: failed to get queue size, flowid :4"));
    EXPECT_EQ(-1, bridge_enqueue(KELO_PQ_INGRESS, 4, &flowInfo_, unitWith({'z'}), 0)) << "no socket queue";
}

} // namespace
