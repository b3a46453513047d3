#include "muvra/Scheduler.h"

#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/MuvraGraph.h"
#include "muvra/MuvraState.h"
#include "muvra/Push.h"
#include "muvra/StopWatch.h"
#include "muvra/StringFormat.h"
#include "muvra/Task.h"
#include "muvra/TaskInternal.h"
#include "muvra/TaskSource.h"
#include "muvra/Thread.h"
#include "muvra/ThreadContext.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <new>
#include <thread>
#include <utility>

using Muvra::InputGroup;
using Muvra::InputPin;
using Muvra::Media;
using Muvra::StageEntry;
using Muvra::TaskInternal;

namespace {

// The clock reading a worker lends to the statistics while it adds the
// samples of a job; kNoReading otherwise.
constexpr int64_t kNoReading = INT64_MIN;
thread_local int64_t t_statisticsTime = kNoReading;

// Lends a clock reading to the statistics of the calling thread for its scope.
class StatisticsTime
{
public:
    explicit StatisticsTime(int64_t now) { t_statisticsTime = now; }
    ~StatisticsTime() { t_statisticsTime = kNoReading; }
    StatisticsTime(const StatisticsTime&) = delete;
    StatisticsTime& operator=(const StatisticsTime&) = delete;
};

// One clock reading per job: a worker that goes straight on from one job to
// the next starts the next task call's clock where the previous one stopped
// it. "Straight on" means that the worker took the framework mutex exactly
// once since that reading (to pass the pushes on and to pick the next job):
// any wait or sleep in between (for a job, for its turn, while held back)
// takes the mutex again, and so does a graph's conclusion, which breaks the
// chain explicitly; then the clock is read afresh. The duration of such a job
// includes the scheduler's own work between the two calls (passing media on,
// picking the job), which is small beside a task's work.
thread_local int64_t t_lastTaskEnd = kNoReading;
thread_local uint32_t t_locksSinceTaskEnd = 0;

int64_t taskStartTime()
{
    if (t_lastTaskEnd != kNoReading && t_locksSinceTaskEnd == 1)
        return t_lastTaskEnd;
    return Tolm::StopWatch::now();
}

// Takes the reading at the end of a task call and keeps it for the next job.
int64_t taskEndTime()
{
    t_lastTaskEnd = Tolm::StopWatch::now();
    t_locksSinceTaskEnd = 0;
    return t_lastTaskEnd;
}

void breakTimingChain()
{
    t_lastTaskEnd = kNoReading;
}

} // namespace

int64_t Scheduler::statisticsClock()
{
    const int64_t lent = t_statisticsTime;
    return lent != kNoReading ? lent : Tolm::StopWatch::now();
}

void Scheduler::JobQueue::push(const Job& job)
{
    m_heap.push_back(Entry{job, m_nextNumber++});
    std::push_heap(m_heap.begin(), m_heap.end(), After());
}

Job Scheduler::JobQueue::pop()
{
    std::pop_heap(m_heap.begin(), m_heap.end(), After());
    const Job job = m_heap.back().job;
    m_heap.pop_back();
    return job;
}

template <typename Match> bool Scheduler::JobQueue::take(Match match, Job& job)
{
    size_t found = m_heap.size();
    for (size_t i = 0; i < m_heap.size(); ++i)
        if (match(m_heap[i].job) && (found == m_heap.size() || after(m_heap[found], m_heap[i])))
            found = i;
    if (found == m_heap.size())
        return false;
    job = m_heap[found].job;
    m_heap[found] = m_heap.back();
    m_heap.pop_back();
    std::make_heap(m_heap.begin(), m_heap.end(), After());
    return true;
}

std::vector<Job> Scheduler::JobQueue::ordered() const
{
    std::vector<Entry> entries(m_heap);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return after(b, a); });
    std::vector<Job> jobs;
    jobs.reserve(entries.size());
    for (const Entry& entry : entries)
        jobs.push_back(entry.job);
    return jobs;
}

void Scheduler::WorkingJobs::erase(const Job& job)
{
    // The job itself when it is listed, so that the text names the jobs that
    // really run; otherwise one equal to it.
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it)
        if (it->kind == job.kind && it->target == job.target && it->priority == job.priority) {
            m_jobs.erase(it);
            return;
        }
    const Job::Order order;
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it)
        if (!order(*it, job) && !order(job, *it)) {
            m_jobs.erase(it);
            return;
        }
}

