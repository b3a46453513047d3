#pragma once
// WM_CLIPBOARDUPDATE notices counted by test windows on their own threads,
// for the test thread to wait on.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace QxPlatformTest {

class ClipboardUpdateCount
{
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
    }
    // Whether `wanted` notices have come within a generous limit.
    bool waitAtLeast(int wanted)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= wanted; });
    }
    int current()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

} // namespace QxPlatformTest
