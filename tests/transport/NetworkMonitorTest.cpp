// The network monitor: samples on arrival (sequence wrap, late units, loss
// runs, delay variation in one unit), the report block's wire form, units
// across a pair of flows, and the limits of its settings.
#include "EndpointTestSupport.h"

#include "Dtree.h"
#include "DtreeKeys.h"
#include "NetworkMonitor.h"
#include "StatsProvider.h"

#include <gtest/gtest.h>

namespace {

using namespace KeloTest;

class NetworkMonitorTest : public FeaturePairFixture
{
protected:
    void SetUp() override
    {
        FeaturePairFixture::SetUp();
        kelo_logDefineCategory(KELO_LOGCAT_NETMON, "NetMon", KELO_LOG_VERBOSE, 1, 1);
        statsInitializeInstance(&stats_);
        ASSERT_NE(nullptr, stats_);
    }
    void TearDown() override
    {
        statsDestroyInstance(stats_);
        FeaturePairFixture::TearDown();
    }
    void sample(uint16_t sequence, uint32_t sendUs, uint64_t arrivalMs)
    {
        kelo_netmonSample(&context_, &kelo_statsApi, stats_, sequence, sendUs, arrivalMs);
    }
    keloNetmonContext_t context_{};
    keloStats_t* stats_ = nullptr;
};

TEST_F(NetworkMonitorTest, SamplesCountLossRunsAndIgnoreLateUnits)
{
    struct Step
    {
        uint16_t sequence;
        uint32_t burstLost;
        uint32_t bursts;
    };
    // 65535 → 0 is the next unit, 1 → 4 loses 2 (a run), 4 → 2 is late, a
    // gap of one is not a burst, 6 → 10 loses 3.
    const Step steps[] = {{65533, 0, 0}, {65534, 0, 0}, {65535, 0, 0}, {0, 0, 0}, {1, 0, 0},
                          {4, 2, 1},     {2, 2, 1},     {6, 2, 1},     {10, 5, 2}};
    uint64_t now = 1000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sequence);
        sample(s.sequence, static_cast<uint32_t>(now * 1000), now);
        now += 10;
        EXPECT_EQ(s.burstLost, stats_->current.burstLostPackets);
        EXPECT_EQ(s.bursts, stats_->current.bursts);
    }
    EXPECT_EQ(10u, context_.lastSequence);
}

TEST_F(NetworkMonitorTest, DelayVariationIsArrivalSpacingLessSendSpacing)
{
    sample(0, 5000000, 100); // references only
    EXPECT_EQ(0, stats_->current.delayAccumulator);
    // Sent 10 ms apart, arrived 25 ms apart: the path got 15 ms slower.
    sample(1, 5010000, 125);
    EXPECT_EQ(15000, stats_->current.delayAccumulator);
    // Sent 10 ms apart, arrived 5 ms apart: 5 ms faster.
    sample(2, 5020000, 130);
    EXPECT_EQ(10000, stats_->current.delayAccumulator);
    // Across the 16-bit wrap of the millisecond clocks.
    context_.lastSendTime = 65530;
    context_.lastArrivalTime = 65530;
    sample(3, (65536u + 4) * 1000, 65536 + 4);
    EXPECT_EQ(10000, stats_->current.delayAccumulator);
}

TEST_F(NetworkMonitorTest, ReportBlockRoundTrips)
{
    keloStatsReport_t report{1, 2, 3, 4, 5, 6, 0x0102030405060708ull, 0x1112131415161718ull, 9, 10, 11, 12};
    uint8_t wire[KELO_NETMON_REPORT_SIZE];
    kelo_netmonWriteReport(&report, wire);
    EXPECT_EQ(0x01, wire[16]);
    EXPECT_EQ(0x08, wire[23]);
    keloStatsReport_t back{};
    kelo_netmonReadReport(wire, &back);
    EXPECT_EQ(0, std::memcmp(&report, &back, sizeof report));
}

TEST_F(NetworkMonitorTest, UnitsCarryASequenceAcrossFlows)
{
    makeFlows({{4, &kelo_netmonFeature}}, {"netmon"}, {99});
    for (int i = 0; i < 3; ++i) {
        send(a_, Bytes(100, static_cast<uint8_t>(i)));
    }
    auto sent = takeSent();
    ASSERT_EQ(3u, sent.size());
    // Sub-header 69 (6 bytes, length, id) before the trailer: sequence 2 last.
    const Bytes& last = sent[2].second;
    EXPECT_EQ(0, last[last.size() - 6 - 8]);
    EXPECT_EQ(2, last[last.size() - 6 - 7]);
    receive(b_, sent[2].second);
    receive(b_, sent[0].second);
    EXPECT_EQ(2u, takeReceived(b_).size() / 100);
    auto* nm = static_cast<keloNetmonContext_t*>(featureOf(b_, 4));
    EXPECT_EQ(2, nm->lastSequence); // the late unit changed nothing
}

TEST_F(NetworkMonitorTest, LogPeriodLimits)
{
    const std::pair<uint64_t, int> cases[] = {{4, 1}, {5, 0}, {600, 0}, {601, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        keloDtreeHandle_t handle;
        ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle, KELO_DTREE_GCFG, KELO_DTREE_MODE_SET));
        keloDtreeValue_t value{c.first, nullptr, 0};
        ASSERT_EQ(KELO_OK, tkeyAddSetValue(&handle.root, &gcfg_netmonlogstatsperiod, KELO_DTREE_UINT32, &value));
        EXPECT_EQ(c.second, dtreeValidateWalk(&handle));
        dtreeHandleClear(&handle);
    }
}

} // namespace
