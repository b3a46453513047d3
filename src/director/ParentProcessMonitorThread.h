#pragma once
// Watches the process that started the receiver and calls back once it has
// ended. The process is opened as a process descriptor (a zombie counts as
// ended); the thread also waits on a wake-up descriptor, so the destructor
// can end and join it at any time.
//
//   ParentProcessMonitorThread monitor([&] { application->stop(); });
//   monitor.setParentProcessId(pid);
//   monitor.start();
#include "core/CThread.h"

#include <atomic>
#include <functional>

namespace Receiver {

class ParentProcessMonitorThread : public CThread
{
public:
    explicit ParentProcessMonitorThread(std::function<void()> onParentEnded);
    ~ParentProcessMonitorThread() override;

    int getParentProcessId() const { return m_parentProcessId.load(); }
    void setParentProcessId(int pid) { m_parentProcessId.store(pid); }

    void run() override;

private:
    const std::function<void()> m_onParentEnded;
    std::atomic<int> m_parentProcessId{0};
    int m_wakeFd;
};

} // namespace Receiver
