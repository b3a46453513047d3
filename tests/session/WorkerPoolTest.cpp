#include "session/WorkerPool.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace QxSessionTest {
namespace {

TEST(WorkerPoolTest, StopCancelsWaitingJobsLetsTheRunningOneFinishAndRefusesLaterOnes)
{
    Receiver::WorkerPool pool(1, 2);
    QxTest::Gate started;
    QxTest::Gate release;
    std::atomic<int> ran{0};
    std::atomic<int> cancelled{0};
    const auto count = [&](bool wasCancelled) { ++(wasCancelled ? cancelled : ran); };
    ASSERT_TRUE(pool.post([&](bool wasCancelled) {
        started.open();
        release.wait();
        count(wasCancelled);
    }));
    ASSERT_TRUE(started.wait());
    EXPECT_TRUE(pool.post(count));
    EXPECT_TRUE(pool.post(count));
    EXPECT_FALSE(pool.post(count)); // one thread, two waiting: full

    std::thread stopper([&] { pool.stop(); });
    // The waiting jobs are cancelled before the running one is waited for.
    EXPECT_TRUE(QxTest::waitUntil([&] { return cancelled == 2; }, std::chrono::seconds(60)));
    release.open();
    stopper.join();
    EXPECT_EQ(1, ran);
    EXPECT_EQ(2, cancelled);
    EXPECT_FALSE(pool.post(count));
    EXPECT_EQ(1u, pool.peakThreads());
}

TEST(WorkerPoolTest, APoolEndedByItsOwnJobDoesNotWaitForItself)
{
    auto* pool = new Receiver::WorkerPool(2, 2);
    QxTest::Gate ended;
    ASSERT_TRUE(pool->post([&](bool) {
        delete pool; // the owner's last reference went on the pool's thread
        ended.open();
    }));
    EXPECT_TRUE(ended.wait());
}

} // namespace
} // namespace QxSessionTest
