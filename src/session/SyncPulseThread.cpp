/*
 * Runs pulse() after each timed wait until a stop is requested, with the stop flag guarded by the
 * monitor that also wakes the waiters. A failing pulse does not end the loop.
 */
#include "session/SyncPulseThread.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"

#include <algorithm>

namespace Utilities {

int SyncPulseThread::clampInterval(int intervalMs)
{
    return std::clamp(intervalMs, minimumIntervalMs, maximumIntervalMs);
}

SyncPulseThread::SyncPulseThread(int intervalMs) : m_interval(IceUtil::Time::milliSeconds(clampInterval(intervalMs)))
{
}

IceUtil::ThreadControl SyncPulseThread::start()
{
    // Set before the thread exists: a thread that finished at once would otherwise have its false
    // overwritten, and waitUntilStopped() would never return.
    m_running = true;
    try {
        return IceUtil::Thread::start();
    } catch (...) {
        m_running = false;
        throw;
    }
}

void SyncPulseThread::stop()
{
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    m_stopRequested = true;
    m_monitor.notifyAll();
}

void SyncPulseThread::run()
{
    bool logNext = true;
    for (;;) {
        try {
            {
                IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
                // The flag is tested before the wait as well, since a stop() that came during
                // pulse() has already sent its notification.
                if (!m_stopRequested)
                    m_monitor.timedWait(m_interval);
                if (m_stopRequested)
                    break;
            }
            // Runs outside the monitor, so a slow pulse does not block stop().
            pulse();
            logNext = true;
        } catch (const IceUtil::Exception& e) {
            if (logNext)
                QX_LOG_DEBUG("SyncPulseThread::run: " << iceExceptionText(e));
            logNext = false;
        } catch (...) {
            if (logNext)
                QX_LOG_ERROR("SyncPulseThread::run Unexpected exception");
            logNext = false;
        }
    }
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    m_running = false;
    m_monitor.notifyAll();
}

void SyncPulseThread::waitUntilStopped()
{
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    while (m_running)
        m_monitor.wait();
}

} // namespace Utilities