std::vector<Job> Scheduler::WorkingJobs::ordered() const
{
    std::vector<Job> jobs(m_jobs);
    std::stable_sort(jobs.begin(), jobs.end(), Job::Order());
    return jobs;
}

void Scheduler::ThreadJobs::put(uint32_t index, const Job& job)
{
    if (index >= m_slots.size())
        m_slots.resize(size_t(index) + 1);
    Slot& slot = m_slots[index];
    if (!slot.used)
        ++m_count;
    slot.used = true;
    slot.job = job;
}

bool Scheduler::ThreadJobs::take(uint32_t index, Job& job)
{
    if (index >= m_slots.size() || !m_slots[index].used)
        return false;
    m_slots[index].used = false;
    --m_count;
    job = m_slots[index].job;
    return true;
}

template <typename Match> bool Scheduler::ThreadJobs::takeFirst(Match match, Job& job)
{
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].used && match(m_slots[i].job))
            return take((uint32_t)i, job);
    return false;
}

std::vector<Job> Scheduler::ThreadJobs::ordered() const
{
    std::vector<Job> jobs;
    for (const Slot& slot : m_slots)
        if (slot.used)
            jobs.push_back(slot.job);
    return jobs;
}

void Scheduler::lockFramework(FrameworkLock& lock)
{
    ++t_locksSinceTaskEnd; // a worker that waited reads the clock afresh (taskStartTime)
    Tolm::Mutex& mutex = *lock.mutex();
    for (int attempt = 0; attempt < 32; ++attempt) {
        if (mutex.tryLock()) {
            lock = FrameworkLock(mutex, std::adopt_lock);
            return;
        }
        for (int i = 0; i < 8; ++i)
            spinPause();
    }
    // Still held: on a busy machine its holder may be waiting for a
    // processor. Give this one up a few times before sleeping on the mutex,
    // which would cost a wake-up and another wait for a time slice.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::this_thread::yield();
        if (mutex.tryLock()) {
            lock = FrameworkLock(mutex, std::adopt_lock);
            return;
        }
    }
    lock.lock();
}

Scheduler::Scheduler(Tolm::Mutex* frameworkMutex)
    : m_mutex(frameworkMutex), m_semJobs("semJobs"), m_mtxNextPriority("Scheduler::mtxNextPriority", false),
      m_mtxThreads("Scheduler::mtxThreads", false), m_mtxReplace("Scheduler::mtxReplace", false)
{
    setNumThreads(1);
}

Scheduler::~Scheduler()
{
    try {
        setNumThreads(0);
    } catch (const std::string& e) {
        Tolm::Thread::logf("Scheduler::~Scheduler: %s\n", e.c_str());
    } catch (const char* e) {
        Tolm::Thread::logf("Scheduler::~Scheduler: %s\n", e);
    } catch (...) {
        Tolm::Thread::logf("Scheduler::~Scheduler: Unknown exception.\n");
    }
}

void Scheduler::countJob(const Job& job, int delta)
{
    TaskInternal* task = nullptr;
    if (job.kind == Job::Process)
        task = job.group()->owner;
    else if (job.kind == Job::Produce)
        task = job.task();
    if (!task)
        return;
    task->jobCount += delta;
    task->graph->jobCount += delta;
}

void Scheduler::queueJob(const Job& job)
{
    m_pendingJobs.push(job);
    countJob(job, +1);
    if (Muvra::verboseOn())
        Tolm::Thread::logf("Scheduler::addJob: Added %s.\n%s", job2string(job).c_str(),
                           state2stringLocked().c_str());
}

void Scheduler::queueProcessJob(const Job& job, int64_t position)
{
    InputGroup* group = job.group();
    // Only while the graph runs: once it concludes badly, a stage whose
    // process failed stays open with no job that would queue a later one
    // again, and queued jobs end without calling their task.
    bool leave = group->owner->graph->state == MuvraGraph::Running && !group->owner->outOfOrder &&
                 position > 0 && position < (int64_t)group->stages.size();
    // A stage still assembling its media has no job that would queue this
    // one again either: then the job is queued as usual.
    for (int64_t k = 0; leave && k < position; ++k)
        leave = group->stages[k].state != StageEntry::Assembling;
    if (!leave) {
        queueJob(job);
        return;
    }
    StageEntry& entry = group->stages[position];
    entry.state = StageEntry::Blocked;
    entry.waiter = nullptr;
    entry.parked = true;
    entry.parkedPriority = job.priority;
    m_workingJobs.insert(job);
    countJob(job, +1);
    if (Muvra::verboseOn())
        Tolm::Thread::logf("Scheduler::addJob: Left %s with its stage.\n%s", job2string(job).c_str(),
                           state2stringLocked().c_str());
}

