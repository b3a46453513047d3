/*
 * Checks the byte, frame and late-pulse counting behind a session's statistics and its watch on
 * the Sender's pulses. The byte figures start in counters shared by the process and move into a
 * provider when it asks for an update, so a test drains those counters before it counts. The
 * lateness checks run on a clock that the test moves by hand, while the pulse thread runs in real
 * time and is followed through its count of pulses.
 */
#include "app/IceConnectionStatistics.h"
#include "app/LogCapture.h"
#include "session/ConnectionStatisticsProvider.h"
#include "session/SyncPulseThread.h"
#include "session/SyncPulseTime.h"

#include <gtest/gtest.h>

#include <IceUtil/Exception.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace {

TEST(ConnectionStatisticsProvider, StartsAtZeroAndAddsSignedCounts)
{
    Utilities::ConnectionStatisticsProvider provider;
    EXPECT_EQ(0, provider.getBytesReceived());
    EXPECT_EQ(0, provider.getBytesSent());
    EXPECT_EQ(0, provider.getFrames());
    EXPECT_EQ(0, provider.getUncompressedBytes());

    provider.addFrames(3);
    provider.addFrames(-1);
    provider.addUncompressedBytes(1920 * 1080 * 3);
    EXPECT_EQ(2, provider.getFrames());
    EXPECT_EQ(1920 * 1080 * 3, provider.getUncompressedBytes());
}

TEST(ConnectionStatisticsProvider, TakesTheProcessCountersOnce)
{
    // Bytes left over from earlier tests in this process would end up in the provider's totals, so
    // both counters are emptied before the known amounts go in. The first update takes all 700
    // bytes and leaves zero, which is why the second one adds nothing.
    Utilities::ConnectionStatisticsProvider provider;
    Utilities::IceConnectionStatistics::takeBytesReceived();
    Utilities::IceConnectionStatistics::takeBytesSent();
    Utilities::IceConnectionStatistics::addReceivedBytes(700);
    Utilities::IceConnectionStatistics::addSentBytes(40);
    provider.updateBytesReceived();
    provider.updateBytesSent();
    provider.updateBytesReceived(); // nothing new
    EXPECT_EQ(700, provider.getBytesReceived());
    EXPECT_EQ(40, provider.getBytesSent());
}

