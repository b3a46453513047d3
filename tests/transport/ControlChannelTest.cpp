// The control channel over an in-memory wire: two flows of one library
// whose egress units are handed, as bytes, to the other flow's ingress, with
// a seeded drop and reorder hook and a hand-driven clock for the channel's
// timers.
#include "LibraryTestSupport.h"

#include "BufferNpu.h"
#include "ControlChannel.h"
#include "ControlProtocol.h"
#include "Core.h"
#include "IpqBaseHeader.h"
#include "Timer.h"
#include "TimerSource.h"
#include "Dtree.h"
#include "DtreeKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace KeloTest;
using Bytes = std::vector<uint8_t>;

// A timer source the test drives.
struct ChannelFakeClock
{
    // Nanoseconds, given that advance() adds kSecond for each second; it moves only when a test
    // moves it.
    uint64_t now = 0;
    // One-shot: cleared before the sink is called and set again only when the code under test arms
    // the source anew.
    bool armed = false;
    uint64_t start = 0;
    // Absolute time, start plus interval, so it can be compared with now directly.
    uint64_t deadline = 0;
    keloTimerSink_t sink = nullptr;
};
// Global because the source table holds plain functions: its lambdas capture nothing and can reach
// the clock only this way. SetUp resets it, so no test inherits an armed deadline.
ChannelFakeClock g_channelClock;

// The entries are positional and must follow the member order of keloTimerSourceApi_t. Nothing
// here fires by itself: arming only records the deadline, and advance() later calls the sink.
const keloTimerSourceApi_t kFakeSource = {
    [] { return g_channelClock.now; },
    [](keloTimerSink_t sink) {
        g_channelClock.sink = sink;
        return 0;
    },
    [] { g_channelClock.armed = false; },
    [](uint64_t start, uint64_t interval) {
        // One deadline is held at a time, so arming again replaces the earlier one. The start is
        // kept because the sink gets it back as its first argument.
        g_channelClock.start = start;
        g_channelClock.deadline = start + interval;
        g_channelClock.armed = true;
    },
    [] {},
};

const uint64_t kSecond = 1000000000ull;

// Returns a copy, so the caller may free the unit straight afterwards; the unit itself is not
// freed here. A missing or zero-length payload gives an empty vector.
Bytes channelPayloadOf(keloApu_t* unit)
{
    int32_t length = 0;
    uint8_t* payload = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
    return payload != nullptr && length > 0 ? Bytes(payload, payload + length) : Bytes{};
}

keloApu_t* dataUnit(const Bytes& bytes)
{
    keloApu_t* unit = apuAlloc(0);
    if (unit == nullptr || !apuInsertLayer(unit, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD) ||
        !apuInsertPayload(unit, KELO_NPU_LAYER_PAYLOAD, 0, static_cast<uint32_t>(bytes.size()))) {
        // A failed step returns the unit as it stands, possibly null, without reporting; the
        // failure then shows in the caller's checks on the send.
        return unit;
    }
    int32_t length = 0;
    // The preceding insert made room for exactly bytes.size() bytes, which is what bounds this
    // copy; the length written back is not used.
    std::copy(bytes.begin(), bytes.end(), apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length));
    return unit;
}

// What crossed the wire, in order.
struct ChannelDatagram
{
    // Flow that sent it; deliver() derives the receiver from it through peerOf().
    int32_t from;
    Bytes bytes;
};

// Per-unit header bytes the registered features report to the payload
// overhead query: keloep 21, blockfec 15, pbenc 6, netmon 10.
int32_t featureOverhead()
{
    // Indexed by feature id, hence the unused zero at the front. With all four features registered
    // the sum is 21 + 15 + 6 + 10 = 52; one that is unregistered, or has no overhead query, adds
    // nothing.
    const int32_t perFeature[] = {0, 21, 15, 6, 10};
    int32_t sum = 0;
    for (uint32_t id = 1; id <= 4; ++id) {
        if (kelo_pipelineDescriptor(id) != nullptr && kelo_pipelineDescriptor(id)->payloadOverhead != nullptr) {
            sum += perFeature[id];
        }
    }
    return sum;
}

