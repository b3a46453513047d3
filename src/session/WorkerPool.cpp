/*
 * Runs posted jobs on a bounded set of threads that share one State with the pool object. post
 * queues a job and either starts a thread or wakes an idle one; run takes jobs from the front
 * until the pool is stopped. The queue, the thread list and the counters are used under State's
 * mutex, while jobs run without it, so a job may call back into the pool.
 */
#include "session/WorkerPool.h"

#include "core/Log.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Receiver {

// Held by shared_ptr from the pool and from its threads, because a detached thread goes on using
// it after the pool is gone.
struct WorkerPool::State
{
    State(std::size_t threads, std::size_t waiting) : maxThreads(threads), maxWaiting(waiting) {}

    const std::size_t maxThreads;
    const std::size_t maxWaiting;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
    std::size_t peak = 0;
    bool stopped = false;
};

namespace {

void runJob(const WorkerPool::Job& job, bool cancelled)
{
    try {
        job(cancelled);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("WorkerPool: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("WorkerPool: unexpected exception");
    }
}

} // namespace

WorkerPool::WorkerPool(std::size_t maxThreads, std::size_t maxWaiting)
    : m_state(std::make_shared<State>(maxThreads == 0 ? 1 : maxThreads, maxWaiting))
{
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::post(Job job)
{
    State& state = *m_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.stopped)
        return false;
    // When no thread can be started, 2 idle threads and a maxWaiting of 3 allow 5 queued jobs; a
    // sixth is refused.
    const bool mayStart = state.idle == 0 && state.threads.size() < state.maxThreads;
    // Jobs beyond the idle threads wait.
    if (!mayStart && state.jobs.size() >= state.idle + state.maxWaiting)
        return false;
    state.jobs.push_back(std::move(job));
    if (mayStart) {
        std::shared_ptr<State> shared = m_state;
        state.threads.emplace_back([shared] { run(shared); });
        if (state.threads.size() > state.peak)
            state.peak = state.threads.size();
    } else {
        state.wake.notify_one();
    }
    return true;
}

void WorkerPool::stop()
{
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopped = true;
        // Taking both lists under the lock leaves run an empty queue, which is its sign to return,
        // and a second stop nothing to do.
        dropped.swap(m_state->jobs);
        threads.swap(m_state->threads);
        m_state->wake.notify_all();
    }
    for (const Job& job : dropped)
        runJob(job, true);
    for (std::thread& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

std::size_t WorkerPool::peakThreads() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->peak;
}

std::size_t WorkerPool::waiting() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->jobs.size();
}

void WorkerPool::run(const std::shared_ptr<State>& shared)
{
    State& state = *shared;
    for (;;) {
        // Declared inside the loop so that the job and what it captured are released before the
        // next wait, with the mutex free; that release may destroy the pool, and stop needs the
        // mutex.
        Job job;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            ++state.idle;
            state.wake.wait(lock, [&state] { return state.stopped || !state.jobs.empty(); });
            --state.idle;
            if (state.jobs.empty())
                return;
            job = std::move(state.jobs.front());
            state.jobs.pop_front();
        }
        runJob(job, false);
    }
}

} // namespace Receiver
