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
#include "muvra/Job.h"
#include "muvra/Mutex.h"
#include "muvra/Semaphore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ThreadContext;

namespace Muvra {
struct InputGroup;
struct TaskInternal;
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
    // Queues, without counting them again, the productions a graph deferred
    // while it was commencing, and wakes as many workers.
    void queueDeferred(std::deque<Job>& jobs);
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

private:
    static void workerRoutine(void* context);
    void execute(ThreadContext& context);
    Job startJob(ThreadContext& context, FrameworkLock& lock);
    void endJob(const Job& job, FrameworkLock& lock);
    void executeProcess(ThreadContext& context, const Job& job, FrameworkLock& lock);
    void executeProduce(ThreadContext& context, const Job& job, FrameworkLock& lock);
    void releasePushedMedia(ThreadContext& context);
    // Adds delta to the job counts of the job's task and graph.
    void countJob(const Job& job, int delta);
    void terminate(std::vector<std::unique_ptr<ThreadContext>>& workers);
    std::string state2stringLocked() const;

    // Recycles the nodes of the job containers: every job passes through two
    // of them, and all their changes happen under the framework mutex.
    struct NodeCache
    {
        NodeCache() { free.reserve(4096); }
        ~NodeCache();
        std::vector<void*> free;
        std::size_t nodeSize = 0;
    };
    template <typename T> struct NodeAllocator
    {
        using value_type = T;
        explicit NodeAllocator(NodeCache* nodeCache) : cache(nodeCache) {}
        template <typename U> NodeAllocator(const NodeAllocator<U>& other) : cache(other.cache) {}
        T* allocate(std::size_t n)
        {
            if (n == 1 && cache->nodeSize == sizeof(T) && !cache->free.empty()) {
                void* node = cache->free.back();
                cache->free.pop_back();
                return static_cast<T*>(node);
            }
            return static_cast<T*>(::operator new(n * sizeof(T)));
        }
        void deallocate(T* node, std::size_t n)
        {
            if (n == 1 && (cache->nodeSize == 0 || cache->nodeSize == sizeof(T)) &&
                cache->free.size() < 4096) {
                cache->nodeSize = sizeof(T);
                cache->free.push_back(node);
                return;
            }
            ::operator delete(node);
        }
        template <typename U> bool operator==(const NodeAllocator<U>& other) const
        {
            return cache == other.cache;
        }
        template <typename U> bool operator!=(const NodeAllocator<U>& other) const
        {
            return cache != other.cache;
        }
        NodeCache* cache;
    };
    using JobSet = std::multiset<Job, Job::Order, NodeAllocator<Job>>;

    NodeCache m_nodeCache;
    Tolm::Mutex* m_mutex;
    Tolm::Semaphore m_semJobs;
    std::atomic<uint32_t> m_inputPinQueueMax{0xFFFFFFFFu};
    bool m_threadCoherent = false;
    uint32_t m_schedulerNumber = 0;
    JobSet m_pendingJobs;
    JobSet m_workingJobs;
    std::map<uint32_t, Job> m_threadJobs;
    int64_t m_nextPriority = 0x7FFFFFFFFFFFFFFELL;
    Tolm::Mutex m_mtxNextPriority;
    std::vector<std::unique_ptr<ThreadContext>> m_workers;
    uint32_t m_setNumber = 0;
    Tolm::Mutex m_mtxThreads;
    // Serialises worker replacements; held while waiting for workers to end.
    Tolm::Mutex m_mtxReplace;
    // Counts of semJobs whose jobs a held-back worker took over directly
    // (framework mutex); a worker woken by such a count goes back to waiting.
    uint32_t m_semJobsSurplus = 0;
};
