#pragma once
// The base of a session's own threads: it says whether the thread runs, from
// the start request until the thread has left its body (the body ends with a
// Leaving guard, which marks that on every way out and wakes
// waitUntilStopped), and carries the stop request a body that waits on
// m_monitor checks (m_stop, under the monitor; stop() wakes every waiter).
// Past its Leaving guard a body touches neither its session nor the thread
// object's members, so the session may go once waitUntilStopped returns.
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

    // Waits, with no time limit, until the body has been left (at once for a
    // thread never started). Never from the thread itself.
    void waitUntilStopped()
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        while (m_running)
            m_monitor.wait();
    }

protected:
    // The body's first statement: marks the body left on every way out.
    class Leaving
    {
    public:
        explicit Leaving(SessionThread& thread) : m_thread(thread) {}
        ~Leaving() { m_thread.finished(); }
        Leaving(const Leaving&) = delete;
        Leaving& operator=(const Leaving&) = delete;

    private:
        SessionThread& m_thread;
    };

    std::atomic<bool> m_running{false};
    IceUtil::Monitor<IceUtil::Mutex> m_monitor;
    bool m_stop = false; // under m_monitor

private:
    void finished()
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        m_running = false;
        m_monitor.notifyAll();
    }
};

} // namespace Receiver