void Scheduler::queueJobSpecificThread(const Job& job, uint32_t workerIndex)
{
    m_threadJobs.put(workerIndex, job);
    countJob(job, +1);
    if (Muvra::verboseOn())
        Tolm::Thread::logf("Scheduler::addJobSpecificThread: Added %s.\n%s", job2string(job).c_str(),
                           state2stringLocked().c_str());
}

void Scheduler::addJob(const Job& job)
{
    uint32_t wake = 0;
    {
        FrameworkLock lock(*m_mutex);
        queueJob(job);
        wake = takeIdleWorkers();
    }
    if (wake)
        m_semJobs.post(wake);
}

void Scheduler::addJobSpecificThread(const Job& job, uint32_t workerIndex)
{
    FrameworkLock lock(*m_mutex);
    queueJobSpecificThread(job, workerIndex);
}

uint32_t Scheduler::takeIdleWorkers()
{
    const size_t pending = m_pendingJobs.size();
    uint32_t count = 0;
    while (m_idleWorkers > 0 && m_wakingWorkers < pending) {
        --m_idleWorkers;
        ++m_wakingWorkers;
        ++count;
    }
    return count;
}

void Scheduler::noteWake(ThreadContext& context, ThreadContext* waiter)
{
    if (!waiter)
        return;
    // Only one is kept: an earlier one is woken now.
    if (ThreadContext* earlier = context.wakeOnRelease)
        earlier->wake();
    context.wakeOnRelease = waiter;
}

void Scheduler::releaseLock(ThreadContext& context, FrameworkLock& lock)
{
    const uint32_t wake = takeIdleWorkers();
    ThreadContext* waiter = context.wakeOnRelease;
    context.wakeOnRelease = nullptr;
    lock.unlock();
    if (waiter)
        waiter->wake();
    if (wake)
        m_semJobs.post(wake);
}

void Scheduler::queueDeferred(std::deque<Job>& jobs, FrameworkLock& lock)
{
    for (const Job& job : jobs)
        m_pendingJobs.push(job);
    jobs.clear();
    const uint32_t wake = takeIdleWorkers();
    lock.unlock();
    if (wake)
        m_semJobs.post(wake);
}

bool Scheduler::suggestProduction(TaskInternal* task)
{
    if (!task->isSource)
        throw "Muvra::scheduleNextProduction: Task is not a source.";
    FrameworkLock lock(*m_mutex, std::defer_lock);
    lockFramework(lock);
    MuvraGraph* graph = task->graph;
    const int32_t state = graph->state;
    MUVRA_TRACE("Scheduler::suggestProduction: [%s] wants to produce.\n", task->name().c_str());
    if (state != MuvraGraph::Commencing && state != MuvraGraph::Running) {
        MUVRA_TRACE("Scheduler::suggestProduction: Failed because graph is not running nor commencing.\n");
        return false;
    }
    if (!task->productionIdle) {
        task->productionPending = true;
        return true;
    }
    task->productionIdle = false;
    Job job = Job::produce(task, task->nextProductionPriority);
    countJob(job, +1);
    if (state == MuvraGraph::Commencing) {
        graph->deferredProductions.push_back(job);
        return true;
    }
    m_pendingJobs.push(job);
    MUVRA_TRACE("Scheduler::suggestProduction: Added %s\n", job2string(job).c_str());
    const uint32_t wake = takeIdleWorkers();
    lock.unlock();
    if (wake)
        m_semJobs.post(wake);
    return true;
}

int64_t Scheduler::nextPriority()
{
    std::lock_guard<Tolm::Mutex> lock(m_mtxNextPriority);
    return m_nextPriority--;
}

void Scheduler::setInputPinQueueMax(uint32_t limit)
{
    FrameworkLock lock(*m_mutex);
    m_inputPinQueueMax.store(limit, std::memory_order_relaxed);
}

