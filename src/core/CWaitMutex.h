#pragma once
// A CMutex with an auto-reset event for wait-and-signal hand-offs. A waiter
// holding the mutex releases it while it waits for the event and takes it back
// afterwards. notify wakes one waiter, notifyAll every thread waiting at that
// moment; either, given while nobody waits, stays set and lets the next wait
// return at once.
#include "core/CMutex.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CWaitMutex : public CMutex
{
public:
    CWaitMutex();
    ~CWaitMutex() override;

    // Call with the mutex held (once). Whether the event or the time limit
    // ended the wait is not reported.
    virtual void wait();
    virtual void wait(uint32_t milliseconds);
    virtual void notify();
    virtual void notifyAll();

private:
    void waitForEvent(const uint32_t* milliseconds);

    std::mutex m_eventMutex;
    std::condition_variable m_eventChanged;
    bool m_eventSet = false;
    uint32_t m_waiters = 0;    // threads inside a wait
    uint64_t m_broadcasts = 0; // notifyAll calls that found waiters
};