TEST(ConnectionStatisticsProvider, TotalRestartsWhenTheUnsignedSumWraps)
{
    struct Case
    {
        int64_t total;
        uint32_t count;
        int64_t expected;
    };
    // A wrap is judged on the unsigned 64-bit sum. The largest signed total plus 1 does not wrap
    // there, so it is kept and merely reads as the smallest signed value.
    const Case cases[] = {
        {0, 0, 0},
        {10, 5, 15},
        {-3, 5, 5}, // 2^64 - 3 + 5 wraps to 2: the total restarts at 5
        {std::numeric_limits<int64_t>::max(), 1, std::numeric_limits<int64_t>::min()},
        {10, 0x80000000u, 10 + 0x80000000LL}, // a take of 2^31 bytes or more adds, never subtracts
        {0, 0xffffffffu, 0xffffffffLL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Utilities::ConnectionStatisticsProvider::addTaken(c.total, c.count))
            << c.total << " + " << c.count;
}

// Time that stands still until advance() is called, so a lateness of exactly 2000 ms can be set up
// without sleeping. The tests hand it over by reference, so it has to be declared before the
// object that reads it.
class FakeClock
{
public:
    IceUtil::Time now() const { return IceUtil::Time::milliSeconds(m_ms); }
    void advance(int64_t ms) { m_ms += ms; }

private:
    std::atomic<int64_t> m_ms{1000000};
};

TEST(SyncPulseTime, SecondLateCheckWarnsAndAPulseRecovers)
{
    FakeClock clock;
    QxAppTest::LogCapture log;
    // The error threshold is the largest 32-bit int, in milliseconds, so only the warning at 2000
    // ms can be reached here.
    Utilities::SyncPulseTime pulses(2147483647, 2000, [&clock] { return clock.now(); });
    EXPECT_FALSE(pulses.isPulseReceived());

    clock.advance(2500);
    EXPECT_EQ(0, pulses.status()); // one late check is tolerated
    EXPECT_EQ(1, pulses.status());
    EXPECT_TRUE(log.contains("SyncPulseTime::status() Warning no sync pulse detected!"));
    EXPECT_TRUE(pulses.isSynched()); // the error threshold is far away

    // A pulse ends the lateness at once: the next check answers 0 although the one before it
    // warned.
    pulses.pulse();
    EXPECT_TRUE(pulses.isPulseReceived());
    EXPECT_EQ(0, pulses.status());
    clock.advance(2000); // equal to the threshold is within it
    EXPECT_EQ(0, pulses.status());
}

TEST(SyncPulseTime, ErrorAfterTwoChecksBeyondTheErrorThreshold)
{
    FakeClock clock;
    Utilities::SyncPulseTime pulses(5000, 2000, [&clock] { return clock.now(); });
    clock.advance(6000);
    // At 6000 ms both thresholds are passed. isSynched() uses up the one tolerated late check, so
    // the status() after it already reports the error, 2, and not the warning, 1.
    EXPECT_TRUE(pulses.isSynched()); // first late check
    EXPECT_EQ(2, pulses.status());   // the count is shared
    EXPECT_FALSE(pulses.isSynched());
    // The clock has not moved, yet isSynched() answers true again where it answered false just
    // before: reset() starts the judgement afresh.
    pulses.reset();
    EXPECT_FALSE(pulses.isPulseReceived());
    EXPECT_TRUE(pulses.isSynched());
    pulses.setWarningTimeout(100);
    pulses.setErrorTimeout(300);
    EXPECT_EQ(100, pulses.getWarningTimeout());
    EXPECT_EQ(300, pulses.getErrorTimeout());
}

TEST(SyncPulseThread, IntervalStaysWithinOneHundredAndOneThousandMilliseconds)
{
    // Each pair is the interval asked for and the one used. Zero and negative values end at the
    // lower bound too, so the thread cannot be made to pulse without a pause.
    const std::pair<int, int> cases[] = {{5000, 1000}, {400, 400}, {1000, 1000}, {100, 100},
                                         {1, 100},     {0, 100},   {-500, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Utilities::SyncPulseThread::clampInterval(c.first)) << c.first;
}

// Counts its pulses; fails the first `failures` of them with an Ice exception.
class CountingPulse : public Utilities::SyncPulseThread
{
public:
    // 100 ms is the shortest interval the clamp lets through, which keeps the wait for five pulses
    // short.
    CountingPulse(int failures) : SyncPulseThread(100), m_failures(failures) {}

    void waitForPulses(int count)
    {
        // Pulses that came before the call count as well, since the condition is tested before the
        // first wait. There is no time limit: a thread that stops pulsing early hangs the test.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }

protected:
    void pulse() override
    {
        int count;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted before the throw below, so failed pulses also wake the waiter. The local
            // copy lets the failure be decided after the lock is released.
            count = ++m_count;
        }
        m_changed.notify_all();
        if (count <= m_failures)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    const int m_failures;
};

TEST(SyncPulseThread, LogsOnlyTheFirstOfAFailureSeriesAndStops)
{
    QxAppTest::LogCapture log;
    IceUtil::Handle<CountingPulse> pulse = new CountingPulse(4);
    IceUtil::ThreadControl control = pulse->start();
    EXPECT_TRUE(pulse->isRunning());
    // Pulses 1 to 4 throw and the fifth is the first to succeed, so reaching five shows that the
    // thread outlives its failures.
    pulse->waitForPulses(5);
    pulse->stop();
    // The join comes before the last checks, so the thread can neither still be running nor add a
    // log line while they are made.
    control.join();
    EXPECT_FALSE(pulse->isRunning());
    EXPECT_EQ(1, log.count("SyncPulseThread::run: "));
}

} // namespace
