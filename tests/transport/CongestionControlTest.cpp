// Congestion control on an injected clock: initial values, slow start, the
// decrease in each tune mode, the epoch length, the cubic epoch with its
// 64-bit term, the Reno floor and the acknowledgment-rate guard.
#include "FakeClockSupport.h"

#include "CongestionControl.h"

#include <gtest/gtest.h>

namespace {

using namespace KeloTest;

class CongestionControlTest : public InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        kelo_setCoreOsif(FakeClock::osif());
        kelo_logDefineCategory(KELO_LOGCAT_KELOEP, "KELOEP", KELO_LOG_VERBOSE, 1, 1);
        FakeClock::setMs(5000);
    }
    uint32_t update(uint32_t inflight, uint32_t rtt, uint32_t acked, uint32_t event)
    {
        uint32_t cwnd = 0;
        EXPECT_EQ(0u, ccUpdate(&cc_, &cwnd, inflight, rtt, acked, event));
        EXPECT_EQ(cc_.cwnd, cwnd);
        return cwnd;
    }
    keloCcBlock_t cc_{};
};

TEST_F(CongestionControlTest, InitialValuesAndSlowStart)
{
    ASSERT_EQ(0u, ccInit(&cc_, 1, 1500));
    EXPECT_EQ(15000u, cc_.cwnd);
    EXPECT_EQ(14998500u, cc_.ssthresh);
    EXPECT_EQ(15000u, cc_.wmax);
    EXPECT_EQ(80u, cc_.beta);
    EXPECT_EQ(20u, cc_.kFactor);
    // Slow start adds at most two segments per acknowledgment.
    EXPECT_EQ(18000u, update(15000, 0, 4000, KELO_CC_EVENT_ACK));
    EXPECT_EQ(19000u, update(15000, 0, 1000, KELO_CC_EVENT_ACK));
    // A window of 50 segments more than in flight is not used: no growth.
    cc_.cwnd = 75000;
    EXPECT_EQ(75000u, update(0, 0, 1000, KELO_CC_EVENT_ACK));
    EXPECT_EQ(76000u, update(1, 0, 1000, KELO_CC_EVENT_ACK));

    EXPECT_EQ(0u, ccInit(&cc_, 2, 0));
    EXPECT_TRUE(CapturedLog::instance().contains("ccInit found ingressMSS=0."));
    EXPECT_EQ(1500u, cc_.mss);
    EXPECT_EQ(50u, cc_.beta);
    EXPECT_EQ(200u, cc_.kFactor);

    EXPECT_EQ(1u, ccInit(nullptr, 1, 1500));
    EXPECT_EQ(1u, ccUpdate(&cc_, nullptr, 0, 0, 0, 9));
    EXPECT_TRUE(CapturedLog::instance().contains("Unknown congestion event in ccUpdate."));
    EXPECT_EQ(1u, ccSlowStart(nullptr, 1));
    EXPECT_TRUE(CapturedLog::instance().contains("NULL pointer argument in ccSlowStart."));
}

TEST_F(CongestionControlTest, LossFloorsByTuneMode)
{
    struct Case
    {
        uint8_t mode;
        uint32_t cwnd;
        uint32_t inflight;
        uint32_t wmax;
        uint32_t reduced;
    };
    const Case cases[] = {
        {1, 90000, 60000, 60000, 48000},
        {0, 90000, 60000, 60000, 48000},
        {2, 90000, 60000, 60000, 30000},
        {1, 90000, 6000, 6000, 7500}, // floor of five segments
        {1, 20000, 60000, 20000, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " inflight " << c.inflight);
        ASSERT_EQ(0u, ccInit(&cc_, c.mode, 1500));
        cc_.cwnd = c.cwnd;
        EXPECT_EQ(c.reduced, update(c.inflight, 0, 0, KELO_CC_EVENT_LOSS));
        EXPECT_EQ(c.wmax, cc_.wmax);
        EXPECT_EQ(c.reduced, cc_.ssthresh);
        EXPECT_EQ(c.reduced, cc_.renoEstimate);
        EXPECT_EQ(0u, cc_.epochStart);
    }
    // Revert brings back the window of the last reduction.
    EXPECT_EQ(20000u, update(0, 0, 0, KELO_CC_EVENT_REVERT));
    // Restart: ten segments.
    EXPECT_EQ(15000u, update(0, 0, 0, KELO_CC_EVENT_RESTART));
}

