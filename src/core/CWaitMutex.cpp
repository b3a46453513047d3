#include "core/CWaitMutex.h"

#include <chrono>

CWaitMutex::CWaitMutex() = default;

CWaitMutex::~CWaitMutex() = default;

void CWaitMutex::wait()
{
    waitForEvent(nullptr);
}

void CWaitMutex::wait(uint32_t milliseconds)
{
    waitForEvent(&milliseconds);
}

void CWaitMutex::notify()
{
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_eventSet = true;
    }
    m_eventChanged.notify_one();
}

void CWaitMutex::notifyAll()
{
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        // With nobody waiting it is kept like a notify, for the next wait.
        if (m_waiters == 0)
            m_eventSet = true;
        else
            ++m_broadcasts;
    }
    m_eventChanged.notify_all();
}

void CWaitMutex::waitForEvent(const uint32_t* milliseconds)
{
    {
        // The event's lock is taken before the mutex is released, so a
        // notification given after the release cannot be missed.
        std::unique_lock<std::mutex> event(m_eventMutex);
        unlock();
        ++m_waiters;
        const uint64_t broadcasts = m_broadcasts;
        auto woken = [this, broadcasts] { return m_eventSet || m_broadcasts != broadcasts; };
        if (milliseconds == nullptr) {
            m_eventChanged.wait(event, woken);
        } else {
            m_eventChanged.wait_for(event, std::chrono::milliseconds(*milliseconds), woken);
        }
        // A broadcast leaves the event to the next single hand-off.
        if (m_broadcasts == broadcasts)
            m_eventSet = false;
        --m_waiters;
    }
    lock();
}