// Joins flows a_ and b_ by a wire made of the recorded egress queue. connectFlow, disconnectFlow
// and timer expiries leave units in that queue, deliver() carries them across until both ends are
// quiet, and advance() alternates timer expiries with deliveries. Tests steer the wire through
// drop_ and reorder_ and judge the result by channel state, client events and sent_.
class ControlChannelTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The timer is taken down and started again on the fake source. The clock is reset in
        // between, not afterwards, so that a sink registered during initialization is kept. The
        // flows are created last, so their timers run on the fake clock.
        kelo_timerUninitialize();
        g_channelClock = ChannelFakeClock{};
        ASSERT_EQ(KELO_OK, kelo_timerInitialize(&kFakeSource));
        for (uint32_t category : {6u, 7u, 8u, 9u}) {
            kelo_logDefineCategory(category, nullptr, KELO_LOG_VERBOSE, 1, 1);
        }
        a_ = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
        b_ = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
        ASSERT_GE(a_, 0);
        ASSERT_GE(b_, 0);
    }
    void TearDown() override
    {
        coreDeleteFlow(a_);
        coreDeleteFlow(b_);
        // Must follow the deletions: deleting an established flow emits a datagram for its peer,
        // which would otherwise stay queued.
        RecordingQueues::instance().reset();
        LibraryFixture::TearDown();
    }
    // Both flows made anew, nothing left on the wire.
    void freshFlows()
    {
        // Only flows and queues are renewed. The clock, drop_, sent_ and the recorded client
        // events keep their contents, so a test that needs them clean resets them itself.
        coreDeleteFlow(a_);
        coreDeleteFlow(b_);
        RecordingQueues::instance().reset();
        a_ = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
        b_ = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
    }
    // Meant for the two fixture flows only: any id other than a_ maps to a_, so a third flow's
    // traffic has to be handled by hand.
    int32_t peerOf(int32_t flowId) const { return flowId == a_ ? b_ : a_; }

    // Moves every emitted datagram to the other flow until none is left;
    // drop(datagram) may refuse one.
    void deliver()
    {
        // Each round carries one batch, and the answers it provokes form the next. A plain
        // handshake takes three rounds, HELLO, REPLY and REPLY_ACK, and the fourth finds the queue
        // empty. The limit turns two ends that answer each other forever into a failure instead of
        // a hang.
        for (int round = 0; round < 50; ++round) {
            auto batch = RecordingQueues::instance().takeWithFlows(KELO_DIR_EGRESS);
            if (batch.empty()) {
                return;
            }
            // Shuffles within one batch only, so datagrams change places only if they were queued
            // together; a REPLY cannot overtake the HELLO that caused it.
            if (reorder_) {
                std::shuffle(batch.begin(), batch.end(), random_);
            }
            for (auto& item : batch) {
                ChannelDatagram datagram{item.first, channelPayloadOf(item.second)};
                apuFree(item.second);
                // Recorded before the drop decision, so sent_ and handshakesFrom() count what was
                // emitted, lost datagrams included. The retry-limit tests depend on this.
                sent_.push_back(datagram);
                if (drop_ && drop_(datagram)) {
                    continue;
                }
                inject(peerOf(datagram.from), datagram.bytes);
            }
        }
        FAIL() << "the flows did not settle";
    }
    void inject(int32_t flowId, const Bytes& bytes)
    {
        // data() of an empty vector may be null, so an empty datagram is passed as a valid pointer
        // with length zero.
        static const uint8_t none = 0;
        keloApu_t* unit = apuFromNative(bytes.empty() ? &none : bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(nullptr, unit);
        // The unit is handed over and not freed here. KELO_OK is expected for garbage as well: a
        // refused datagram shows in state, counters or the log, not in the return code.
        EXPECT_EQ(KELO_OK, coreProcessIngressAPU(flowId, false, unit));
    }
    // Advances the clock one second at a time, delivering after each step.
    void advance(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            g_channelClock.now += kSecond;
            // Runs what is due at this second, including a timer that the sink arms again with a
            // deadline already reached. The guard ends the loop after 100 expiries if that never
            // stops.
            for (int guard = 0; guard < 100 && g_channelClock.armed && g_channelClock.deadline <= g_channelClock.now; ++guard) {
                // Disarmed before the call, because the sink may arm the source again; clearing
                // the flag afterwards would lose that new deadline.
                g_channelClock.armed = false;
                g_channelClock.sink(g_channelClock.start, g_channelClock.deadline, g_channelClock.now);
            }
            // Delivering within each second lets an answer arrive before the next second's
            // timeouts, so retransmissions are counted as on a wire without delay.
            deliver();
        }
    }
    int32_t state(int32_t flowId)
    {
        keloFlowContext_t* flow = lockFlow(flowId);
        // -1 stands for a flow that could not be locked, which keeps it apart from the channel
        // states the tests compare with.
        const int32_t s = flow != nullptr ? kelo_controlChannelState(flow) : -1;
        if (flow != nullptr) {
            unlockFlow(flow);
        }
        return s;
    }
    keloControlChannel_t* channel(int32_t flowId)
    {
        // The lock covers only the lookup, not the use of the result. Fetch the pointer again
        // after flows are recreated rather than keeping it; it is null when the flow cannot be
        // locked.
        keloFlowContext_t* flow = lockFlow(flowId);
        keloControlChannel_t* c = flow != nullptr ? kelo_controlChannelOf(flow) : nullptr;
        if (flow != nullptr) {
            unlockFlow(flow);
        }
        return c;
    }
    std::vector<ClientEvent> eventsOf(int32_t flowId)
    {
        std::vector<ClientEvent> out;
        for (const ClientEvent& e : ClientEvents::instance().events()) {
            // UNESTABLISHED events are left out, so tests can expect exactly one event for a
            // completed or failed handshake.
            if (e.flowId == flowId && e.event != KELO_EVENT_UNESTABLISHED) {
                out.push_back(e);
            }
        }
        return out;
    }
    size_t handshakesFrom(int32_t flowId, uint32_t kind)
    {
        size_t n = 0;
        for (const ChannelDatagram& d : sent_) {
            keloIpqBaseHeaderFields_t fields{};
            // The size test comes first because the later terms index into the bytes. Byte 3 holds
            // the kind in its top three bits and 0x12 in the low five: 0x32, for example, is kind
            // 1.
            if (d.from == flowId && d.bytes.size() >= KELO_IPQ_BASE_HEADER_SIZE && d.bytes[0] == 0xCD &&
                (d.bytes[3] >> 5) == kind && (d.bytes[3] & 0x1F) == 0x12) {
                ++n;
            }
            (void)fields;
        }
        return n;
    }
    void establish()
    {
        ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
        deliver();
        ASSERT_EQ(KELO_CC_ESTABLISHED, state(a_));
        ASSERT_EQ(KELO_CC_ESTABLISHED, state(b_));
        // The handshake's own events and datagrams are forgotten, so the checks that follow see
        // only what happens afterwards. drop_ must let the handshake through when this is called.
        ClientEvents::instance().clear();
        sent_.clear();
    }
    Bytes sendData(int32_t from, const Bytes& payload)
    {
        // The datagram is taken straight from the queue and returned, bypassing drop_ and sent_;
        // the test decides whether to alter it, inject it or keep it. The egress queue must be
        // empty beforehand, or the count of one fails.
        EXPECT_EQ(KELO_OK, coreProcessEgressAPU(from, false, dataUnit(payload)));
        auto batch = RecordingQueues::instance().takeWithFlows(KELO_DIR_EGRESS);
        if (batch.size() != 1) {
            ADD_FAILURE() << "expected one datagram, got " << batch.size();
            for (auto& item : batch) {
                apuFree(item.second);
            }
            return {};
        }
        Bytes bytes = channelPayloadOf(batch[0].second);
        apuFree(batch[0].second);
        return bytes;
    }
    std::vector<Bytes> received()
    {
        std::vector<Bytes> out;
        // Drains the queue: a second call returns only what arrived since the first.
        for (keloApu_t* unit : RecordingQueues::instance().take(KELO_DIR_INGRESS)) {
            out.push_back(channelPayloadOf(unit));
            apuFree(unit);
        }
        return out;
    }

    int32_t a_ = -1;
    int32_t b_ = -1;
    std::vector<ChannelDatagram> sent_;
    // Returns true to lose a datagram; while empty, nothing is lost.
    std::function<bool(const ChannelDatagram&)> drop_;
    bool reorder_ = false;
    // Fixed seed, so a shuffled order repeats from run to run.
    std::mt19937 random_{16};
};

