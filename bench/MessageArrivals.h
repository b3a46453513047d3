#pragma once
// When each message reached a benchmark's plug-in listener: the listener
// calls arrived(), the timing thread waits for the n-th arrival.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace QxBench {

class MessageArrivals
{
public:
    using Clock = std::chrono::steady_clock;

    void arrived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = Clock::now();
        ++m_count;
        m_changed.notify_all();
    }

    // Waits for the n-th arrival and gives its time; throws std::runtime_error
    // when it does not come within 30 s.
    Clock::time_point waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= n; }))
            throw std::runtime_error("a message from the Sender did not arrive");
        return m_arrived;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_arrived;
    int m_count = 0;
};

} // namespace QxBench
