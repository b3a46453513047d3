// The statistics provider: the smoothing rule, the counting table, burst
// gaps, and report processing into losses, round-trip time, rates and the
// global record.
#include "InfraTestSupport.h"

#include "StatsProvider.h"

#include <cstring>
#include <vector>

using KeloTest::CapturedLog;

namespace {

// Drives the statistics provider by hand: counts packets into a per-flow record, feeds it peer
// reports with chosen times in microseconds, and compares counters, loss, round trip and rates
// with worked values. Counting changes the flow's current block; processing a report works on the
// difference from the previous block, adds it to the global record and leaves the two blocks
// equal. Counts must therefore be made before the report that closes their period. SetUp starts
// the provider before it asks for flow_ and global_.
class StatsProviderTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        ASSERT_EQ(KELO_OK, kelo_statsProviderStart());
        statsInitializeInstance(&flow_);
        ASSERT_NE(nullptr, flow_);
        statsGetGlobalInstance(&global_);
        ASSERT_NE(nullptr, global_);
    }
    void TearDown() override
    {
        statsDestroyInstance(flow_);
        InfraFixture::TearDown();
    }
    // Must be null before SetUp hands it to statsInitializeInstance, which does not initialize an
    // instance twice; the last test relies on that.
    keloStats_t* flow_ = nullptr;
    keloStats_t* global_ = nullptr;
};

