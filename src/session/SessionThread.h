#pragma once
// The base of a session's own threads: it says whether the thread runs, from
// the start request until the thread has left its body (the body clears
// m_running on every way out, e.g. with a RunningGuard), and carries the
// stop request a body that waits on m_monitor checks (m_stop, under the
// monitor; stop() wakes every waiter).
#include <IceUtil/Monitor.h>
#include <IceUtil/Mutex.h>
#include <IceUtil/Thread.h>
#include <atomic>

namespace Receiver {

class SessionThread : public IceUtil::Thread
{
public:
    IceUtil::ThreadControl startThread()
    {
        m_running = true;
        try {
            return start();
        } catch (...) {
            m_running = false;
            throw;
        }
    }

    bool isRunning() const { return m_running; }

    void stop()
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        m_stop = true;
        m_monitor.notifyAll();
    }

protected:
    std::atomic<bool> m_running{false};
    IceUtil::Monitor<IceUtil::Mutex> m_monitor;
    bool m_stop = false; // under m_monitor
};

} // namespace Receiver