TEST_F(ControlChannelTest, ThreeWayHandshakeEstablishesBothEnds)
{
    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    EXPECT_EQ(KELO_CC_HANDSHAKE_WAIT_FOR_REPLY, state(a_));
    deliver();
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(a_));
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(b_));
    EXPECT_EQ(1u, handshakesFrom(a_, KELO_HANDSHAKE_HELLO));
    EXPECT_EQ(1u, handshakesFrom(b_, KELO_HANDSHAKE_REPLY));
    EXPECT_EQ(1u, handshakesFrom(a_, KELO_HANDSHAKE_REPLY_ACK));
    for (int32_t flow : {a_, b_}) {
        const auto events = eventsOf(flow);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(uint32_t{KELO_EVENT_ESTABLISHED}, events[0].event);
        // The event reports the room left for client data: the maximum payload less the channel
        // trailer and the header bytes of the registered features.
        EXPECT_EQ(KELO_NPU_MAX_PAYLOAD - KELO_CC_TRAILER_SIZE - featureOverhead(), events[0].second);
    }
    // The secrets crossed: each end knows the other's.
    EXPECT_EQ(channel(a_)->localSecret, channel(b_)->peerSecret);
    EXPECT_EQ(channel(b_)->localSecret, channel(a_)->peerSecret);

    // connectFlow on an established flow fires nothing.
    sent_.clear();
    EXPECT_EQ(KELO_OK, connectFlow(a_, 0));
    deliver();
    EXPECT_TRUE(sent_.empty());

    // Data passes both ways, and the service reports keep both ends up.
    const Bytes hello{'d', 'a', 't', 'a'};
    inject(b_, sendData(a_, hello));
    EXPECT_EQ((std::vector<Bytes>{hello}), received());
    advance(3);
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(a_));
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(b_));
    EXPECT_TRUE(received().empty()) << "service reports do not reach the client";
}