TEST_F(CongestionControlTest, EpochLength)
{
    ASSERT_EQ(0u, ccInit(&cc_, 1, 1500));
    EXPECT_EQ(640u, ccCalculate(&cc_, 48000));
    EXPECT_EQ(100u, ccCalculate(&cc_, 3000)); // 40 raised to the minimum
    EXPECT_EQ(10000u, ccCalculate(&cc_, 15000000));
    ASSERT_EQ(0u, ccInit(&cc_, 2, 1500));
    EXPECT_EQ(6400u, ccCalculate(&cc_, 48000));
}

TEST_F(CongestionControlTest, CubicEpochGrowsAfterItsFirstAcknowledgment)
{
    ASSERT_EQ(0u, ccInit(&cc_, 1, 1500));
    cc_.cwnd = 60000;
    update(60000, 0, 0, KELO_CC_EVENT_LOSS); // cwnd 48000, Wmax 60000
    ASSERT_EQ(48000u, cc_.cwnd);
    cc_.ssthresh = 47999; // congestion avoidance from here
    // The first acknowledgment only opens the epoch.
    EXPECT_EQ(48000u, update(48000, 0, 1500, KELO_CC_EVENT_ACK));
    EXPECT_EQ(640u, cc_.k);
    EXPECT_EQ(60000u, cc_.origin);
    EXPECT_EQ(5000u, cc_.epochStart);
    // Half-way to K the window climbs towards the origin, at most a segment
    // per acknowledgment.
    FakeClock::advanceMs(320);
    const uint32_t grown = update(48000, 0, 1500, KELO_CC_EVENT_ACK);
    EXPECT_GT(grown, 48000u);
    EXPECT_LE(grown, 49500u);
    // Twenty seconds into the epoch the term neither wraps nor stalls.
    FakeClock::advanceMs(20000);
    const uint32_t before = cc_.cwnd;
    EXPECT_EQ(before + 1500, update(before, 0, 1500, KELO_CC_EVENT_ACK));
}

TEST_F(CongestionControlTest, CubicTermIsSixtyFourBitAndSaturates)
{
    // K 640 ms, D 12000, 19.36 s past K: 32-bit arithmetic would wrap.
    EXPECT_EQ(332167687u, kelo_ccCubicTerm(19360, 640, 12000));
    EXPECT_EQ(0xFFFFFFFFu, kelo_ccCubicTerm(0xFFFFFFFFu, 100, 0xFFFFFFFFu));
    EXPECT_EQ(0u, kelo_ccCubicTerm(100, 0, 1));
}

TEST_F(CongestionControlTest, RenoFloorRaisesTheWindow)
{
    ASSERT_EQ(0u, ccInit(&cc_, 1, 1500));
    cc_.cwnd = 30000;
    cc_.ssthresh = 30000;
    cc_.wmax = 0;
    cc_.cwnd = 30001; // above ssthresh
    update(30001, 0, 0, KELO_CC_EVENT_ACK); // opens the epoch (origin = cwnd, past K)
    // More than a window of acknowledged bytes raises the estimate by a segment.
    update(30001, 0, 31000, KELO_CC_EVENT_ACK);
    EXPECT_EQ(31501u, cc_.renoEstimate);
    EXPECT_GE(cc_.cwnd, 31501u);
}

TEST_F(CongestionControlTest, GrowthGuardComparesRatesInOneUnit)
{
    // A window of 1 MiB per 10 ms is 100 MiB/s = 102400 KiB/s.
    EXPECT_EQ(102400u, kelo_ccWindowRate(1048576, 10000));
    EXPECT_EQ(0u, kelo_ccWindowRate(1048576, 0));

    ASSERT_EQ(0u, ccInit(&cc_, 1, 1500));
    cc_.cwnd = 1000000;
    cc_.ssthresh = 100;
    cc_.epochStart = 1;
    cc_.k = 100;
    cc_.origin = 1000000;
    const uint32_t rtt = 10000;
    // The first sample opens; acknowledgments of 100 KiB over 40 ms close it
    // at 2500 KiB/s, far below the window's rate: growth stops.
    update(1000000, rtt, 0, KELO_CC_EVENT_ACK);
    FakeClock::advanceMs(40);
    const uint32_t before = cc_.cwnd;
    update(1000000, rtt, 102400, KELO_CC_EVENT_ACK);
    EXPECT_EQ(2500u, cc_.highestAckRate);
    EXPECT_EQ(before, cc_.cwnd);
    // An acknowledgment rate that keeps up with the window lets it grow.
    FakeClock::advanceMs(40);
    update(1000000, rtt, 4 * 1024 * 1024, KELO_CC_EVENT_ACK);
    EXPECT_EQ(102400u, cc_.highestAckRate);
    FakeClock::advanceMs(1);
    update(1000000, rtt, 1500, KELO_CC_EVENT_ACK);
    EXPECT_GT(cc_.cwnd, before);
}

} // namespace
