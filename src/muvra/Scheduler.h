#pragma once
// Runs every process and produce call of the framework on a pool of worker
// threads. One ordered queue of pending jobs feeds the workers; each job is
// counted in its task and its graph until it ends, and the thread that ends
// the last job of a concluding graph concludes it.
//
// Locks: the framework mutex (owned by the framework state) guards the
// queues, the job counts, the stage tables and the graph states. mtxThreads
// guards the worker list and is taken after the framework mutex, never
// before it; it is never held while waiting for a worker.
//
// A worker holds the framework mutex from the end of one job to the start of
// the next, and releases it only around the task calls and while it waits
// (releaseLock). A process job whose group still has an earlier stage open
// does not hold its worker: it is left with its stage, and the worker that
// finishes the stage before queues it again; a job that could only be left
// so is left with its stage when it is queued (queueProcessJob). Idle workers
// wait on semJobs (giving their processor up a few times before they
// sleep); they are counted, and semJobs
// is posted only for as many of them as there are pending jobs that no woken
// worker is on its way to take. Jobs that a worker's own job queues wake
// nobody at once: the worker takes the first pending job itself once its job
// has ended, and wakes idle workers for the others when it releases the
// mutex.
#include "muvra/Job.h"
#include "muvra/Mutex.h"
#include "muvra/Semaphore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ThreadContext;

namespace Muvra {
struct InputGroup;
struct StageEntry;
struct TaskInternal;

namespace detail {
// The switch of Muvra::setVerbose, read inline on the framework's hot paths.
extern std::atomic<bool> verbose;
} // namespace detail

inline bool verboseOn()
{
    return detail::verbose.load(std::memory_order_relaxed);
}
} // namespace Muvra

// The framework mutex, held through a unique_lock so that functions that
// release it for a while (to call a task or to wait) can hand it on.
using FrameworkLock = std::unique_lock<Tolm::Mutex>;

class Scheduler
{
public:
    // Starts with one worker.
    explicit Scheduler(Tolm::Mutex* frameworkMutex);
    // Ends all workers; running graphs are stopped, not started again.
    ~Scheduler();

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Queues a job for any worker.
    void addJob(const Job& job);
    // Reserves a job for one worker (thread-coherent scheduling).
    void addJobSpecificThread(const Job& job, uint32_t workerIndex);
    // As addJob and addJobSpecificThread, for a worker that holds the
    // framework mutex during its job: idle workers are woken when it releases
    // the mutex (releaseLock).
    void queueJob(const Job& job);
    void queueJobSpecificThread(const Job& job, uint32_t workerIndex);
    // As queueJob, for the process job of the stage at position of the job's
    // group that has just been scheduled. When the graph runs, the group
    // processes in order and every earlier stage of it already has its job
    // (queued, running, left with its stage or being placed), the job is left with its stage at
    // once instead of being queued: no worker could run it before the stage
    // before it has been processed, so none is woken for it, and the worker
    // that finishes that stage queues it (as for a job that a worker took and
    // found an earlier stage open).
    void queueProcessJob(const Job& job, int64_t position);
    // Queues, without counting them again, the productions a graph deferred
    // while it was commencing, and wakes as many workers. Entered with the
    // framework mutex held through lock; leaves it released.
    void queueDeferred(std::deque<Job>& jobs, FrameworkLock& lock);
    // Asks for one produce call of a source (see Muvra::TaskSource).
    bool suggestProduction(Muvra::TaskInternal* task);

    // Replaces all workers by count new ones; running graphs are stopped
    // first and started again afterwards (only stopped when count is 0).
    void setNumThreads(unsigned count);
    unsigned getNumThreads();
    void setInputPinQueueMax(uint32_t limit);
    uint32_t getInputPinQueueMax() const { return m_inputPinQueueMax.load(std::memory_order_relaxed); }
    void setThreadCoherentScheduling(bool on);
    // Framework mutex held.
    bool isThreadCoherentScheduling() const { return m_threadCoherent; }
    void setWorkerThreadPriorities(unsigned level);
    // The priority stamp counter: returns it and counts it down.
    int64_t nextPriority();

    std::string state2string();
    std::string threads2string();
    static std::string job2string(const Job& job);

    // For a worker that is held back waiting for a stage of group to be
    // processed (framework mutex held through lock): takes a queued process
    // job of that group, runs it on the worker in the middle of the worker's
    // own job and returns true with the lock held again; false when no such
    // job is queued.
    bool runPendingJob(ThreadContext& context, Muvra::InputGroup* group, FrameworkLock& lock);

    // For a worker that holds the framework mutex once, before it calls a task
    // or waits: wakes idle workers for the pending jobs nobody is on the way
    // to take, releases the mutex, then wakes the worker it noted to wake.
    void releaseLock(ThreadContext& context, FrameworkLock& lock);

    // Takes the framework mutex for a worker or a task: it is held only for
    // short bookkeeping, so the caller tries it a short while before it
    // sleeps on it.
    static void lockFramework(FrameworkLock& lock);
    // A short pause of a spinning thread.
    static inline void spinPause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
    }

    // The clock of the task and input-group statistics: the framework clock,
    // or, while a worker adds the samples of a job, the reading it took when
    // the task returned (the statistics read no clock of their own).
    static int64_t statisticsClock();