TEST_F(StatsProviderTest, SmoothingRule)
{
    struct Step
    {
        uint64_t sample;
        uint64_t value;
        uint64_t deviation;
    };
    // The numbers fit nine tenths of the old value plus a tenth of the sample: 10 * 9/10 + 100/10
    // = 19. The deviation begins at half the first sample, 50, and then takes in a tenth of the
    // distance to the new value: 45 + (100 - 19)/10 = 53, fractions dropped.
    struct Case
    {
        const char* label;
        std::vector<Step> steps;
    } cases[] = {
        {"three samples of 100 from 0", {{100, 10, 50}, {100, 19, 53}, {100, 27, 55}}},
        {"a small sample never rounds to 0", {{1, 1, 0}}},
        {"zeros stay 0", {{0, 0, 0}, {0, 0, 0}}},
        {"a value of 1 falls back to 0 on a zero sample", {{2, 1, 1}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint64_t value = 0;
        uint64_t deviation = 0;
        for (const Step& step : c.steps) {
            // The results overwrite the inputs, so a step depends on the ones before it and the
            // steps of a row cannot be reordered.
            kelo_statsSmooth(step.sample, value, deviation, &value, &deviation);
            EXPECT_EQ(step.value, value);
            EXPECT_EQ(step.deviation, deviation);
        }
    }
}

TEST_F(StatsProviderTest, CountingTable)
{
    struct Case
    {
        bool egress;
        uint16_t pipeline;
        uint32_t kind;
        // Pointers to members name the counters a call should raise. Null means none: the last two
        // rows expect a combination that leaves the record untouched.
        uint32_t keloStatsBlock_t::*packets;
        uint64_t keloStatsBlock_t::*bytes;
    } cases[] = {
        {true, 1, 0, &keloStatsBlock_t::egressRxPackets, &keloStatsBlock_t::egressRxBytes},
        {true, 1, 2, &keloStatsBlock_t::retransmittedPackets, nullptr},
        {true, 1, 7, &keloStatsBlock_t::egressDrops, nullptr},
        {true, 2, 5, &keloStatsBlock_t::redundantPackets, nullptr},
        {true, 2, 8, &keloStatsBlock_t::fecDataPacketsEgress, &keloStatsBlock_t::fecDataBytesEgress},
        {true, 4, 3, &keloStatsBlock_t::egressTxPackets, &keloStatsBlock_t::egressTxBytes},
        {false, 1, 1, &keloStatsBlock_t::ingressTxPackets, &keloStatsBlock_t::ingressTxBytes},
        {false, 1, 7, &keloStatsBlock_t::ingressDrops, nullptr},
        {false, 2, 6, &keloStatsBlock_t::recoveredPackets, nullptr},
        {false, 2, 8, &keloStatsBlock_t::fecDataPacketsIngress, &keloStatsBlock_t::fecDataBytesIngress},
        {false, 4, 0, &keloStatsBlock_t::ingressRxPackets, &keloStatsBlock_t::ingressRxBytes},
        {true, 1, 1, nullptr, nullptr},
        {false, 3, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.egress ? "egress " : "ingress ") << c.pipeline << "/" << c.kind);
        // Counts pile up over the rows as flow_ is not reset, so the expectation is built from a
        // snapshot. Comparing the whole record also catches a count that lands in a second field.
        keloStats_t before = *flow_;
        (c.egress ? statsCountEgress : statsCountIngress)(flow_, c.pipeline, 100, c.kind);
        keloStats_t expected = before;
        if (c.packets != nullptr) {
            expected.current.*c.packets += 1;
        }
        if (c.bytes != nullptr) {
            expected.current.*c.bytes += 100;
        }
        EXPECT_EQ(0, std::memcmp(&expected, flow_, sizeof expected));
    }
    statsCountEgress(nullptr, 1, 1, 0);

    statsCountGap(flow_, 1);
    EXPECT_EQ(0u, flow_->current.bursts) << "a single missing packet is no burst";
    statsCountGap(flow_, 2);
    EXPECT_EQ(2u, flow_->current.burstLostPackets);
    EXPECT_EQ(1u, flow_->current.bursts);

    statsAddDelaySample(flow_, -500);
    EXPECT_EQ(0, flow_->current.delayAccumulator) << "never below 0";
    statsAddDelaySample(flow_, 1000);
    EXPECT_EQ(1000, flow_->current.delayAccumulator);
    EXPECT_EQ(100u, flow_->current.relativeDelay);
}

TEST_F(StatsProviderTest, ReportsTurnCountersIntoLossRoundTripAndRates)
{
    // Period 1: the peer sent 100, 100 arrived; no echo yet.
    for (int i = 0; i < 100; ++i) {
        statsCountIngress(flow_, KELO_STATS_PIPELINE_NETMON, 1000, 0);
    }
    keloStatsReport_t report{};
    report.egressTxPackets = 100;
    report.timeWord = 5000;
    statsProcessReport(flow_, 2000000, &report);
    EXPECT_EQ(0, flow_->current.networkLoss);
    EXPECT_EQ(0, flow_->current.networkLossDeviation);
    EXPECT_EQ(0u, flow_->current.roundTripTime) << "no echo, no round trip";

    // Our report echoes the peer's time word plus the time we held it.
    keloStatsReport_t ours{};
    statsFillReport(flow_, 2000300, &ours);
    EXPECT_EQ(5300u, ours.echo);
    EXPECT_EQ(2000300u, ours.timeWord);

    // Period 2, one second later: the peer sent 100 more, 90 arrived; the
    // echo gives a round trip of 40 ms; 50 packets went to the application.
    for (int i = 0; i < 90; ++i) {
        statsCountIngress(flow_, KELO_STATS_PIPELINE_NETMON, 1000, 0);
    }
    for (int i = 0; i < 50; ++i) {
        statsCountIngress(flow_, KELO_STATS_PIPELINE_KELOEP, 200, 1);
    }
    // Report counters are running totals: 200 now against 100 before means 100 sent in this
    // period.
    report.egressTxPackets = 200;
    // The round trip is the processing time less the echo: 3000000 - 2960000 = 40000 microseconds.
    report.echo = 2960000;
    report.timeWord = 7000;
    statsProcessReport(flow_, 3000000, &report);
    // Loss is in hundredths of a percent: 10 of 100 gives 1000, and smoothing from 0 moves the
    // estimate by a tenth, to 100.
    EXPECT_EQ(1000, flow_->current.lastNetworkLoss) << "10 of 100 lost";
    EXPECT_EQ(100, flow_->current.networkLoss);
    EXPECT_EQ(40000u, flow_->current.lastRoundTripTime);
    EXPECT_EQ(40000u, flow_->current.roundTripTime) << "the first sample is the estimate, not a tenth of it";
    EXPECT_EQ(20000u, flow_->current.jitter);
    // 50 packets of 200 bytes over the one second between reports.
    EXPECT_EQ(50, flow_->current.lastIngressTxPacketRate);
    EXPECT_EQ(10000u, flow_->current.lastIngressTxByteRate);
    // With both blocks equal, the next report sees just what is counted after this one.
    EXPECT_EQ(0, std::memcmp(&flow_->current, &flow_->previous, sizeof flow_->current));

    // More packets than the peer says it sent: no negative loss. An echo of 0
    // leaves the round trip alone.
    for (int i = 0; i < 20; ++i) {
        statsCountIngress(flow_, KELO_STATS_PIPELINE_NETMON, 1000, 0);
    }
    report.egressTxPackets = 210;
    report.echo = 0;
    statsProcessReport(flow_, 4000000, &report);
    EXPECT_EQ(0, flow_->current.lastNetworkLoss);
    EXPECT_EQ(40000u, flow_->current.roundTripTime);

    // The global record collected every period's deltas.
    EXPECT_EQ(210u, global_->current.ingressRxPackets);
    EXPECT_EQ(210u, global_->peerCurrent.egressTxPackets);
    EXPECT_EQ(50u, global_->current.ingressTxPackets);
    statsResetGlobalInstance();
    EXPECT_EQ(0u, global_->current.ingressRxPackets);
    EXPECT_EQ(210u, flow_->current.ingressRxPackets) << "clearing resets the global record only";
}

TEST_F(StatsProviderTest, InstancesAndTheStatisticsText)
{
    statsInitializeInstance(&flow_);
    EXPECT_TRUE(CapturedLog::instance().contains("was NOT re-initialized"));
    statsDestroyInstance(nullptr);
    EXPECT_TRUE(CapturedLog::instance().contains("Destroy called on NULL Stats instance"));
    EXPECT_EQ(568u, sizeof(keloStats_t));
    // Held in microseconds, printed in milliseconds.
    flow_->current.roundTripTime = 25000;
    flow_->current.recoveredPackets = 3;
    // Cleared so that the 15 lines counted below come from kelo_statsLog alone.
    CapturedLog::instance().clear();
    kelo_statsLog(flow_, KELO_LOG_INFO);
    EXPECT_TRUE(CapturedLog::instance().contains("\tRTT [msec]\t 25\n"));
    EXPECT_TRUE(CapturedLog::instance().contains("\trecovered packets\t 3\n"));
    EXPECT_EQ(15u, CapturedLog::instance().lines().size());
}

} // namespace
