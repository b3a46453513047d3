/*
 * Checks how transport figures travel from the library to their readers, and how two accumulators
 * turn raw samples into a decision and into differences. A provider reaches the library through a
 * function table that is shared by the process, so most tests swap in a scripted one and put the
 * default back afterwards. One test goes through the default table to the library itself, which
 * allows a single start per process. The accumulators need no library and are fed by hand.
 */
#include "app/LogCapture.h"
#include "session/ConnectionStatisticsAccumulator.h"
#include "session/KeloStatsFunctions.h"
#include "session/KeloUdpStatisticsAccumulator.h"
#include "session/KeloUdpStatisticsProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

using Utilities::KeloStatsFunctions;

// The transport library as the tests script it.
struct FakeLibrary
{
    static std::atomic<int> result;
    static std::atomic<int> calls;
    static std::vector<int> levels;

    static int getStats(KeloSocketStats* stats, int level)
    {
        ++calls;
        // Noted before the scripted failure is looked at, so refused calls show up in the list
        // too.
        levels.push_back(level);
        // A failure returns before anything is written, so the caller's record stays as it was
        // passed in.
        if (result != 0)
            return result;
        // Level 0 fills the network figures, level 1 the application figures and level 2 both, so
        // a getter that refreshes at the wrong level misses its number.
        if (level == 0 || level == 2) {
            stats->networkLoss = 7;
            // The two halves join to 2^32 + 1 = 4294967297, which comes out wrong if the high half
            // is dropped or the halves are swapped.
            stats->txBytesLow = 1;
            stats->txBytesHigh = 1;
        }
        if (level == 1 || level == 2)
            stats->appTxPackets = 1042;
        return 0;
    }
    static int clearStats() { return result.load(); }
};
std::atomic<int> FakeLibrary::result{0};
std::atomic<int> FakeLibrary::calls{0};
std::vector<int> FakeLibrary::levels;

class TransportStatisticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeLibrary::result = 0;
        FakeLibrary::calls = 0;
        FakeLibrary::levels.clear();
        KeloStatsFunctions::install({&FakeLibrary::getStats, &FakeLibrary::clearStats});
    }
    // Two null entries bring back the default table. Without this the fake would stay installed
    // for later tests in the process.
    void TearDown() override { KeloStatsFunctions::install({nullptr, nullptr}); }
};

TEST_F(TransportStatisticsTest, GettersRefreshAtTheirLevel)
{
    Utilities::KeloUdpStatisticsProvider provider;
    EXPECT_EQ(provider.getNetworkLossWithoutKeloUdp(), 7);
    EXPECT_EQ(provider.getBytesSent(), 0x1'0000'0001ull);
    EXPECT_EQ(provider.getEgressRxPackets(), 1042u);
    // Two getters at level 0 leave two entries: each getter refreshes anew, even right after
    // another one at the same level.
    EXPECT_EQ(FakeLibrary::levels, (std::vector<int>{0, 0, 1}));
}

TEST_F(TransportStatisticsTest, FailedRefreshKeepsTheLastFiguresAndLogs)
{
    Utilities::KeloUdpStatisticsProvider provider;
    // This first refresh has to succeed: it gives the provider the 7 that it must still report
    // after the failure.
    ASSERT_EQ(provider.getNetworkLossWithoutKeloUdp(), 7);
    FakeLibrary::result = -1;
    QxAppTest::LogCapture log;
    EXPECT_EQ(provider.getNetworkLossWithoutKeloUdp(), 7);
    EXPECT_TRUE(log.contains("KeloUdpStatisticsProvider::refreshStats - error retrieving Kelo UDP statistics"));
    provider.clearStats();
    EXPECT_TRUE(log.contains("KeloUdpStatisticsProvider::clearStats - error resetting Kelo UDP statistics"));
}

