// The thread-safe queue of the decoder pool: empty pops, expiring waits,
// acknowledgement and interruption.
#include "codecs/locking_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Queue = KvrCodec::locking_queue<int>;

TEST(LockingQueueTest, EmptyPopsThrowQueueEmpty)
{
    Queue queue;
    EXPECT_THROW(queue.pop(false), Queue::queue_empty);
    EXPECT_THROW(queue.pop(false, 100), Queue::queue_empty);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(queue.pop(true, 100), Queue::queue_empty);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(LockingQueueTest, ElementsComeInOrderAndAreAcknowledged)
{
    Queue queue;
    for (int i = 0; i < 3; ++i)
        queue.push(i);
    EXPECT_EQ(3u, queue.size());
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(i, queue.pop(true));
            queue.done();
        }
    });
    queue.waitUntilIdle();
    worker.join();
    EXPECT_EQ(0, queue.pending());
    EXPECT_EQ(0u, queue.size());
    queue.done(); // an extra acknowledgement changes nothing
    EXPECT_EQ(0, queue.pending());
}

TEST(LockingQueueTest, InterruptEndsEveryWait)
{
    Queue queue;
    std::thread waiter([&] { EXPECT_THROW(queue.pop(true), Queue::interrupted); });
    queue.interrupt();
    waiter.join();
    queue.push(1);
    std::thread idle([&] { queue.waitUntilIdle(); });
    idle.join();
    // Queued elements can still be taken; an empty queue no longer waits.
    EXPECT_EQ(1, queue.pop(true));
    EXPECT_THROW(queue.pop(true), Queue::interrupted);
    EXPECT_THROW(queue.pop(false), Queue::queue_empty);
}

} // namespace