TEST_F(ControlChannelTest, SimultaneousOpenEstablishes)
{
    // Both HELLOs are queued before anything is delivered, so each end receives one while already
    // waiting for a REPLY.
    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    ASSERT_EQ(KELO_OK, connectFlow(b_, 0));
    deliver();
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(a_));
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(b_));
}

TEST_F(ControlChannelTest, LostReplyAckIsCoveredByTheFirstData)
{
    drop_ = [this](const ChannelDatagram& d) {
        return d.from == a_ && d.bytes.size() >= 4 && d.bytes[0] == 0xCD && (d.bytes[3] >> 5) == KELO_HANDSHAKE_REPLY_ACK;
    };
    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    deliver();
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(a_));
    EXPECT_EQ(KELO_CC_HANDSHAKE_WAIT_FOR_ACK, state(b_));
    const Bytes payload{1, 2, 3};
    // sendData() does not pass through drop_, so the data arrives although the REPLY_ACK was lost.
    // It has to both complete the handshake at b_ and reach the client.
    inject(b_, sendData(a_, payload));
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(b_));
    EXPECT_EQ((std::vector<Bytes>{payload}), received());
}

TEST_F(ControlChannelTest, LostReplyIsRetransmittedOnTheTimer)
{
    int replies = 0;
    drop_ = [&](const ChannelDatagram& d) {
        // The counter is stepped only for datagrams that match as REPLYs, so exactly the first is
        // lost and its repetition passes. It is captured by reference, so drop_ must not run once
        // the test body has ended.
        return d.from == b_ && d.bytes.size() >= 4 && (d.bytes[3] >> 5) == KELO_HANDSHAKE_REPLY && replies++ == 0;
    };
    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    deliver();
    EXPECT_EQ(KELO_CC_HANDSHAKE_WAIT_FOR_REPLY, state(a_));
    advance(1);
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(a_));
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(b_));
}

