// The base of the session's threads: a body waiting on the base's monitor
// ends when stop() is asked, also when the stop comes before the body waits,
// and the thread reports that it runs until its body has ended, which
// waitUntilStopped waits for.
#include "session/SessionThread.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Waits on the base's monitor for the stop request once it has begun.
class WaitingThread : public Receiver::SessionThread
{
public:
    void run() override
    {
        Leaving leaving(*this);
        began.open();
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        while (!m_stop)
            m_monitor.wait();
    }
    QxTest::Gate began;
};

TEST(SessionThreadTest, StopEndsABodyWaitingOnTheMonitorWhetherItCameBeforeOrAfterTheWait)
{
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stop before the start" : "stop while waiting");
        IceUtil::Handle<WaitingThread> thread = new WaitingThread;
        if (stopFirst)
            thread->stop();
        IceUtil::ThreadControl control = thread->startThread();
        EXPECT_TRUE(thread->isRunning() || stopFirst);
        ASSERT_TRUE(thread->began.wait(std::chrono::seconds(30)));
        thread->stop();
        thread->waitUntilStopped();
        EXPECT_FALSE(thread->isRunning());
        control.join();
    }
}

} // namespace
