#pragma once
// Sends the receiver's synchronisation pulse at a fixed interval on a thread
// of its own; a subclass supplies the pulse action (the session calls the
// Sender's sync). The interval is kept within 100..1000 ms: a Sender's
// time-out of 1 ms or less must not flood the connection, and a long one
// must not starve it. Only the first failure of a series is logged.
//
//   IceUtil::Handle<MyPulse> pulse = new MyPulse(senderTimeoutMs / 2);
//   IceUtil::ThreadControl control = pulse->start();
//   ...
//   pulse->stop();
//   control.join();
#include <IceUtil/Monitor.h>
#include <IceUtil/Mutex.h>
#include <IceUtil/Thread.h>
#include <IceUtil/Time.h>

#include <atomic>

namespace Utilities {

class SyncPulseThread : public IceUtil::Thread
{
public:
    static constexpr int minimumIntervalMs = 100;
    static constexpr int maximumIntervalMs = 1000;

    explicit SyncPulseThread(int intervalMs);

    IceUtil::ThreadControl start();
    bool isRunning() const { return m_running; }
    int getInterval() const { return static_cast<int>(m_interval.toMilliSeconds()); }

    void run() override;
    // Ends the loop after the current wait or action; any thread.
    virtual void stop();
    // Waits, with no time limit, until run() has returned its last use of
    // the object and of what pulse() reaches (at once when never started).
    void waitUntilStopped();

    // The interval the thread uses for a requested one.
    static int clampInterval(int intervalMs);

protected:
    virtual void pulse() = 0;

private:
    IceUtil::Monitor<IceUtil::Mutex> m_monitor;
    const IceUtil::Time m_interval;
    bool m_stopRequested = false;
    std::atomic<bool> m_running{false};
};

} // namespace Utilities
