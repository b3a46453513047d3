/*
 * One mutex and one condition variable guard both the work queue and the shutdown flag. Shutdown
 * is final: nothing here clears the flag.
 */
#include "SampleState.h"

namespace SamplePlugin {

SampleState::SampleState(bool deaf, SampleEventLog* heldLog) : m_deaf(deaf), m_heldLog(heldLog) {}

void SampleState::post(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work.push_back(std::move(work));
    m_changed.notify_all();
}

void SampleState::requestShutdown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdown = true;
    m_changed.notify_all();
}

void SampleState::runUntilShutdown()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_shutdown || !m_work.empty(); });
        // Shutdown wins over queued work: whatever is still in the queue is not run.
        if (m_shutdown)
            return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // Work runs unlocked, so it may call post or requestShutdown itself and listeners can
        // queue more meanwhile.
        lock.unlock();
        work();
        lock.lock();
    }
}

void SampleState::waitForShutdown()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_shutdown; });
}

void SampleState::enterListener(const std::string& operation)
{
    if (!m_deaf)
        return;
    // Logged before the wait, so the entry shows a call that is still blocked.
    if (m_heldLog)
        m_heldLog->write("held " + operation);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_shutdown; });
}

} // namespace SamplePlugin
