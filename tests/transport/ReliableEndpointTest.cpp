// The reliable endpoint between two flows over an in-memory link:
// segmentation, acknowledgments and SACK, retransmission on duplicate
// acknowledgments and time-out, the advertised window, refusal of
// out-of-window segments and of acknowledgments beyond what was sent, and a
// seeded transfer under loss, reordering and duplication.
#include "EndpointTestSupport.h"

#include "FeatureAttributes.h"
#include "ReliableEndpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using namespace KeloTest;

class ReliableEndpointTest : public FeaturePairFixture
{
protected:
    void SetUp() override
    {
        FeaturePairFixture::SetUp();
        makeFlows({{1, &kelo_keloepFeature}}, {"keloep"}, {5});
        kelo_logDefineCategory(KELO_LOGCAT_KELOEP, "KELOEP", KELO_LOG_VERBOSE, 1, 1);
    }
    keloKeloepContext_t* ep(int32_t flowId) { return static_cast<keloKeloepContext_t*>(featureOf(flowId, 1)); }
    void fireTimer(int32_t flowId, uint32_t which) { fire(flowId, 1, ep(flowId)->timers[which]); }
    static Bytes pattern(size_t size, uint32_t seed)
    {
        Bytes bytes(size);
        std::mt19937 random(seed);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        return bytes;
    }
    // A datagram as the peer would send it: keloep sub-header and a payload.
    Bytes datagram(uint32_t sequence, uint32_t acknowledgment, uint16_t window, const Bytes& payload)
    {
        keloFlowContext_t* flow = lockFlow(b_);
        keloCallContext_t context;
        prepareContext(&context, KELO_DIR_EGRESS, flow);
        keloApu_t* unit = nullptr;
        if (payload.empty()) {
            unit = apuAlloc(0);
            apuInsertLayer(unit, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD);
        } else {
            unit = apuFromNative(payload.data(), static_cast<uint32_t>(payload.size()));
        }
        openIpqHeader(&context, unit);
        auto* header = static_cast<keloKeloepHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_HEADER));
        header->sequence = sequence;
        header->acknowledgment = acknowledgment;
        header->window = window;
        closeIpqHeader(&context, unit);
        Bytes bytes = unitBytes(unit);
        apuFree(unit);
        unlockFlow(flow);
        return bytes;
    }
    // After one delivered segment, opens A's window wide and sends `count`
    // segments of 1000 bytes; answers the datagrams sent.
    std::vector<std::pair<int32_t, Bytes>> sendWindow(int count, uint32_t seed)
    {
        send(a_, pattern(1000, 2));
        deliver();
        takeReceived(b_);
        ep(a_)->cwnd = 100000;
        ep(a_)->cc.cwnd = 100000;
        for (int i = 0; i < count; ++i) {
            send(a_, pattern(1000, seed + static_cast<uint32_t>(i)));
        }
        return takeSent();
    }
    // Delivers until the link is quiet, letting the delayed acknowledgments
    // of both ends go out.
    void settle(const LinkImpairment& impairment = {})
    {
        for (int i = 0; i < 20; ++i) {
            deliver(impairment);
            fireTimer(a_, KELOEP_TIMER_EGRESS_ACK);
            fireTimer(b_, KELOEP_TIMER_EGRESS_ACK);
            if (RecordingQueues::instance().count(KELO_DIR_EGRESS) == 0) {
                return;
            }
        }
    }
    // Sequence numbers and lengths of the data units in sent datagrams.
    static std::vector<std::pair<uint32_t, uint32_t>> segments(const std::vector<std::pair<int32_t, Bytes>>& sent)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& item : sent) {
            // Sub-header 65 sits before the 6-byte trailer: 19 bytes, length, id.
            const Bytes& b = item.second;
            const size_t base = b.size() - 6 - 21;
            const uint32_t sequence = (b[base] << 24) | (b[base + 1] << 16) | (b[base + 2] << 8) | b[base + 3];
            out.emplace_back(sequence, static_cast<uint32_t>(base));
        }
        return out;
    }
};

