#pragma once
// Bookkeeping of the Sender's synchronisation pulses: the time of the last
// one and how late it is. status() answers 0 (fine), 1 (warning) or 2 (error);
// one late check is tolerated, the second one in a row counts. status() and
// isSynched() share the count of late checks.
//
// Time comes from the monotonic clock; tests hand in a clock of their own.
#include <IceUtil/Time.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace Utilities {

class SyncPulseTime
{
public:
    using Clock = std::function<IceUtil::Time()>;

    SyncPulseTime(int errorTimeoutMs, int warningTimeoutMs, Clock clock = Clock());
    virtual ~SyncPulseTime();

    virtual void pulse();
    virtual int status();
    virtual bool isSynched();
    virtual bool isPulseReceived();
    virtual void reset();
    virtual int getErrorTimeout();
    virtual void setErrorTimeout(int milliseconds);
    virtual int getWarningTimeout();
    virtual void setWarningTimeout(int milliseconds);

private:
    IceUtil::Time now() const;

    std::mutex m_mutex;
    Clock m_clock;
    std::atomic<bool> m_pulseReceived{false};
    IceUtil::Time m_lastPulse;
    IceUtil::Time m_errorTimeout;
    IceUtil::Time m_warningTimeout;
    int m_missCount = 0;
};

} // namespace Utilities