void Scheduler::setThreadCoherentScheduling(bool on)
{
    FrameworkLock lock(*m_mutex);
    m_threadCoherent = on;
}

unsigned Scheduler::getNumThreads()
{
    std::lock_guard<Tolm::Mutex> lock(m_mtxThreads);
    return static_cast<unsigned>(m_workers.size());
}

void Scheduler::setWorkerThreadPriorities(unsigned level)
{
    std::lock_guard<Tolm::Mutex> lock(m_mtxThreads);
    for (const auto& worker : m_workers)
        worker->thread->setPriority(level);
}

// ---------------------------------------------------------------------------
// Worker replacement

void Scheduler::setNumThreads(unsigned count)
{
    std::lock_guard<Tolm::Mutex> replacing(m_mtxReplace);
    {
        std::lock_guard<Tolm::Mutex> lock(m_mtxThreads);
        if (count == m_workers.size())
            return;
    }

    // Stop the running graphs; they start again on the new workers.
    std::vector<std::pair<MuvraGraph*, TaskInternal*>> stopped;
    if (MuvraState* state = MuvraState::get()) {
        {
            FrameworkLock lock(*m_mutex);
            for (MuvraGraph* graph : state->graphs)
                if (graph->state == MuvraGraph::Running && !graph->tasks.empty())
                    stopped.emplace_back(graph, *graph->tasks.begin());
        }
        for (const auto& entry : stopped)
            Muvra::stop(entry.second->task);
    }

    std::vector<std::unique_ptr<ThreadContext>> old;
    uint32_t setNumber = 0;
    {
        std::lock_guard<Tolm::Mutex> lock(m_mtxThreads);
        old.swap(m_workers);
        setNumber = m_setNumber;
    }
    terminate(old);

    std::vector<std::unique_ptr<ThreadContext>> fresh;
    for (unsigned j = 0; j < count; ++j) {
        const std::string name =
            stringf("Muvra_Scheduler_%03lu_Set_%03lu_Thread_%03lu_of_%03lu", (unsigned long)m_schedulerNumber,
                    (unsigned long)setNumber, (unsigned long)j, (unsigned long)count);
        try {
            auto context = std::make_unique<ThreadContext>(this, j);
            context->thread = new Tolm::Thread(name, &Scheduler::workerRoutine, context.get());
            fresh.push_back(std::move(context));
        } catch (const std::bad_alloc&) {
            std::lock_guard<Tolm::Mutex> lock(m_mtxThreads);
            m_workers.swap(fresh);
            ++m_setNumber;
            throw stringf("Scheduler::setNumThreads: Not enough memory to create thread %lu of %lu.",
                          (unsigned long)j, (unsigned long)count);
        }
        try {
            fresh.back()->thread->setPriority(4);
        } catch (...) {
            // The worker still runs, at normal priority.
        }
    }
    {
        std::lock_guard<Tolm::Mutex> lock(m_mtxThreads);
        m_workers.swap(fresh);
        ++m_setNumber;
    }

    if (count == 0)
        return;
    for (const auto& entry : stopped)
        entry.first->start(entry.second);
}

void Scheduler::terminate(std::vector<std::unique_ptr<ThreadContext>>& workers)
{
    if (workers.empty())
        return;
    MUVRA_TRACE("Scheduler::terminate: Sending %lu terminate commands.\n", (unsigned long)workers.size());
    for (size_t i = 0; i < workers.size(); ++i)
        addJob(Job::command());
    std::string failure;
    for (size_t i = 0; i < workers.size(); ++i) {
        ThreadContext& worker = *workers[i];
        try {
            worker.thread->join();
        } catch (const std::string& e) {
            if (failure.empty())
                failure =
                    stringf("Scheduler::setNumThreads: Error waiting for thread %lu of %lu to finish: %s",
                            (unsigned long)(i + 1), (unsigned long)workers.size(), e.c_str());
            continue;
        } catch (const char* e) {
            if (failure.empty())
                failure =
                    stringf("Scheduler::setNumThreads: Error waiting for thread %lu of %lu to finish: %s",
                            (unsigned long)(i + 1), (unsigned long)workers.size(), e);
            continue;
        }
        delete worker.thread;
        worker.thread = nullptr;
    }
    {
        // A job reserved for a worker that has ended goes to the others.
        FrameworkLock lock(*m_mutex);
        for (size_t i = 0; i < workers.size(); ++i) {
            Job job;
            if (m_threadJobs.take(workers[i]->index, job))
                m_pendingJobs.push(job);
        }
        const uint32_t wake = takeIdleWorkers();
        lock.unlock();
        if (wake)
            m_semJobs.post(wake);
    }
    if (!failure.empty()) {
        // Workers that could not be joined keep their records.
        for (auto& worker : workers)
            if (worker->thread)
                worker.release();
        throw failure;
    }
    workers.clear();
}

