// The counter with which the receiver call-back servant waits for an
// update's images: counts beyond the wait stay, waits are bounded, and
// disable frees every waiter.
#include "codecs/ImageCompletionCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using KvrCodec::ImageCompletionCounter;
using Clock = std::chrono::steady_clock;

TEST(ImageCompletionCounterTest, WaitsTakeTheirCountAndLeaveTheRest)
{
    struct Case
    {
        int increments;
        int64_t n;
        int64_t found;
        int64_t left;
    };
    // Each row waits long enough to hang the test when it would wait.
    const Case cases[] = {
        {3, 3, 3, 0},  // exactly the count
        {5, 3, 5, 2},  // overshoot: the next update's images stay
        {0, 0, 0, 0},  // an empty update
        {2, -1, 2, 2}, // a forged negative count takes nothing
        {7, 1, 7, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.increments);
        ImageCompletionCounter counter;
        for (int i = 0; i < c.increments; ++i)
            counter.increment();
        EXPECT_EQ(c.found, counter.waitFor(c.n, Clock::now() + std::chrono::minutes(5)));
        EXPECT_EQ(c.left, counter.count());
    }
}

TEST(ImageCompletionCounterTest, AWaitEndsAtItsDeadlineOrWhenTheCountIsReached)
{
    ImageCompletionCounter counter;
    counter.increment();
    // Too few before the deadline: what there was is taken.
    EXPECT_EQ(1, counter.waitFor(3, Clock::now() + std::chrono::milliseconds(20)));
    EXPECT_EQ(0, counter.count());

    std::thread producer([&] {
        for (int i = 0; i < 4; ++i)
            counter.increment();
    });
    const int64_t found = counter.waitFor(3, Clock::now() + std::chrono::minutes(5));
    producer.join();
    EXPECT_GE(found, 3);
    EXPECT_EQ(4 - 3, counter.count());
}

TEST(ImageCompletionCounterTest, DisableFreesEveryWaiterUntilReset)
{
    ImageCompletionCounter counter;
    counter.increment();
    std::thread waiter([&] { EXPECT_EQ(1, counter.waitFor(5, Clock::now() + std::chrono::minutes(5))); });
    counter.disable();
    waiter.join();
    EXPECT_FALSE(counter.enabled());
    EXPECT_EQ(1, counter.count()); // a disabled wait takes nothing
    EXPECT_EQ(1, counter.waitFor(100, Clock::now() + std::chrono::minutes(5)));
    counter.reset();
    EXPECT_TRUE(counter.enabled());
    EXPECT_EQ(0, counter.count());
}

} // namespace
