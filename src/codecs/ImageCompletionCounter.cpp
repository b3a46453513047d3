/*
 * Counts finished images under one mutex. Increments, disabling and resets wake the waiters after
 * the lock is released, so that a woken thread can take it at once.
 */
#include "codecs/ImageCompletionCounter.h"

#include <algorithm>

namespace KvrCodec {

void ImageCompletionCounter::reset()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
        m_enabled = true;
    }
    m_changed.notify_all();
}

void ImageCompletionCounter::increment()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    m_changed.notify_all();
}

void ImageCompletionCounter::disable()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_enabled = false;
    }
    m_changed.notify_all();
}

int64_t ImageCompletionCounter::waitFor(int64_t n, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return !m_enabled || m_count >= n; });
    const int64_t found = m_count;
    if (!m_enabled)
        return found;
    // Finding 5 with n = 3 leaves 2 for the next wait; a timeout that found 2 leaves 0. A negative
    // n takes nothing, and a disabled counter keeps its count.
    m_count = std::max<int64_t>(0, m_count - std::max<int64_t>(0, n));
    return found;
}

int64_t ImageCompletionCounter::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

bool ImageCompletionCounter::enabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

} // namespace KvrCodec