// ---------------------------------------------------------------------------
// Worker loop

void Scheduler::workerRoutine(void* context)
{
    ThreadContext* worker = static_cast<ThreadContext*>(context);
    worker->scheduler->execute(*worker);
}

void Scheduler::execute(ThreadContext& context)
{
    MUVRA_TRACE("Scheduler::execute: Entered.\n");
    // Held from the end of one job to the start of the next.
    FrameworkLock lock(*m_mutex);
    for (;;) {
        Job job = startJob(context, lock);
        if (Muvra::verboseOn())
            Tolm::Thread::logf("Scheduler::execute: Got task %s\n", job2string(job).c_str());
        if (job.kind == Job::Command) {
            endJob(context, job, lock);
            releaseLock(context, lock);
            break;
        }
        if (job.kind == Job::Process)
            executeProcess(context, job, lock);
        else if (job.kind == Job::Produce)
            executeProduce(context, job, lock);
        else
            throw "Muvra::run: Internal error. (1)";
    }
    MUVRA_TRACE("Scheduler::execute: Exited.\n");
}

Job Scheduler::startJob(ThreadContext& context, FrameworkLock& lock)
{
    if (context.coherentJobPlaced) {
        context.coherentJobPlaced = false;
        Job job;
        if (m_threadJobs.take(context.index, job)) {
            m_workingJobs.insert(job);
            if (Muvra::verboseOn())
                Tolm::Thread::logf("Scheduler::startJobThreadCoherent: Chose the job %s\n",
                                   job2string(job).c_str());
            return job;
        }
        // A worker that was held back has run the reserved job already.
    }
    MUVRA_TRACE("Scheduler::startJob: Waiting for opportunity.\n");
    for (;;) {
        if (!m_pendingJobs.empty()) {
            if (Muvra::verboseOn())
                Tolm::Thread::logf("Scheduler::startJob: Got opportunity.\n%s", state2stringLocked().c_str());
            const Job job = m_pendingJobs.pop();
            m_workingJobs.insert(job);
            if (Muvra::verboseOn())
                Tolm::Thread::logf("Scheduler::startJob: Chose the job %s\n%s", job2string(job).c_str(),
                                   state2stringLocked().c_str());
            return job;
        }
        // Nothing to do: sleep until a job is queued. A worker woken for a
        // job that another worker took meanwhile sleeps again.
        ++m_idleWorkers;
        releaseLock(context, lock);
        // A job is often queued a moment later (a busy worker ends a stage):
        // give the processor up a few times before sleeping, so that on a busy
        // machine such a job needs no wake-up and another wait for a slice.
        bool taken = false;
        for (int round = 0; round < 16 && !taken; ++round) {
            taken = m_semJobs.tryWait(0);
            if (!taken)
                std::this_thread::yield();
        }
        if (!taken && !m_semJobs.wait())
            throw "Internal Error: Scheduler::startJob: Could not wait on semaphore.";
        lockFramework(lock);
        --m_wakingWorkers;
    }
}

void Scheduler::endJob(ThreadContext& context, const Job& job, FrameworkLock& lock)
{
    if (Muvra::verboseOn())
        Tolm::Thread::logf("Scheduler::endJob: Entered for %s\n", job2string(job).c_str());
    m_workingJobs.erase(job);
    countJob(job, -1);
    MuvraGraph* graph = nullptr;
    if (job.kind == Job::Process)
        graph = job.group()->owner->graph;
    else if (job.kind == Job::Produce)
        graph = job.task()->graph;
    if (graph) {
        MUVRA_TRACE("Scheduler::endJob: Removed, now %lu jobs in graph.\n", (unsigned long)graph->jobCount);
        const int32_t state = graph->state;
        if ((state == MuvraGraph::Concluding || state == MuvraGraph::ConcludingBadly) &&
            graph->jobCount == 0) {
            // The conclusion releases the mutex while it calls the tasks:
            // wake whoever this worker owes a wake first.
            breakTimingChain();
            if (const uint32_t wake = takeIdleWorkers())
                m_semJobs.post(wake);
            if (ThreadContext* waiter = context.wakeOnRelease) {
                context.wakeOnRelease = nullptr;
                waiter->wake();
            }
            graph->execute(lock);
        }
    }
    MUVRA_TRACE("Scheduler::endJob: Exited.\n");
}