TEST_F(ReliableEndpointTest, SegmentsAreCutAtTheMssAndArriveInOrder)
{
    const Bytes data = pattern(4000, 1);
    send(a_, data);
    // One segment fits the initial window of one MSS; the EBM keeps all three.
    auto sent = takeSent();
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 1500}}), segments(sent));
    std::vector<std::pair<uint32_t, uint32_t>> ebm;
    for (keloQbmNode_t* n = ep(a_)->ebm.first; n != nullptr; n = n->next) {
        ebm.emplace_back(n->sequence, n->length);
    }
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 1500}, {1500, 1500}, {3000, 1000}}), ebm);
    EXPECT_EQ(4000u, ep(a_)->nextSequence);

    receive(b_, sent[0].second);
    // The first segment goes up; B acknowledges it at once.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 1500), takeReceived(b_));
    settle();
    EXPECT_EQ(Bytes(data.begin() + 1500, data.end()), takeReceived(b_));
    EXPECT_EQ(4000u, ep(a_)->highestAck);
    EXPECT_EQ(0u, ep(a_)->ebmBytes);
    EXPECT_EQ(4000u, ep(b_)->releasePoint);
}

TEST_F(ReliableEndpointTest, OutOfOrderSegmentGetsAnImmediateSack)
{
    // Open the window with a first exchange.
    send(a_, pattern(1000, 2));
    settle();
    takeReceived(b_);
    // Three segments in flight; the first is lost.
    send(a_, pattern(1400, 3));
    send(a_, pattern(1400, 4));
    send(a_, pattern(1400, 5));
    auto sent = takeSent();
    ASSERT_EQ(3u, sent.size());
    receive(b_, sent[1].second);
    auto acks = takeSent();
    ASSERT_EQ(1u, acks.size());
    // The pure acknowledgment carries one SACK block over the held segment.
    const Bytes& ack = acks[0].second;
    ASSERT_EQ(6u + 21u, ack.size());
    EXPECT_EQ(1, ack[10]);
    const uint32_t left = (ack[11] << 24) | (ack[12] << 16) | (ack[13] << 8) | ack[14];
    const uint32_t right = (ack[15] << 24) | (ack[16] << 16) | (ack[17] << 8) | ack[18];
    EXPECT_EQ(2400u, left);
    EXPECT_EQ(3800u, right);
    // The next contiguous one extends the block.
    receive(b_, sent[2].second);
    acks = takeSent();
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(5200u, static_cast<uint32_t>((acks[0].second[15] << 24) | (acks[0].second[16] << 16) |
                                           (acks[0].second[17] << 8) | acks[0].second[18]));
    EXPECT_TRUE(takeReceived(b_).empty());
    // The lost one arrives: all three go up.
    receive(b_, sent[0].second);
    EXPECT_EQ(4200u, takeReceived(b_).size());
}

TEST_F(ReliableEndpointTest, ThreeDuplicateAcknowledgmentsRetransmitTheHole)
{
    auto sent = sendWindow(6, 10);
    ASSERT_EQ(6u, sent.size());
    // The first is lost; the other five draw duplicate acknowledgments with SACK.
    for (size_t i = 1; i < sent.size(); ++i) {
        receive(b_, sent[i].second);
    }
    for (auto& ack : takeSent()) {
        receive(a_, ack.second);
    }
    EXPECT_GE(ep(a_)->dupCount, 3u);
    EXPECT_NE(0, ep(a_)->recoveryState);
    // [lower bound, highest SACKed) is marked; the SACKed segments in it stay.
    EXPECT_TRUE(CapturedLog::instance().contains("fast retx from 1000 to 6000 (1 pkts, 1000 B)"));
    // The retransmission was sent and completes the stream.
    settle();
    EXPECT_EQ(6000u, takeReceived(b_).size());
    EXPECT_EQ(7000u, ep(a_)->highestAck);
}

// Two holes in one window are one loss episode: the window is cut when the
// third duplicate acknowledgment starts the fast retransmission, and not
// again when the duplicates for the second hole follow the partial
// acknowledgment.
TEST_F(ReliableEndpointTest, TwoHolesOfOneWindowCutTheWindowOnce)
{
    auto sent = sendWindow(10, 20);
    ASSERT_EQ(10u, sent.size());
    const auto ackToA = [&] {
        for (auto& item : takeSent()) {
            if (item.first == b_) {
                receive(a_, item.second);
            }
        }
    };
    // Segments 0 and 5 are lost; 1 to 4 draw duplicate acknowledgments.
    for (size_t i = 1; i < 5; ++i) {
        receive(b_, sent[i].second);
    }
    ackToA();
    ASSERT_NE(0, ep(a_)->recoveryState);
    const uint32_t cut = ep(a_)->cwnd;
    EXPECT_LT(cut, 100000u);
    // The retransmitted segment 0 arrives: a partial acknowledgment up to the
    // second hole. Then 6 to 9 arrive and draw duplicates for segment 5.
    std::vector<Bytes> retransmitted;
    for (auto& item : takeSent()) {
        if (item.first == a_) {
            retransmitted.push_back(item.second);
        }
    }
    ASSERT_FALSE(retransmitted.empty());
    receive(b_, retransmitted.front());
    ackToA();
    takeSent(); // what A sends for the second hole is lost as well
    for (size_t i = 6; i < sent.size(); ++i) {
        receive(b_, sent[i].second);
    }
    ackToA();
    EXPECT_GE(ep(a_)->dupCount, 3u);
    EXPECT_GE(ep(a_)->cwnd, cut) << "one episode, one cut";
    settle();
    EXPECT_EQ(10000u, takeReceived(b_).size());
}

