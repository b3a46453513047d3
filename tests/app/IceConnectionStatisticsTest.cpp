// The process-wide byte counters behind the communicator's observer.
#include "app/IceConnectionStatistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Utilities::IceConnectionStatistics;

// Checks that byte counts added to the process-wide received and sent counters come back from the
// take calls exactly once, whether added directly, through a connection observer or from several
// threads. A take returns the count and leaves zero behind. Because the counters are static and
// outlive a test, the fixture drains both before each one, so the exact totals expected below
// don't depend on which tests ran earlier.
class ByteCounters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        IceConnectionStatistics::takeBytesReceived();
        IceConnectionStatistics::takeBytesSent();
    }
};

TEST_F(ByteCounters, ATakeHandsOverWhatWasCountedSinceThePreviousTake)
{
    IceConnectionStatistics::addReceivedBytes(100);
    IceConnectionStatistics::addReceivedBytes(50);
    IceConnectionStatistics::addSentBytes(7);
    EXPECT_EQ(150u, IceConnectionStatistics::takeBytesReceived());
    // A second take with no add in between must give 0, which shows that the first one reset the
    // counter.
    EXPECT_EQ(0u, IceConnectionStatistics::takeBytesReceived());
    // The two counters are apart.
    EXPECT_EQ(7u, IceConnectionStatistics::takeBytesSent());
    EXPECT_EQ(0u, IceConnectionStatistics::takeBytesSent());
}

TEST_F(ByteCounters, CountersAreUnsigned32BitAndWrap)
{
    IceConnectionStatistics::addSentBytes(0x80000000u);
    EXPECT_EQ(0x80000000u, IceConnectionStatistics::takeBytesSent());
    IceConnectionStatistics::addSentBytes(0xffffffffu);
    // 0xffffffff + 2 is 0x100000001, and the low 32 bits leave 1.
    IceConnectionStatistics::addSentBytes(2);
    EXPECT_EQ(1u, IceConnectionStatistics::takeBytesSent());
}

// The observer's connection observer feeds the same counters.
TEST_F(ByteCounters, TheConnectionObserverAddsToTheCounters)
{
    IceConnectionStatistics statistics;
    const Ice::Instrumentation::ConnectionObserverPtr observer = statistics.getConnectionObserver(
        Ice::ConnectionInfoPtr(), Ice::EndpointPtr(), Ice::Instrumentation::ConnectionStateActive,
        Ice::Instrumentation::ConnectionObserverPtr());
    // Stops the test here on a null observer, before the calls below dereference it.
    ASSERT_TRUE(observer);
    observer->receivedBytes(300);
    observer->sentBytes(20);
    EXPECT_EQ(300u, IceConnectionStatistics::takeBytesReceived());
    EXPECT_EQ(20u, IceConnectionStatistics::takeBytesSent());
}

// Eight threads add while one takes: every byte is taken exactly once.
TEST_F(ByteCounters, TakesWhileThreadsAddLoseAndRepeatNothing)
{
    constexpr int Adders = 8;
    constexpr int AddsPerThread = 20000;
    std::atomic<int> running{Adders};
    std::mutex mutex;
    std::condition_variable started;
    int ready = 0;
    std::condition_variable taken;
    int takes = 0;
    std::vector<std::thread> adders;
    for (int t = 0; t < Adders; ++t) {
        adders.emplace_back([&, t] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++ready;
            }
            started.notify_all();
            for (int i = 0; i < AddsPerThread; ++i) {
                IceConnectionStatistics::addReceivedBytes(static_cast<uint32_t>(t + 1));
                IceConnectionStatistics::addSentBytes(3);
                // At i == 10000 an adder has 9999 rounds left, so none can finish before the first
                // take. This keeps running above zero until the loop below has run at least once.
                if (i == AddsPerThread / 2) {
                    // Halfway, until the taker has taken at least once.
                    std::unique_lock<std::mutex> lock(mutex);
                    taken.wait(lock, [&] { return takes > 0; });
                }
            }
            running.fetch_sub(1);
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return ready == Adders; });
    }
    uint64_t received = 0;
    uint64_t sent = 0;
    int takesWhileAdding = 0;
    while (running.load() > 0) {
        received += IceConnectionStatistics::takeBytesReceived();
        sent += IceConnectionStatistics::takeBytesSent();
        ++takesWhileAdding;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex so that an adder between testing its predicate and going to
            // sleep can't miss the notification.
            takes = takesWhileAdding;
        }
        taken.notify_all();
    }
    for (std::thread& adder : adders) {
        adder.join();
    }
    // Adders may count more after the loop's last take and before running reaches zero; once they
    // are joined, this take collects that rest.
    received += IceConnectionStatistics::takeBytesReceived();
    sent += IceConnectionStatistics::takeBytesSent();

    EXPECT_GT(takesWhileAdding, 0);
    // Thread t adds t + 1 bytes a round, so a round of all eight is 36 and the total 20000 * 36 =
    // 720000.
    EXPECT_EQ(uint64_t{AddsPerThread} * (Adders * (Adders + 1) / 2), received);
    EXPECT_EQ(uint64_t{AddsPerThread} * Adders * 3, sent);
}

} // namespace
