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
    // The event is auto-reset: one waiter takes it, as with notify.
    notify();
}

void CWaitMutex::waitForEvent(const uint32_t* milliseconds)
{
    {
        // The event's lock is taken before the mutex is released, so a
        // notification given after the release cannot be missed.
        std::unique_lock<std::mutex> event(m_eventMutex);
        unlock();
        auto isSet = [this] { return m_eventSet; };
        if (milliseconds == nullptr) {
            m_eventChanged.wait(event, isSet);
        } else {
            m_eventChanged.wait_for(event, std::chrono::milliseconds(*milliseconds), isSet);
        }
        m_eventSet = false;
    }
    lock();
}