TEST_F(ReliableEndpointTest, RtoComputationAndDoubling)
{
    EXPECT_EQ(3000u, kelo_keloepRto(0, 0));
    EXPECT_EQ(1000u, kelo_keloepRto(50000, 1000)); // 60 ms raised to the minimum
    EXPECT_EQ(2000u, kelo_keloepRto(1000000, 250000));
    EXPECT_EQ(10000u, kelo_keloepRto(20000000, 0));

    send(a_, pattern(1000, 2));
    takeSent(); // lost
    keloKeloepContext_t* e = ep(a_);
    ASSERT_TRUE(e->armed[KELOEP_TIMER_EGRESS_RTO]);
    e->rto = 1000;
    std::vector<uint32_t> rtos;
    for (int i = 0; i < 8; ++i) {
        fireTimer(a_, KELOEP_TIMER_EGRESS_RTO);
        rtos.push_back(e->rto);
        auto again = takeSent();
        ASSERT_EQ(1u, again.size()); // the segment goes out again
    }
    EXPECT_EQ((std::vector<uint32_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}), rtos);
    EXPECT_EQ(2, e->recoveryState);
}

TEST_F(ReliableEndpointTest, WindowClosesAtOneMebibyteHeldBack)
{
    // The application side of B does not take units: everything stays in its IBM.
    EXPECT_EQ(0u, ep(b_)->windowToSend);
    receive(b_, datagram(0, 0, 0xFFFF, pattern(1000, 1)));
    // Decided before the segment went up; once it is up, the whole buffer.
    EXPECT_EQ(1023u, ep(b_)->windowToSend);
    fireTimer(b_, KELOEP_TIMER_EGRESS_ACK);
    EXPECT_EQ(0x0400u, ep(b_)->windowToSend);
    RecordingQueues::instance().setFull(KELO_DIR_INGRESS, true);
    uint32_t sequence = 1000;
    while (sequence < 1000 + KELOEP_BUFFER_LIMIT) {
        receive(b_, datagram(sequence, 0, 0xFFFF, pattern(1024, sequence)));
        sequence += 1024;
    }
    EXPECT_EQ(0u, ep(b_)->windowToSend);
    // A segment beyond the window is never buffered.
    const uint32_t bytes = ep(b_)->ibmBytes;
    receive(b_, datagram(1000 + 2 * KELOEP_BUFFER_LIMIT, 0, 0xFFFF, pattern(100, 9)));
    EXPECT_EQ(bytes, ep(b_)->ibmBytes);
    EXPECT_TRUE(CapturedLog::instance().contains("dropping out-of-window pkt"));
    RecordingQueues::instance().setFull(KELO_DIR_INGRESS, false);
    fireTimer(b_, KELOEP_TIMER_INGRESS_ACK);
    EXPECT_EQ(0x0400u, ep(b_)->windowToSend);
}

TEST_F(ReliableEndpointTest, AcknowledgmentBeyondTheNextSequenceFreesNothing)
{
    send(a_, pattern(1000, 2));
    send(a_, pattern(1000, 3));
    takeSent();
    keloKeloepContext_t* e = ep(a_);
    const uint32_t held = e->ebmBytes;
    ASSERT_EQ(2000u, held);
    receive(a_, datagram(0, 50000, 0x0400, {}));
    EXPECT_EQ(held, e->ebmBytes);
    EXPECT_EQ(0u, e->highestAck);
    EXPECT_TRUE(CapturedLog::instance().contains("ignoring ACK a-50000 beyond the next sequence s-2000"));
    // A genuine one frees the first segment.
    receive(a_, datagram(0, 1000, 0x0400, {}));
    EXPECT_EQ(1000u, e->ebmBytes);
}