TEST_F(ControlChannelTest, HandshakeLimitWithoutPeer)
{
    struct Case
    {
        uint32_t retries;
        size_t hellos;
    } cases[] = {{0, 10}, {3, 4}};
    // Every HELLO is lost but still recorded in sent_, which is where they are counted.
    drop_ = [](const ChannelDatagram&) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retries);
        sent_.clear();
        ClientEvents::instance().clear();
        ASSERT_EQ(KELO_OK, connectFlow(a_, c.retries));
        // connectFlow queues the first HELLO and each second adds one. With retries 3 that is 1 +
        // 3 = 4 after three seconds; retries 0 is expected to give ten in all, not one.
        advance(static_cast<int>(c.hellos) - 1);
        EXPECT_EQ(c.hellos, handshakesFrom(a_, KELO_HANDSHAKE_HELLO));
        EXPECT_EQ(KELO_CC_HANDSHAKE_WAIT_FOR_REPLY, state(a_));
        EXPECT_TRUE(eventsOf(a_).empty());
        // One more second sends nothing: it only lets the wait for the last HELLO run out, and
        // that ends the attempt.
        advance(1);
        EXPECT_EQ(c.hellos, handshakesFrom(a_, KELO_HANDSHAKE_HELLO));
        EXPECT_EQ(KELO_CC_UNESTABLISHED, state(a_));
        const auto events = eventsOf(a_);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(uint32_t{KELO_EVENT_HANDSHAKE_FAILED}, events[0].event);
        // The same value, 2, is expected wherever a retry limit ends the exchange; a failed
        // negotiation gives 3.
        EXPECT_EQ(2, events[0].first);
    }
}

TEST_F(ControlChannelTest, AnsweringEndSendsThreeRepliesAtMost)
{
    // A HELLO whose sender never answers (a forged source): the answering
    // end gives up after three REPLYs.
    drop_ = [this](const ChannelDatagram& d) { return d.from == b_; };
    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    deliver();
    // From here a_'s repeated HELLOs are lost too, so b_ is left with the single HELLO it has
    // already answered.
    drop_ = [](const ChannelDatagram&) { return true; };
    EXPECT_EQ(KELO_CC_HANDSHAKE_WAIT_FOR_ACK, state(b_));
    advance(5);
    EXPECT_EQ(3u, handshakesFrom(b_, KELO_HANDSHAKE_REPLY));
    EXPECT_EQ(KELO_CC_UNESTABLISHED, state(b_));
    const auto events = eventsOf(b_);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(uint32_t{KELO_EVENT_HANDSHAKE_FAILED}, events.back().event);
    EXPECT_EQ(2, events.back().first);
}

TEST_F(ControlChannelTest, FailedNegotiationSendsNoReplyAck)
{
    // A lacks netmon (and the optional test features), which B requires.
    coreDeleteFlow(a_);
    keloDtreeHandle_t handle;
    ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle, KELO_DTREE_FCFG, KELO_DTREE_MODE_SET));
    uint8_t masks[KELO_PIPELINE_FEATURES_SIZE] = {};
    // Bits are numbered by feature id: 2 + 4 + 8 = 14 selects ids 1 to 3 and leaves out id 4,
    // netmon.
    masks[0] = (1u << 1) | (1u << 2) | (1u << 3);
    keloDtreeValue_t value{0, masks, sizeof masks};
    ASSERT_EQ(KELO_OK, tkeyAddSetValue(&handle.root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &value));
    a_ = coreCreateFlow(&handle, nullptr, ClientEvents::callback);
    // Cleared ahead of the assertion, so the handle is released even if the flow could not be
    // created.
    dtreeHandleClear(&handle);
    ASSERT_GE(a_, 0);

    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    deliver();
    EXPECT_EQ(KELO_CC_UNESTABLISHED, state(a_));
    EXPECT_EQ(KELO_CC_UNESTABLISHED, state(b_));
    EXPECT_EQ(0u, handshakesFrom(a_, KELO_HANDSHAKE_REPLY_ACK));
    EXPECT_TRUE(CapturedLog::instance().contains("remote/local req'd feature mismatch"));
    for (int32_t flow : {a_, b_}) {
        const auto events = eventsOf(flow);
        ASSERT_EQ(1u, events.size()) << flow;
        EXPECT_EQ(uint32_t{KELO_EVENT_HANDSHAKE_FAILED}, events[0].event);
        EXPECT_EQ(3, events[0].first);
    }
}