TEST_F(TransportStatisticsTest, BeforeTheLibraryStartsEveryRefreshFails)
{
    // The fixture has just installed the fake, so the default table must be put back to reach the
    // library, which is not running here. A provider that never had a good refresh answers 0.
    KeloStatsFunctions::install({nullptr, nullptr});
    Utilities::KeloUdpStatisticsProvider provider;
    QxAppTest::LogCapture log;
    EXPECT_EQ(provider.getRoundTripTime(), 0u);
    EXPECT_TRUE(log.contains("error retrieving Kelo UDP statistics"));
}

TEST_F(TransportStatisticsTest, LogLinesCarryTheLabels)
{
    Utilities::KeloUdpStatisticsProvider provider;
    QxAppTest::LogCapture log;
    provider.logAllStats();
    EXPECT_TRUE(log.contains("KeloUdpStatisticsProvider::logAllStats"));
    EXPECT_TRUE(log.contains("KeloUdpStatisticsProvider - Network Loss (without KeloUDP):  - 7"));
    EXPECT_TRUE(log.contains("KeloUdpStatisticsProvider - Bytes Sent:  - 4294967297"));
    EXPECT_TRUE(log.contains(
        "KeloUdpStatisticsProvider - Egress Rx Packets (packets received by Kelo UDP to send to the network:  - 1042"));
    // The whole report costs one refresh per level, not one for each figure it logs.
    EXPECT_EQ(FakeLibrary::levels, (std::vector<int>{0, 1}));
}

// The default table calls the transport library itself. While the library
// does not run it has no statistics to read (clearing them changes nothing
// and succeeds); once started it answers with its record, and still refuses
// a level it does not know. The library runs at most once per process: the
// first run of this test starts and stops it, and every later run (a
// repeated test program) finds a second start refused and the library still
// without statistics.
TEST(TransportStatisticsLibraryTest, DefaultTableReachesTheLibrary)
{
    // Static, so that it outlives the test body and tells a repeated run in the same process that
    // the one start is used up.
    static bool startedInThisProcess = false;
    KeloStatsFunctions::install({nullptr, nullptr});
    const KeloStatsFunctions functions = KeloStatsFunctions::current();
    Utilities::KeloUdpStatisticsProvider provider;

    const auto expectNoStatistics = [&functions] {
        KeloSocketStats stats;
        // The fill pattern makes a write visible: a refused call must leave the first byte at
        // 0xEE.
        std::memset(&stats, 0xEE, sizeof stats);
        EXPECT_EQ(-1, functions.getStats(&stats, 2));
        EXPECT_EQ(0xEE, reinterpret_cast<const uint8_t*>(&stats)[0]) << "nothing written";
        EXPECT_EQ(0, functions.clearStats());
    };
    {
        SCOPED_TRACE(startedInThisProcess ? "after the shut-down" : "before the start");
        expectNoStatistics();
    }

    if (startedInThisProcess) {
        EXPECT_EQ(-1, keloInitialize()) << "a second start is refused, also after shut-down";
    } else {
        // Set before the start is tried, so a start that fails also counts as this process's only
        // one.
        startedInThisProcess = true;
        ASSERT_EQ(0, keloInitialize()) << "the first start in the process";
        KeloSocketStats stats;
        // Filled again so that the zero in txPackets can only come from the library's own write.
        std::memset(&stats, 0xEE, sizeof stats);
        EXPECT_EQ(0, functions.getStats(&stats, 2));
        EXPECT_EQ(0u, stats.txPackets);
        EXPECT_EQ(-1, functions.getStats(&stats, 3));
        EXPECT_EQ(0, functions.clearStats());
        {
            // A failed refresh would also give 0 on this fresh provider, so only the absence of an
            // error line shows that the library answered.
            QxAppTest::LogCapture log;
            EXPECT_EQ(0u, provider.getBytesReceived());
            provider.clearStats();
            EXPECT_FALSE(log.contains("error"));
        }
        EXPECT_EQ(0, keloShutdown());
    }
    SCOPED_TRACE("stopped");
    expectNoStatistics();
}