TEST_F(ReliableEndpointTest, OverlappingSegmentsHandEachByteUpOnce)
{
    // A peer that cuts its stream differently when it sends again: what a
    // segment repeats of bytes already received goes up only once.
    const Bytes stream = pattern(400, 7);
    auto part = [&](uint32_t from, uint32_t to) { return Bytes(stream.begin() + from, stream.begin() + to); };
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> segments;
        bool heldBack; // the application takes nothing until all arrived
    };
    const Case cases[] = {
        {"into bytes already handed up", {{0, 100}, {50, 150}}, false},
        {"into bytes waiting to go up", {{0, 100}, {50, 150}}, true},
        {"out of order into each other, then the gap", {{200, 300}, {250, 400}, {0, 100}, {100, 200}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        RecordingQueues::instance().setFull(KELO_DIR_INGRESS, c.heldBack);
        uint32_t end = 0;
        for (const auto& s : c.segments) {
            receive(b_, datagram(s.first, 0, 0xFFFF, part(s.first, s.second)));
            end = std::max(end, s.second);
        }
        if (c.heldBack) {
            RecordingQueues::instance().setFull(KELO_DIR_INGRESS, false);
            fireTimer(b_, KELOEP_TIMER_INGRESS_ACK);
        }
        EXPECT_EQ(part(0, end), takeReceived(b_));
        EXPECT_EQ(end, ep(b_)->releasePoint);
        EXPECT_EQ(0u, ep(b_)->ibmBytes);
    }
}

TEST_F(ReliableEndpointTest, IngressActivityIsKeptPerFlow)
{
    send(a_, pattern(500, 1));
    settle();
    takeReceived(b_);
    auto activity = [this](int32_t flowId) {
        keloFlowContext_t* flow = lockFlow(flowId);
        keloCallContext_t context;
        prepareContext(&context, KELO_DIR_EGRESS, flow);
        const bool active = pipelineService(&context, KELO_SERVICE_INGRESS_ACTIVITY, 0, nullptr, nullptr) != 1;
        unlockFlow(flow);
        return active;
    };
    EXPECT_TRUE(activity(b_));
    EXPECT_FALSE(activity(b_));
    // A's own value is untouched by B's progress.
    EXPECT_FALSE(activity(a_));
    send(b_, pattern(10, 1));
    settle();
    EXPECT_TRUE(activity(a_));
    EXPECT_EQ(2, numOfkeloepSessions.load());
}

struct TransferCase
{
    const char* name;
    LinkImpairment impairment;
};

TEST_F(ReliableEndpointTest, SeededTransferArrivesByteExact)
{
    const TransferCase cases[] = {
        {"clean", {}},
        {"1% loss", {0.01, 0, 0}},
        {"5% loss", {0.05, 0, 0}},
        {"20% loss, reordering and duplication", {0.20, 0.05, 0.02}},
    };
    uint32_t seed = 100;
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        random_.seed(++seed);
        const Bytes data = pattern(200000, seed);
        Bytes received;
        size_t offset = 0;
        for (int step = 0; step < 20000 && received.size() < data.size(); ++step) {
            while (offset < data.size() && !kelo_pipelineIsBlocked(
                                               static_cast<keloPipelineContext_t*>(getFlowContext(a_, 0)->pipeline),
                                               KELO_DIR_EGRESS)) {
                const size_t n = std::min<size_t>(1300, data.size() - offset);
                send(a_, Bytes(data.begin() + offset, data.begin() + offset + n));
                offset += n;
            }
            if (deliver(c.impairment, 1) == 0) {
                // Nothing moving: let the time-outs speak.
                FakeClock::advanceMs(10);
                fireTimer(a_, KELOEP_TIMER_EGRESS_ACK);
                fireTimer(b_, KELOEP_TIMER_EGRESS_ACK);
                if (RecordingQueues::instance().count(KELO_DIR_EGRESS) == 0) {
                    fireTimer(a_, KELOEP_TIMER_EGRESS_RTO);
                }
            }
            Bytes got = takeReceived(b_);
            received.insert(received.end(), got.begin(), got.end());
        }
        ASSERT_EQ(data.size(), received.size());
        EXPECT_TRUE(data == received);
    }
}

} // namespace