TEST_F(ControlChannelTest, OrderlyDisconnects)
{
    struct Case
    {
        const char* name;
        bool crossing;
    } cases[] = {{"local", false}, {"crossing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.crossing) {
            // The first case leaves both flows terminated, so the second needs new ones before it
            // can establish.
            freshFlows();
        }
        establish();
        ASSERT_EQ(KELO_OK, disconnectFlow(a_, 0));
        if (c.crossing) {
            // Closing b_ before any delivery puts both closing messages on the wire together, so
            // that they cross.
            ASSERT_EQ(KELO_OK, disconnectFlow(b_, 0));
        }
        deliver();
        EXPECT_EQ(KELO_CC_TERMINATED, state(a_));
        EXPECT_EQ(KELO_CC_TERMINATED, state(b_));
        for (int32_t flow : {a_, b_}) {
            const auto events = eventsOf(flow);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(uint32_t{KELO_EVENT_DISCONNECTING}, events.front().event);
            EXPECT_EQ(uint32_t{KELO_EVENT_TERMINATED}, events.back().event);
            EXPECT_EQ(0, events.back().first);
        }
    }
    EXPECT_EQ(KELO_OK, disconnectFlow(a_, 0)); // terminated: refused by the table, nothing sent
}

TEST_F(ControlChannelTest, TwoLostFinsTerminateWithTheLimit)
{
    establish();
    drop_ = [](const ChannelDatagram&) { return true; };
    ASSERT_EQ(KELO_OK, disconnectFlow(a_, 0));
    deliver();
    EXPECT_EQ(KELO_CC_DISCONNECT_FIN_WAIT_1, state(a_));
    // The first second repeats the lost FIN and the next finds the limit reached, so two FINs are
    // sent in all.
    advance(2);
    EXPECT_EQ(KELO_CC_TERMINATED, state(a_));
    const auto events = eventsOf(a_);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(uint32_t{KELO_EVENT_TERMINATED}, events.back().event);
    EXPECT_EQ(2, events.back().first);
    size_t fins = 0;
    for (const ChannelDatagram& d : sent_) {
        // Adds one for each datagram from a_. Since establish() emptied sent_, only traffic from
        // the disconnect is counted.
        fins += d.from == a_;
    }
    EXPECT_EQ(2u, fins);
}

TEST_F(ControlChannelTest, WrongSecretDataIsDroppedAndCountedWithoutClosing)
{
    // Flows with an empty chain: the reliable endpoint would hold the genuine
    // unit until the dropped one is sent again.
    coreDeleteFlow(a_);
    coreDeleteFlow(b_);
    // Comes after the old flows are deleted and before the new ones are made, so that the new
    // flows get the empty chain.
    unregisterPipelineFeature();
    a_ = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
    b_ = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
    establish();
    Bytes forged = sendData(a_, {'x', 'y'});
    ASSERT_GE(forged.size(), 6u);
    // XOR with a nonzero value changes the byte whatever it held, so the check cannot match by
    // chance.
    forged.back() ^= 0x5A; // the keyed low byte of the check
    inject(b_, forged);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(b_));
    EXPECT_EQ(1u, channel(b_)->secretMismatches);
    // Carries across anything b_ may have queued in response; a FIN would then show up in sent_.
    deliver();
    EXPECT_TRUE(sent_.empty()) << "no FIN";
    // The genuine unit still passes.
    inject(b_, sendData(a_, {'o', 'k'}));
    EXPECT_EQ((std::vector<Bytes>{{'o', 'k'}}), received());
}