void Scheduler::releasePushedMedia(ThreadContext& context)
{
    std::vector<Media*>& pushed = context.frame.pushedMedia;
    context.frame.pushedPins.clear();
    // Cleared first so that a failing release leaves nothing to release twice;
    // the vectors keep their capacity for the next job. Entries whose usage
    // went on to an input slot are null.
    const size_t count = pushed.size();
    Media* held[8];
    if (count <= 8) {
        std::copy(pushed.begin(), pushed.end(), held);
        pushed.clear();
        for (size_t i = 0; i < count; ++i)
            if (held[i])
                Muvra::endMediaUsage(held[i]);
    } else {
        std::vector<Media*> many;
        many.swap(pushed);
        for (Media* media : many)
            if (media)
                Muvra::endMediaUsage(media);
    }
}

namespace {

std::string failureText(const char* format, const std::string& task, const char* text)
{
    return stringf(format, task.c_str(), text);
}

} // namespace

ThreadContext* Scheduler::takeWaiter(ThreadContext& context, InputGroup* group, int64_t position)
{
    if (position < 0 || position >= (int64_t)group->stages.size())
        return nullptr;
    StageEntry& entry = group->stages[position];
    if (entry.state != StageEntry::Blocked)
        return nullptr;
    if (entry.parked) {
        unpark(context, group, entry);
        return nullptr;
    }
    ThreadContext* waiter = entry.waiter;
    entry.waiter = nullptr;
    return waiter;
}

void Scheduler::unpark(ThreadContext& context, InputGroup* group, StageEntry& entry)
{
    const Job job = Job::process(group, entry.parkedPriority);
    entry.parked = false;
    entry.state = StageEntry::Scheduled;
    m_workingJobs.erase(job);
    m_pendingJobs.push(job);
    // A worker held back on a later stage of the group runs queued jobs of
    // the group itself: let it look again.
    for (StageEntry& later : group->stages)
        if (later.state == StageEntry::Blocked && later.waiter) {
            ThreadContext* waiter = later.waiter;
            later.waiter = nullptr;
            noteWake(context, waiter);
            break;
        }
}

