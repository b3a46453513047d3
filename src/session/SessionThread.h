#pragma once
// The base of a session's own threads: it says whether the thread runs, from
// the start request until the thread has left its body (the body clears
// m_running on every way out, e.g. with a RunningGuard).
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

protected:
    std::atomic<bool> m_running{false};
};

} // namespace Receiver
