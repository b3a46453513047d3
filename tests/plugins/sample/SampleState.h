#pragma once
// What a sample plug-in's threads share: work that listeners hand to the
// main thread (calls back into the receiver must not run on the thread that
// reads the connection), the shutdown request, and the deaf mode's block.
#include "SampleEventLog.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace SamplePlugin {

class SampleState
{
public:
    // With a log, a deaf state writes "held <operation>" for each listener
    // call it holds.
    explicit SampleState(bool deaf, SampleEventLog* heldLog = nullptr);

    // Queues work for the main thread.
    void post(std::function<void()> work);
    void requestShutdown();
    // Runs queued work on the calling thread until shutdown is requested.
    void runUntilShutdown();
    // Waits for shutdown without running work.
    void waitForShutdown();
    // Called first by every listener operation: in deaf mode it returns only
    // once shutdown is requested, so the thread that calls the listener
    // stops until then.
    void enterListener(const std::string& operation = std::string());

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    bool m_shutdown = false;
    const bool m_deaf;
    SampleEventLog* const m_heldLog;
};

} // namespace SamplePlugin