void Scheduler::executeProcess(ThreadContext& context, const Job& job, FrameworkLock& lock)
{
    InputGroup* group = job.group();
    TaskInternal* task = group->owner;
    MuvraGraph* graph = task->graph;

    int64_t position = -1;
    for (size_t k = 0; k < group->stages.size(); ++k)
        if (group->stages[k].state == StageEntry::Scheduled) {
            position = (int64_t)k;
            break;
        }
    if (position < 0)
        throw std::string("Scheduler::executeProcess: Internal error: Did not find a scheduled stage.");
    ThreadContext::Frame& frame = context.frame;
    frame.stageNumber = position + (int64_t)group->base;
    frame.inputGroup = group;
    frame.task = task;

    auto abandon = [&]() {
        // The graph concludes badly: the job ends without calling the task,
        // and so do the jobs left with later stages of the group.
        for (StageEntry& entry : group->stages)
            if (entry.state == StageEntry::Blocked && entry.parked)
                unpark(context, group, entry);
        ThreadContext* waiter = takeWaiter(context, group, frame.stageNumber - (int64_t)group->base + 1);
        frame.task = nullptr;
        frame.inputGroup = nullptr;
        endJob(context, job, lock);
        noteWake(context, waiter);
    };
    if (graph->state == MuvraGraph::ConcludingBadly) {
        abandon();
        return;
    }

    if (!task->outOfOrder && position != 0) {
        // An earlier stage of this group is still open. Rather than wait for
        // it, the job stays with its stage and this worker takes other work;
        // the worker that finishes the stage before queues the job again
        // (takeWaiter), so the group's stages still run one after the other.
        StageEntry& entry = group->stages[position];
        entry.state = StageEntry::Blocked;
        entry.waiter = nullptr;
        entry.parked = true;
        entry.parkedPriority = job.priority;
        frame.task = nullptr;
        frame.inputGroup = nullptr;
        return;
    }

    StageEntry& entry = group->stages[position];
    entry.state = StageEntry::Processing;
    entry.waiter = nullptr;
    frame.inputMedia.clear();
    Media* first = nullptr;
    for (InputPin* pin : group->pinOrder) {
        Media* media = pin->stageSlots[position];
        pin->stageSlots[position] = nullptr;
        frame.inputMedia.push_back(media);
        if (!first || media->getPriority() > first->getPriority())
            first = media;
    }
    if (first) {
        frame.priority = first->getPriority();
        frame.originTime = first->getOriginTime();
    }
    releaseLock(context, lock);

    MUVRA_TRACE("Scheduler::execute: Before [%s]::process()\n", task->name().c_str());
    bool succeeded = false;
    bool result = false;
    std::string failure;
    assert(!m_mutex->heldByCaller() && "tasks are called without the framework mutex");
    const int64_t begin = taskStartTime();
    try {
        result = task->task->process(group->name, frame.inputMedia, &context);
        succeeded = true;
    } catch (const std::string& e) {
        failure = failureText("[%s]::process: %s\n", task->name(), e.c_str());
    } catch (const char* e) {
        failure = failureText("[%s]::process: %s\n", task->name(), e ? e : "");
    } catch (...) {
        failure = stringf("[%s]::process: Unknown exception.\n", task->name().c_str());
    }
    const int64_t end = taskEndTime();
    MUVRA_TRACE("Scheduler::execute: After [%s]::process()\n", task->name().c_str());
    if (succeeded) {
        // The statistics lock themselves: the framework mutex is not needed.
        const StatisticsTime now(end);
        task->stats.add(double(end - begin));
        group->latency.add(double(end - frame.originTime));
    }

    lockFramework(lock);
    frame.inputMedia.clear();
    if (!succeeded) {
        graph->state = MuvraGraph::ConcludingBadly;
        graph->text += failure;
    } else {
        Muvra::doActualPushes(context, lock);
        if (!result) {
            MUVRA_TRACE("Scheduler::executeProcess: [%s]::process() wants graph to stop.\n",
                        task->name().c_str());
            graph->state = MuvraGraph::Concluding;
        }
    }
    ThreadContext* next = takeWaiter(context, group, frame.stageNumber - (int64_t)group->base + 1);
    frame.task = nullptr;
    frame.inputGroup = nullptr;
    // Before the job ends, so that a graph that concludes with it holds no
    // push usage any more.
    releasePushedMedia(context);
    endJob(context, job, lock);
    noteWake(context, next);
}

void Scheduler::executeProduce(ThreadContext& context, const Job& job, FrameworkLock& lock)
{
    TaskInternal* task = job.task();
    MuvraGraph* graph = task->graph;
    if (graph->state == MuvraGraph::ConcludingBadly) {
        task->productionIdle = true;
        endJob(context, job, lock);
        return;
    }

    const int64_t stamp = nextPriority();
    const int64_t interval = task->productionInterval;
    int64_t next;
    if (interval < 0)
        next = stamp + interval < 0 ? 0 : stamp + interval;
    else if (interval > 0)
        next = stamp > INT64_MAX - interval ? INT64_MAX : stamp + interval;
    else
        next = stamp;
    task->nextProductionPriority = next;
    task->productionPending = false;

    ThreadContext::Frame& frame = context.frame;
    frame.priority = job.priority;
    frame.inputGroup = nullptr;
    frame.task = task;
    releaseLock(context, lock);

    bool succeeded = false;
    bool result = false;
    std::string failure;
    assert(!m_mutex->heldByCaller() && "tasks are called without the framework mutex");
    const int64_t begin = taskStartTime();
    try {
        result = static_cast<Muvra::TaskSource*>(task->task)->produce(&context);
        succeeded = true;
    } catch (const std::string& e) {
        failure = failureText("[%s]::produce: %s", task->name(), e.c_str());
    } catch (const char* e) {
        failure = failureText("[%s]::produce: %s", task->name(), e ? e : "");
    } catch (...) {
        failure = stringf("[%s]::produce: Unknown exception.", task->name().c_str());
    }
    const int64_t end = taskEndTime();
    if (succeeded) {
        const StatisticsTime now(end);
        task->stats.add(double(end - begin));
    }

    lockFramework(lock);
    if (!succeeded) {
        graph->state = MuvraGraph::ConcludingBadly;
        graph->text += failure;
    } else {
        Muvra::doActualPushes(context, lock);
        if (!result) {
            MUVRA_TRACE("Scheduler::execute: [%s]::produce() wants graph to stop.\n", task->name().c_str());
            graph->state = MuvraGraph::Concluding;
        }
    }
    if (graph->state == MuvraGraph::Running && task->productionPending) {
        Job again = Job::produce(task, task->nextProductionPriority);
        queueJob(again);
        if (Muvra::verboseOn())
            Tolm::Thread::logf("Scheduler::executeProduce: Added %s\n", job2string(again).c_str());
    } else {
        task->productionIdle = true;
    }
    frame.task = nullptr;
    releasePushedMedia(context);
    endJob(context, job, lock);
}

