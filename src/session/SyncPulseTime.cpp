/*
 * Judges how late the latest pulse is by comparing the time since m_lastPulse with two adjustable
 * limits. pulse() moves that time forward, while status() and isSynched() read it and count late
 * checks in a row. The mutex keeps the time, limits and count consistent between threads.
 */
#include "session/SyncPulseTime.h"

#include "core/Log.h"

#include <utility>

namespace Utilities {

SyncPulseTime::SyncPulseTime(int errorTimeoutMs, int warningTimeoutMs, Clock clock)
    : m_clock(std::move(clock)), m_errorTimeout(IceUtil::Time::milliSeconds(errorTimeoutMs)),
      m_warningTimeout(IceUtil::Time::milliSeconds(warningTimeoutMs))
{
    // Counting starts at construction, so a Sender that never pulses still becomes late.
    m_lastPulse = now();
}

SyncPulseTime::~SyncPulseTime() = default;

IceUtil::Time SyncPulseTime::now() const
{
    return m_clock ? m_clock() : IceUtil::Time::now(IceUtil::Time::Monotonic);
}

void SyncPulseTime::pulse()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastPulse = now();
    m_pulseReceived = true;
}

int SyncPulseTime::status()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const IceUtil::Time elapsed = now() - m_lastPulse;
    // With limits of 500 ms for a warning and 1000 ms for an error, a first check at 600 ms gives
    // 0, a second at 700 ms gives 1 and a third at 1100 ms gives 2. Testing both limits lets the
    // error count even if its limit is the smaller one.
    if (elapsed > m_warningTimeout || elapsed > m_errorTimeout) {
        ++m_missCount;
        if (m_missCount < 2)
            return 0;
        if (elapsed > m_errorTimeout) {
            QX_LOG_DEBUG("SyncPulseTime::status() Error no sync pulse detected!");
            return 2;
        }
        QX_LOG_DEBUG("SyncPulseTime::status() Warning no sync pulse detected!");
        return 1;
    }
    m_missCount = 0;
    return 0;
}

bool SyncPulseTime::isSynched()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const IceUtil::Time elapsed = now() - m_lastPulse;
    // Only the error limit matters here, so a delay past just the warning limit clears the shared
    // count.
    if (elapsed > m_errorTimeout) {
        ++m_missCount;
        if (m_missCount > 1) {
            QX_LOG_DEBUG("SyncPulseTime::isSynched() No sync pulse detected.");
            return false;
        }
        return true;
    }
    m_missCount = 0;
    return true;
}

bool SyncPulseTime::isPulseReceived()
{
    return m_pulseReceived;
}

void SyncPulseTime::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_lastPulse is left alone, so elapsed time still runs from the last pulse or from
    // construction.
    m_pulseReceived = false;
    m_missCount = 0;
}

int SyncPulseTime::getErrorTimeout()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_errorTimeout.toMilliSeconds());
}

void SyncPulseTime::setErrorTimeout(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorTimeout = IceUtil::Time::milliSeconds(milliseconds);
}

int SyncPulseTime::getWarningTimeout()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_warningTimeout.toMilliSeconds());
}

void SyncPulseTime::setWarningTimeout(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_warningTimeout = IceUtil::Time::milliSeconds(milliseconds);
}

} // namespace Utilities
