/*
 * A flag that ended sets for good under the mutex, and that waitForEnd checks between short sleeps
 * against one fixed deadline.
 */
#include "session/ServantEndNotice.h"

#include "core/CustomEventObject.h"

namespace Receiver {

void ServantEndNotice::ended()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

bool ServantEndNotice::hasEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

bool ServantEndNotice::waitForEnd(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag comes before the deadline, so an end already marked gives true even with a zero
    // limit.
    while (!m_ended) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || Utilities::CustomEventObject::isShutdownStarted())
            return false;
        // With 200 ms left the rounds last about 80, 80 and 40 ms.
        m_changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                std::chrono::milliseconds(80)));
    }
    return true;
}

} // namespace Receiver