TEST(KeloUdpStatisticsAccumulatorTest, DecisionEveryTenSamplesOverTheLastTen)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> samples;
        bool correcting;
    };
    // Each sample is the loss without protection, then the loss with it. A gain means that the
    // second number is lower, as in {9, 2}.
    std::vector<std::pair<uint16_t, uint16_t>> equal(10, {5, 5});
    std::vector<std::pair<uint16_t, uint16_t>> oneGain = equal;
    oneGain[4] = {9, 2};
    std::vector<std::pair<uint16_t, uint16_t>> worseWith = equal;
    worseWith[9] = {1, 3}; // protection made things worse: no gain
    // With 15 samples the last ten are those at index 5 to 14, so the gain at index 2 no longer
    // counts.
    std::vector<std::pair<uint16_t, uint16_t>> gainPushedOut(15, {5, 5});
    gainPushedOut[2] = {9, 1}; // older than the last ten
    for (const Case& c : std::vector<Case>{{"equal", equal, false},
                                           {"one gain", oneGain, true},
                                           {"worse with protection", worseWith, false},
                                           {"gain pushed out", gainPushedOut, false}}) {
        SCOPED_TRACE(c.name);
        Utilities::KeloUdpStatisticsAccumulator accumulator;
        std::size_t added = 0;
        for (const auto& sample : c.samples) {
            // Asked before each sample is added: false for the first ten rounds, then true for as
            // long as nobody takes the decision.
            EXPECT_EQ(accumulator.isReadyToUpdateStatus(), added >= 10) << added;
            accumulator.addSample(sample.first, sample.second);
            ++added;
        }
        ASSERT_TRUE(accumulator.isReadyToUpdateStatus());
        EXPECT_EQ(accumulator.isKeloUdpCorrectingLoss(), c.correcting);
        // Taking the decision uses up the readiness, so the next one has to wait for new samples.
        EXPECT_FALSE(accumulator.isReadyToUpdateStatus());
    }
}

TEST(KeloUdpStatisticsAccumulatorTest, AskingBeforeReadyAnswersFalseWithAnError)
{
    Utilities::KeloUdpStatisticsAccumulator accumulator;
    // Both samples show a clear gain, yet two are too few for a decision, so the answer below is
    // false. The maximum needs no such wait and stays at 40 when the lower 12 follows.
    accumulator.addSample(40, 0);
    accumulator.addSample(12, 0);
    EXPECT_EQ(accumulator.getMaxLoss(), 40);
    QxAppTest::LogCapture log;
    EXPECT_FALSE(accumulator.isKeloUdpCorrectingLoss());
    EXPECT_TRUE(log.contains("Accumulator not ready to determine status"));
}

TEST(ConnectionStatisticsAccumulatorTest, DeltasPerChannelAndZeroAfterAReset)
{
    Utilities::ConnectionStatisticsAccumulator accumulator;
    accumulator.update0(100);
    accumulator.update1(7);
    // The first total is measured from zero, so all of it counts as the difference.
    EXPECT_EQ(accumulator.getDelta0(), 100u);
    accumulator.update0(250);
    EXPECT_EQ(accumulator.getDelta0(), 150u);
    // Channel 1 still has its 7 after two updates of channel 0: the channels keep separate totals.
    EXPECT_EQ(accumulator.getDelta1(), 7u);
    // A total below the last one, 10 after 250, gives 0 instead of a huge unsigned difference. The
    // 10 still becomes the new base, so 15 then gives 5.
    accumulator.update0(10); // the total restarted
    EXPECT_EQ(accumulator.getDelta0(), 0u);
    accumulator.update0(15);
    EXPECT_EQ(accumulator.getDelta0(), 5u);
    // The full 64-bit range passes through uncut, and channel 2, which was never updated, answers
    // 0.
    accumulator.update3(UINT64_MAX);
    EXPECT_EQ(accumulator.getDelta3(), UINT64_MAX);
    EXPECT_EQ(accumulator.getDelta2(), 0u);
}

} // namespace