TEST_F(ControlChannelTest, DataAtAnUnestablishedFlowIsAnsweredWithAReset)
{
    establish();
    const Bytes data = sendData(a_, {'z'});
    // A third flow that never connected gets the datagram.
    const int32_t c = coreCreateFlow(nullptr, nullptr, ClientEvents::callback);
    ASSERT_GE(c, 0);
    inject(c, data);
    EXPECT_TRUE(received().empty());
    // Taken by hand because deliver() would route c's answer to a_, the fallback of peerOf().
    auto batch = RecordingQueues::instance().takeWithFlows(KELO_DIR_EGRESS);
    ASSERT_EQ(1u, batch.size());
    EXPECT_EQ(c, batch[0].first);
    apuFree(batch[0].second);
    EXPECT_TRUE(CapturedLog::instance().contains("CC starting reset because of bad packet in ccstate_UNESTABLISHED"));
    // TearDown knows only a_ and b_, so the extra flow is deleted here.
    EXPECT_TRUE(coreDeleteFlow(c));
}

TEST_F(ControlChannelTest, DeletingAnEstablishedFlowResetsThePeer)
{
    establish();
    coreDeleteFlow(a_);
    auto batch = RecordingQueues::instance().takeWithFlows(KELO_DIR_EGRESS);
    ASSERT_EQ(1u, batch.size());
    // The sender no longer exists, yet its last datagram must still be accepted and end the peer.
    inject(b_, channelPayloadOf(batch[0].second));
    apuFree(batch[0].second);
    EXPECT_EQ(KELO_CC_TERMINATED, state(b_));
    // Gives TearDown a flow of its own to delete in place of the id already released.
    a_ = coreCreateFlow(nullptr, nullptr, nullptr);
}

