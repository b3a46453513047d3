#pragma once
// Counts the finished images of the legacy path, for the receiver call-back
// servant that waits until an update's images are all done.
//
// waitFor(n, deadline) waits while fewer than n have been counted, the
// counter is enabled and the deadline has not passed; then it takes n off the
// count (never below 0: images counted beyond n stay for the next wait) and
// returns the count it found. disable() frees every waiter at once, and every
// later wait returns at once, until reset().
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace KvrCodec {

class ImageCompletionCounter
{
public:
    void reset();
    void increment();
    void disable();
    int64_t waitFor(int64_t n, std::chrono::steady_clock::time_point deadline);

    int64_t count() const;
    bool enabled() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_count = 0;
    bool m_enabled = true;
};

} // namespace KvrCodec
