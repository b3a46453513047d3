/*
 * Holds datagrams between arrival and departure: admit() asks the direction's model for release
 * times and queues one copy for each, and release() hands the due copies to a callback. Both
 * directions share one queue, ordered by time. The mutex guards the counters alone, so admit(),
 * waitUs() and release() have to be called from one thread, while counters() may be read from
 * another.
 */
#include "ImpairmentQueue.h"

#include <poll.h>
#include <time.h>

namespace KeloTest {

ImpairmentQueue::ImpairmentQueue(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA)
    : models_{ImpairmentModel(aToB), ImpairmentModel(bToA)}
{
}

void ImpairmentQueue::admit(int direction, const uint8_t* bytes, size_t size, uint64_t now)
{
    direction &= 1;
    const std::vector<uint64_t> releases = models_[direction].decide(static_cast<uint32_t>(size), now);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++counters_[direction].received;
        // The model's totals are copied under the lock, so counters() never has to touch the
        // unlocked models.
        counters_[direction].lost = models_[direction].lost();
        counters_[direction].duplicated = models_[direction].duplicated();
    }
    for (uint64_t at : releases) {
        // Each entry owns its bytes, so the caller may reuse its buffer. order_ makes copies with
        // equal release times leave in the order they were admitted.
        queue_.push(Scheduled{at, order_++, direction, std::vector<uint8_t>(bytes, bytes + size)});
    }
}

int64_t ImpairmentQueue::waitUs(uint64_t now) const
{
    if (queue_.empty()) {
        return -1;
    }
    // The comparison comes first because the unsigned difference would wrap for an overdue copy.
    return queue_.top().release > now ? static_cast<int64_t>(queue_.top().release - now) : 0;
}

void ImpairmentQueue::release(uint64_t now, const std::function<bool(int, const uint8_t*, size_t)>& send)
{
    while (!queue_.empty() && queue_.top().release <= now) {
        // item refers into the queue, so the pop has to come last and send must not admit
        // anything. A copy that send refuses is popped too and not tried again.
        const Scheduled& item = queue_.top();
        {
            // Counted before it leaves, so a peer that has it sees the count.
            std::lock_guard<std::mutex> guard(mutex_);
            ++counters_[item.direction].forwarded;
        }
        if (!send(item.direction, item.bytes.data(), item.bytes.size())) {
            std::lock_guard<std::mutex> guard(mutex_);
            --counters_[item.direction].forwarded;
        }
        queue_.pop();
    }
}

ImpairmentQueue::Counters ImpairmentQueue::counters(int direction) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return counters_[direction & 1];
}

uint64_t ImpairmentQueue::clockUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void ImpairmentQueue::poll(pollfd* fds, unsigned count, int64_t waitUs)
{
    // 1500000 µs becomes 1 s and 500000000 ns. A negative wait passes a null timeout instead,
    // which blocks until a descriptor is ready.
    timespec wait{waitUs / 1000000, (waitUs % 1000000) * 1000};
    ppoll(fds, count, waitUs < 0 ? nullptr : &wait, nullptr);
}

} // namespace KeloTest