TEST_F(ControlChannelTest, UnauthenticatedInputsInEveryState)
{
    // Garbage of several shapes, sent to a flow in each reachable state:
    // nothing crashes, nothing reaches the client, the state holds.
    const std::vector<Bytes> garbage = {
        {},
        {0x00},
        Bytes(5, 0xFF),
        Bytes(24, 0x00),
        {0xCD, 0x52, 0xD7, 0x12, 0xA7, 0x43, 0x06, 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 1, 2, 3, 4, 9, 9, 9, 9},
        Bytes(200, 0xAB),
    };
    // Handshake messages with a sound header (a REPLY keyed for the flow)
    // whose body names a schema nobody speaks, so that they fail to parse.
    auto unparseable = [&](int32_t flow, uint32_t kind) {
        Bytes bytes(KELO_IPQ_BASE_HEADER_SIZE);
        const keloControlChannel_t* target = channel(flow);
        // A HELLO carries zero because its sender cannot know the receiver's secret yet. Other
        // kinds carry the target's own secret, so the message gets past that check and fails on
        // its body instead.
        kelo_ipqBaseHeaderWrite(bytes.data(), kind, KELO_IPQ_FLAG_TLV, 0x0BADF00Du,
                                kind == KELO_HANDSHAKE_HELLO || target == nullptr ? 0u : target->localSecret);
        bytes.insert(bytes.end(), {1, 1, 3, 2, 1, 3});
        return bytes;
    };
    auto schemaOf = [&](int32_t flowId) {
        keloFlowContext_t* flow = lockFlow(flowId);
        const void* schema = flow->schemaProvider;
        unlockFlow(flow);
        return schema;
    };
    // repliesRead: the state reads a REPLY (an established end answers one
    // unread: its own REPLY_ACK may have been lost).
    auto hammer = [&](int32_t flow, bool repliesRead) {
        const int32_t before = state(flow);
        // Starts the log afresh, so the messages checked after a call of hammer come from that
        // call alone.
        CapturedLog::instance().clear();
        for (const Bytes& bytes : garbage) {
            inject(flow, bytes);
        }
        // The flow has its channel now.
        ASSERT_NE(nullptr, channel(flow));
        // The peer secret and schema are noted before the unparseable handshakes, since a message
        // refused halfway must leave neither changed.
        const uint32_t peerSecret = channel(flow)->peerSecret;
        const void* schema = schemaOf(flow);
        inject(flow, unparseable(flow, KELO_HANDSHAKE_HELLO));
        if (repliesRead) {
            inject(flow, unparseable(flow, KELO_HANDSHAKE_REPLY));
        }
        EXPECT_EQ(before, state(flow)) << kelo_controlChannelStateName(before);
        EXPECT_TRUE(received().empty());
        EXPECT_EQ(peerSecret, channel(flow)->peerSecret) << kelo_controlChannelStateName(before);
        EXPECT_EQ(schema, schemaOf(flow)) << kelo_controlChannelStateName(before);
        // Nothing is answered with a handshake message.
        for (auto& item : RecordingQueues::instance().takeWithFlows(KELO_DIR_EGRESS)) {
            const Bytes bytes = channelPayloadOf(item.second);
            apuFree(item.second);
            const bool handshake = bytes.size() >= KELO_IPQ_BASE_HEADER_SIZE && bytes[0] == 0xCD &&
                                   bytes[1] == 0x52 && bytes[2] == 0xD7 && (bytes[3] & 0x1F) == 0x12;
            EXPECT_FALSE(handshake) << kelo_controlChannelStateName(before) << " answered with kind "
                                    << (bytes[3] >> 5);
        }
    };
    hammer(b_, true); // UNESTABLISHED
    EXPECT_TRUE(CapturedLog::instance().contains("cannot agree on schema")) << "the HELLO is read and refused";
    // With everything lost, a_ gets no REPLY and stays in the waiting state while it is hammered.
    drop_ = [](const ChannelDatagram&) { return true; };
    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    deliver();
    hammer(a_, true); // HANDSHAKE_WAIT_FOR_REPLY
    EXPECT_EQ(2u, CapturedLog::instance().count("Failed parseHandshakeApu")) << "the HELLO and REPLY are refused";
    // The wire has to work again for establish(), and the flows are renewed because a_ is still in
    // the middle of a handshake.
    drop_ = nullptr;
    freshFlows();
    establish();
    hammer(a_, false); // ESTABLISHED
    drop_ = [](const ChannelDatagram&) { return true; };
    ASSERT_EQ(KELO_OK, disconnectFlow(a_, 0));
    // Moves the FIN out of the egress queue first, so hammer examines only what its own input
    // provokes.
    deliver();
    hammer(a_, true); // DISCONNECT_FIN_WAIT_1
}

TEST_F(ControlChannelTest, ReorderedHandshakeStillEstablishes)
{
    reorder_ = true;
    ASSERT_EQ(KELO_OK, connectFlow(a_, 0));
    ASSERT_EQ(KELO_OK, connectFlow(b_, 0));
    deliver();
    // Gives the retransmission timers three seconds to make up for a message that arrived too
    // early to be used.
    advance(3);
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(a_));
    EXPECT_EQ(KELO_CC_ESTABLISHED, state(b_));
}

TEST_F(ControlChannelTest, ServiceMessageIsNotImplemented)
{
    establish();
    keloFlowContext_t* flow = lockFlow(a_);
    ASSERT_NE(nullptr, flow);
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow));
    // The event is fired with the flow locked and a context prepared for egress. It is expected to
    // leave the channel established, with the log message as its visible effect.
    EXPECT_EQ(KELO_CC_ESTABLISHED, kelo_controlChannelFire(&context, KELO_CC_TX_SERVICE_MESSAGE, nullptr));
    unlockFlow(flow);
    EXPECT_TRUE(CapturedLog::instance().contains("generateServiceMessage NOT IMPLEMENTED!"));
}

} // namespace
