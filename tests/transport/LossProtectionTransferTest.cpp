// The whole chain of loss-protecting features (reliable endpoint, block FEC,
// piggyback encoder, network monitor) between two flows over a seeded
// in-memory link: a stream arrives byte-exact under loss, bursts,
// reordering and duplication.
#include "EndpointTestSupport.h"

#include "BlockFec.h"
#include "NetworkMonitor.h"
#include "PiggybackEncoder.h"
#include "ReliableEndpoint.h"

#include <gtest/gtest.h>

namespace {

using namespace KeloTest;

// Sends a pseudo-random stream from flow a_ to flow b_ through the same four chained features on
// both sides and checks that the bytes come out unchanged. Time-outs are fired by hand: each step
// sends while the egress pipeline accepts data, delivers over the impaired link, and calls tick
// only when nothing was delivered. The fixture is rebuilt for each impairment case, and fixed
// seeds drive both the link and the data.
class LossProtectionTransferTest : public FeaturePairFixture
{
protected:
    void makeChain()
    {
        makeFlows({{1, &kelo_keloepFeature}, {2, &kelo_blockfecFeature}, {3, &piggyback_encoder}, {4, &kelo_netmonFeature}},
                  {"keloep", "blockfec", "pbenc", "netmon"}, {5, 6, 6, 99});
        for (int32_t flow : {a_, b_}) {
            // The peer reports 5 % loss: blocks are protected.
            auto* fec = static_cast<keloFecContext_t*>(featureOf(flow, 2));
            // The unit is hundredths of a percent: 500 / 100 = 5 %.
            fec->encoder.networkLoss = 500;
        }
    }
    keloKeloepContext_t* ep(int32_t flowId) { return static_cast<keloKeloepContext_t*>(featureOf(flowId, 1)); }
    keloFecContext_t* fec(int32_t flowId) { return static_cast<keloFecContext_t*>(featureOf(flowId, 2)); }
    // Lets every time-out of both ends run once.
    void tick()
    {
        FakeClock::advanceMs(10);
        for (int32_t flow : {a_, b_}) {
            fire(flow, 2, fec(flow)->encoderTimer);
            fire(flow, 2, fec(flow)->decoderTimer);
            fire(flow, 1, ep(flow)->timers[KELOEP_TIMER_INGRESS_ACK]);
            fire(flow, 1, ep(flow)->timers[KELOEP_TIMER_EGRESS_ACK]);
        }
        // Retransmission comes last, and only when the timers above left nothing queued for
        // egress, so that a queued acknowledgement or parity unit gets its chance first. Only a_
        // needs it, since b_ sends no stream data.
        if (RecordingQueues::instance().count(KELO_DIR_EGRESS) == 0) {
            fire(a_, 1, ep(a_)->timers[KELOEP_TIMER_EGRESS_RTO]);
        }
    }
};

struct Impairment
{
    const char* name;
    // The initialisers below give fractions in the order loss, reordering, duplication.
    LinkImpairment link;
    uint32_t seed;
};

TEST_F(LossProtectionTransferTest, StreamArrivesByteExact)
{
    const Impairment cases[] = {
        {"clean", {}, 1},
        {"1% loss", {0.01, 0, 0}, 2},
        {"5% loss", {0.05, 0, 0}, 3},
        {"20% loss, 5% reordering, 2% duplication", {0.20, 0.05, 0.02}, 4},
    };
    for (const Impairment& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each case tears down first; the last SetUp
        // is paired with the framework's own TearDown.
        TearDown();
        SetUp();
        makeChain();
        kelo_logDefineCategory(KELO_LOGCAT_BLKFEC, "BLKFEC", KELO_LOG_VERBOSE, 1, 1);
        CapturedLog::instance().clear();
        random_.seed(c.seed);
        Bytes data(120000);
        std::mt19937 fill(c.seed);
        for (uint8_t& b : data) {
            b = static_cast<uint8_t>(fill());
        }
        Bytes received;
        size_t offset = 0;
        // The step limit turns a stalled transfer into a failed size check instead of an endless
        // loop.
        for (int step = 0; step < 20000 && received.size() < data.size(); ++step) {
            auto* pipeline = static_cast<keloPipelineContext_t*>(getFlowContext(a_, 0)->pipeline);
            while (offset < data.size() && !kelo_pipelineIsBlocked(pipeline, KELO_DIR_EGRESS)) {
                const size_t n = std::min<size_t>(1200, data.size() - offset);
                send(a_, Bytes(data.begin() + offset, data.begin() + offset + n));
                offset += n;
            }
            if (deliver(c.link, 1) == 0) {
                tick();
            }
            Bytes got = takeReceived(b_);
            received.insert(received.end(), got.begin(), got.end());
        }
        // The loop also ends when more than 120000 bytes have arrived, so duplicates passed up to
        // the receiver can show here as a wrong size.
        ASSERT_EQ(data.size(), received.size());
        EXPECT_TRUE(data == received);
        if (c.link.loss > 0) {
            // Parity units rebuilt some of the lost units before any time-out.
            EXPECT_GT(CapturedLog::instance().count("restored from fec"), 0u);
        }
    }
}

} // namespace
