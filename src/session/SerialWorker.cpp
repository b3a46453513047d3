/*
 * Runs posted jobs on one thread fed by a queue under one mutex. post appends, run takes from the
 * front, and stop empties the queue and joins. Jobs are called with the mutex released, so a job
 * may post in turn. An accepted job is called with false by run, or with true by the thread that
 * replaced or dropped it.
 */
#include "session/SerialWorker.h"

#include "core/Log.h"

#include <algorithm>
#include <exception>

namespace Receiver {

namespace {

void runSerialJob(const SerialWorker::Job& job, bool cancelled)
{
    // An exception leaving a job would end the process from the worker thread, and in stop it
    // would skip the remaining cancellations and the join.
    try {
        job(cancelled);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("SerialWorker: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("SerialWorker: unexpected exception");
    }
}

} // namespace

SerialWorker::SerialWorker(std::size_t maxWaiting) : m_maxWaiting(maxWaiting) {}

SerialWorker::~SerialWorker()
{
    stop();
}

bool SerialWorker::post(Job job)
{
    return post(-1, std::move(job));
}

bool SerialWorker::post(int kind, Job job)
{
    Job replaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return false;
        if (kind >= 0) {
            auto same = std::find_if(m_jobs.begin(), m_jobs.end(),
                                     [kind](const Entry& entry) { return entry.kind == kind; });
            if (same != m_jobs.end()) {
                replaced = std::move(same->job);
                m_jobs.erase(same);
            }
        }
        // Checked after the removal, so a replacement fits a full queue: 16 waiting become 15,
        // then 16 again.
        if (m_jobs.size() >= m_maxWaiting)
            return false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_jobs.push_back(Entry{kind, std::move(job)});
        m_wake.notify_all();
    }
    // Outside the lock: a cancellation may post again.
    if (replaced)
        runSerialJob(replaced, true);
    return true;
}

void SerialWorker::stop()
{
    std::deque<Entry> dropped;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        dropped.swap(m_jobs);
        // Taken under the lock, so a second stop finds nothing to join.
        thread.swap(m_thread);
        m_wake.notify_all();
    }
    for (const Entry& entry : dropped)
        runSerialJob(entry.job, true);
    // Never reached from a job: the thread cannot join itself.
    if (thread.joinable())
        thread.join();
}

void SerialWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
            // Awake with no jobs means stopped.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front().job);
            m_jobs.pop_front();
        }
        runSerialJob(job, false);
    }
}

} // namespace Receiver