private:
    static void workerRoutine(void* context);
    void execute(ThreadContext& context);
    // Both entered and left with the framework mutex held.
    Job startJob(ThreadContext& context, FrameworkLock& lock);
    void endJob(ThreadContext& context, const Job& job, FrameworkLock& lock);
    // Notes a worker to wake at the next releaseLock (framework mutex held).
    void noteWake(ThreadContext& context, ThreadContext* waiter);
    // Counts idle workers as woken, one for each pending job that no woken
    // worker is on its way to take; the caller posts semJobs that often.
    uint32_t takeIdleWorkers();
    void executeProcess(ThreadContext& context, const Job& job, FrameworkLock& lock);
    // For the stage at position of the group, after the stage before it was
    // processed or abandoned: the worker waiting on it, which forgets it so
    // that it is woken only once; a job left with the stage is queued again
    // instead (unpark) and null returned (framework mutex).
    ThreadContext* takeWaiter(ThreadContext& context, Muvra::InputGroup* group, int64_t position);
    void unpark(ThreadContext& context, Muvra::InputGroup* group, Muvra::StageEntry& entry);
    void executeProduce(ThreadContext& context, const Job& job, FrameworkLock& lock);
    void releasePushedMedia(ThreadContext& context);
    // Adds delta to the job counts of the job's task and graph.
    void countJob(const Job& job, int delta);
    void terminate(std::vector<std::unique_ptr<ThreadContext>>& workers);
    std::string state2stringLocked() const;

    // The pending jobs: a binary heap in job order, in which equal jobs keep
    // the order they were queued in by a running number. Its storage is kept.
    class JobQueue
    {
    public:
        bool empty() const { return m_heap.empty(); }
        std::size_t size() const { return m_heap.size(); }
        void push(const Job& job);
        // Takes the first job; the queue must not be empty.
        Job pop();
        // Takes the first job, in queue order, for which match is true.
        template <typename Match> bool take(Match match, Job& job);
        // The jobs in queue order.
        std::vector<Job> ordered() const;

    private:
        struct Entry
        {
            Job job;
            uint64_t number;
        };
        // Whether a comes after b in queue order.
        static bool after(const Entry& a, const Entry& b)
        {
            const Job::Order order;
            if (order(b.job, a.job))
                return true;
            if (order(a.job, b.job))
                return false;
            return a.number > b.number;
        }
        struct After
        {
            bool operator()(const Entry& a, const Entry& b) const { return after(a, b); }
        };
        std::vector<Entry> m_heap;
        uint64_t m_nextNumber = 0;
    };

    // The running jobs in the order they started. Ending a job removes the
    // earliest started job equal to it in job order, and the text lists them
    // in job order, as an ordered multiset of them would.
    class WorkingJobs
    {
    public:
        void insert(const Job& job) { m_jobs.push_back(job); }
        void erase(const Job& job);
        std::size_t size() const { return m_jobs.size(); }
        std::vector<Job> ordered() const;

    private:
        std::vector<Job> m_jobs;
    };

    // The jobs reserved for one worker each, by worker index, at most one per
    // worker; the slots are kept, so reserving allocates nothing.
    class ThreadJobs
    {
    public:
        bool empty() const { return m_count == 0; }
        std::size_t size() const { return m_count; }
        // Reserves the job for the worker, replacing an older one.
        void put(uint32_t index, const Job& job);
        // Takes the worker's job, if it has one.
        bool take(uint32_t index, Job& job);
        // Takes the first job, in worker order, for which match is true.
        template <typename Match> bool takeFirst(Match match, Job& job);
        // The jobs in worker order.
        std::vector<Job> ordered() const;

    private:
        struct Slot
        {
            bool used = false;
            Job job;
        };
        std::vector<Slot> m_slots;
        std::size_t m_count = 0;
    };

    Tolm::Mutex* m_mutex;
    Tolm::Semaphore m_semJobs;
    std::atomic<uint32_t> m_inputPinQueueMax{0xFFFFFFFFu};
    bool m_threadCoherent = false;
    uint32_t m_schedulerNumber = 0;
    JobQueue m_pendingJobs;
    WorkingJobs m_workingJobs;
    ThreadJobs m_threadJobs;
    int64_t m_nextPriority = 0x7FFFFFFFFFFFFFFELL;
    Tolm::Mutex m_mtxNextPriority;
    std::vector<std::unique_ptr<ThreadContext>> m_workers;
    uint32_t m_setNumber = 0;
    Tolm::Mutex m_mtxThreads;
    // Serialises worker replacements; held while waiting for workers to end.
    Tolm::Mutex m_mtxReplace;
    // Workers asleep on semJobs and not yet woken, and workers woken but not
    // yet back under the framework mutex (both framework mutex).
    uint32_t m_idleWorkers = 0;
    uint32_t m_wakingWorkers = 0;
};