bool Scheduler::runPendingJob(ThreadContext& context, InputGroup* group, FrameworkLock& lock)
{
    const auto ofGroup = [group](const Job& queued) {
        return queued.kind == Job::Process && queued.target == group;
    };
    Job job;
    if (!m_pendingJobs.take(ofGroup, job) && !m_threadJobs.takeFirst(ofGroup, job))
        return false;

    m_workingJobs.insert(job);
    ThreadContext::Frame own;
    std::swap(own, context.frame);
    executeProcess(context, job, lock);
    std::swap(own, context.frame);
    return true;
}

// ---------------------------------------------------------------------------
// Texts

std::string Scheduler::job2string(const Job& job)
{
    switch (job.kind) {
    case Job::Command:
        return "<Command>";
    case Job::Process:
        return stringf("<Process, -> [%s] [%s], %" PRId64 ">", job.group()->name.c_str(),
                       job.group()->owner->name().c_str(), job.priority);
    case Job::Produce:
        return stringf("<Produce, [%s], %" PRId64 ">", job.task()->name().c_str(), job.priority);
    default:
        return "<Unknown>";
    }
}

std::string Scheduler::state2string()
{
    FrameworkLock lock(*m_mutex);
    return state2stringLocked();
}

std::string Scheduler::state2stringLocked() const
{
    std::string text = "Internal scheduler state:\n";
    text += stringf("  pendingJobs: %lu\n", (unsigned long)m_pendingJobs.size());
    for (const Job& job : m_pendingJobs.ordered())
        text += stringf("    %s\n", job2string(job).c_str());
    if (!m_threadJobs.empty()) {
        text += stringf("  threadJobs: %lu\n", (unsigned long)m_threadJobs.size());
        for (const Job& job : m_threadJobs.ordered())
            text += stringf("    %s\n", job2string(job).c_str());
    }
    text += stringf("  workingJobs: %lu\n", (unsigned long)m_workingJobs.size());
    for (const Job& job : m_workingJobs.ordered())
        text += stringf("    %s\n", job2string(job).c_str());
    return text;
}

std::string Scheduler::threads2string()
{
    FrameworkLock lock(*m_mutex);
    std::lock_guard<Tolm::Mutex> threads(m_mtxThreads);
    std::string text = "Muvra Threads:\n";
    for (size_t i = 0; i < m_workers.size(); ++i) {
        const ThreadContext::Frame& frame = m_workers[i]->frame;
        const int worker = (int)i;
        if (!frame.task) {
            text += stringf(" %i: Not scheduled\n", worker);
        } else if (!frame.inputGroup) {
            text += stringf(" %i: producing for %s\n", worker, frame.task->name().c_str());
        } else {
            const int64_t position = frame.stageNumber - (int64_t)frame.inputGroup->base;
            if (position >= 0 && position < (int64_t)frame.inputGroup->stages.size())
                text += stringf(" %i: in %s, status: %s\n", worker, frame.task->name().c_str(),
                                StageEntry::stateName(frame.inputGroup->stages[position].state));
            else
                text += stringf(" %i: completed %s:\n", worker, frame.task->name().c_str());
        }
    }
    return text;
}
