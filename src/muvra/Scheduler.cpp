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
#include <cinttypes>
#include <new>
#include <utility>

using Muvra::InputGroup;
using Muvra::InputPin;
using Muvra::Media;
using Muvra::StageEntry;
using Muvra::TaskInternal;

Scheduler::NodeCache::~NodeCache()
{
    for (void* node : free)
        ::operator delete(node);
}

Scheduler::Scheduler(Tolm::Mutex* frameworkMutex)
    : m_mutex(frameworkMutex), m_semJobs("semJobs"),
      m_pendingJobs(Job::Order(), NodeAllocator<Job>(&m_nodeCache)),
      m_workingJobs(Job::Order(), NodeAllocator<Job>(&m_nodeCache)),
      m_mtxNextPriority("Scheduler::mtxNextPriority", false), m_mtxThreads("Scheduler::mtxThreads", false),
      m_mtxReplace("Scheduler::mtxReplace", false)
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

void Scheduler::addJob(const Job& job)
{
    {
        FrameworkLock lock(*m_mutex);
        m_pendingJobs.insert(job);
        countJob(job, +1);
        if (Muvra::isVerbose())
            Tolm::Thread::logf("Scheduler::addJob: Added %s.\n%s", job2string(job).c_str(),
                               state2stringLocked().c_str());
    }
    m_semJobs.post(1);
}

void Scheduler::addJobSpecificThread(const Job& job, uint32_t workerIndex)
{
    FrameworkLock lock(*m_mutex);
    m_threadJobs[workerIndex] = job;
    countJob(job, +1);
    if (Muvra::isVerbose())
        Tolm::Thread::logf("Scheduler::addJobSpecificThread: Added %s.\n%s", job2string(job).c_str(),
                           state2stringLocked().c_str());
}

void Scheduler::queueDeferred(std::deque<Job>& jobs)
{
    uint32_t count = 0;
    {
        FrameworkLock lock(*m_mutex);
        for (const Job& job : jobs) {
            m_pendingJobs.insert(job);
            ++count;
        }
        jobs.clear();
    }
    if (count)
        m_semJobs.post(count);
}

bool Scheduler::suggestProduction(TaskInternal* task)
{
    if (!task->isSource)
        throw "Muvra::scheduleNextProduction: Task is not a source.";
    FrameworkLock lock(*m_mutex);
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
    m_pendingJobs.insert(job);
    MUVRA_TRACE("Scheduler::suggestProduction: Added %s\n", job2string(job).c_str());
    lock.unlock();
    m_semJobs.post(1);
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
        uint32_t moved = 0;
        for (size_t i = 0; i < workers.size(); ++i) {
            auto it = m_threadJobs.find(workers[i]->index);
            if (it != m_threadJobs.end()) {
                m_pendingJobs.insert(it->second);
                m_threadJobs.erase(it);
                ++moved;
            }
        }
        lock.unlock();
        if (moved)
            m_semJobs.post(moved);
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
    for (;;) {
        FrameworkLock lock(*m_mutex, std::defer_lock);
        Job job = startJob(context, lock);
        if (Muvra::isVerbose())
            Tolm::Thread::logf("Scheduler::execute: Got task %s\n", job2string(job).c_str());
        if (job.kind == Job::Command) {
            endJob(job, lock);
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
    lock.lock();
    if (context.coherentJobPlaced) {
        context.coherentJobPlaced = false;
        auto it = m_threadJobs.find(context.index);
        if (it != m_threadJobs.end()) {
            Job job = it->second;
            m_threadJobs.erase(it);
            m_workingJobs.insert(job);
            if (Muvra::isVerbose())
                Tolm::Thread::logf("Scheduler::startJobThreadCoherent: Chose the job %s\n",
                                   job2string(job).c_str());
            return job;
        }
        // A worker that was held back has run the reserved job already.
    }
    lock.unlock();
    for (;;) {
        MUVRA_TRACE("Scheduler::startJob: Waiting for opportunity.\n");
        if (!m_semJobs.wait())
            throw "Internal Error: Scheduler::startJob: Could not wait on semaphore.";
        lock.lock();
        if (Muvra::isVerbose())
            Tolm::Thread::logf("Scheduler::startJob: Got opportunity.\n%s", state2stringLocked().c_str());
        if (!m_pendingJobs.empty()) {
            auto first = m_pendingJobs.begin();
            Job job = *first;
            m_pendingJobs.erase(first);
            m_workingJobs.insert(job);
            if (Muvra::isVerbose())
                Tolm::Thread::logf("Scheduler::startJob: Chose the job %s\n%s", job2string(job).c_str(),
                                   state2stringLocked().c_str());
            return job;
        }
        if (m_semJobsSurplus > 0) {
            // Its job was taken over by a worker that was held back.
            --m_semJobsSurplus;
            lock.unlock();
            continue;
        }
        throw stringf("Muvra: Internal scheduler error. (1)\n%s", state2stringLocked().c_str());
    }
}

void Scheduler::endJob(const Job& job, FrameworkLock& lock)
{
    if (Muvra::isVerbose())
        Tolm::Thread::logf("Scheduler::endJob: Entered for %s\n", job2string(job).c_str());
    auto it = m_workingJobs.find(job);
    if (it != m_workingJobs.end())
        m_workingJobs.erase(it);
    countJob(job, -1);
    MuvraGraph* graph = nullptr;
    if (job.kind == Job::Process)
        graph = job.group()->owner->graph;
    else if (job.kind == Job::Produce)
        graph = job.task()->graph;
    if (graph) {
        MUVRA_TRACE("Scheduler::endJob: Removed, now %lu jobs in graph.\n", (unsigned long)graph->jobCount);
        const int32_t state = graph->state;
        if ((state == MuvraGraph::Concluding || state == MuvraGraph::ConcludingBadly) && graph->jobCount == 0)
            graph->execute(lock);
    }
    lock.unlock();
    MUVRA_TRACE("Scheduler::endJob: Exited.\n");
}

void Scheduler::releasePushedMedia(ThreadContext& context)
{
    std::vector<Media*>& pushed = context.frame.pushedMedia;
    context.frame.pushedPins.clear();
    // Cleared first so that a failing release leaves nothing to release twice;
    // the vectors keep their capacity for the next job.
    const size_t count = pushed.size();
    Media* held[8];
    if (count <= 8) {
        std::copy(pushed.begin(), pushed.end(), held);
        pushed.clear();
        for (size_t i = 0; i < count; ++i)
            Muvra::endMediaUsage(held[i]);
    } else {
        std::vector<Media*> many;
        many.swap(pushed);
        for (Media* media : many)
            Muvra::endMediaUsage(media);
    }
}

namespace {

// The worker waiting for the stage with index position of the group, if that
// stage is blocked; the entry forgets it so that it is woken only once.
ThreadContext* takeWaiter(InputGroup* group, int64_t position)
{
    if (position < 0 || position >= (int64_t)group->stages.size())
        return nullptr;
    StageEntry& entry = group->stages[position];
    if (entry.state != StageEntry::Blocked || !entry.waiter)
        return nullptr;
    ThreadContext* waiter = entry.waiter;
    entry.waiter = nullptr;
    return waiter;
}

std::string failureText(const char* format, const std::string& task, const char* text)
{
    return stringf(format, task.c_str(), text);
}

} // namespace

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
        // The graph concludes badly: the job ends without calling the task.
        ThreadContext* waiter = takeWaiter(group, frame.stageNumber - (int64_t)group->base + 1);
        frame.task = nullptr;
        frame.inputGroup = nullptr;
        endJob(job, lock);
        if (waiter)
            waiter->semaphore.post(1);
    };
    if (graph->state == MuvraGraph::ConcludingBadly) {
        abandon();
        return;
    }

    if (!task->outOfOrder && position != 0) {
        // An earlier stage of this group is still open: wait for it.
        group->stages[position].state = StageEntry::Blocked;
        group->stages[position].waiter = &context;
        lock.unlock();
        context.semaphore.wait();
        lock.lock();
        if (graph->state == MuvraGraph::ConcludingBadly) {
            abandon();
            return;
        }
        if (frame.stageNumber != (int64_t)group->base) {
            Tolm::Thread::plogf("timestamps in queue:\n");
            if (!group->pinOrder.empty()) {
                const std::vector<Media*>& slots = group->pinOrder.front()->slots;
                for (size_t k = 0; k < slots.size(); ++k)
                    Tolm::Thread::plogf("  %u: %" PRId64 "\n", (unsigned)k,
                                        slots[k] ? slots[k]->getTimestamp() : (int64_t)0);
            }
            throw stringf(
                "[%s]::process: Internal error: The process was not the first stage; instead it is stage "
                "%" PRId64 ", with %" PRId64 " completed.",
                task->name().c_str(), frame.stageNumber, (int64_t)group->base);
        }
        position = 0;
    }

    StageEntry& entry = group->stages[position];
    entry.state = StageEntry::Processing;
    entry.waiter = nullptr;
    frame.inputMedia.clear();
    Media* first = nullptr;
    for (InputPin* pin : group->pinOrder) {
        Media* media = pin->slots[position];
        pin->slots[position] = nullptr;
        frame.inputMedia.push_back(media);
        if (!first || media->getPriority() > first->getPriority())
            first = media;
    }
    if (first) {
        frame.priority = first->getPriority();
        frame.originTime = first->getOriginTime();
    }
    lock.unlock();

    MUVRA_TRACE("Scheduler::execute: Before [%s]::process()\n", task->name().c_str());
    bool succeeded = false;
    bool result = false;
    std::string failure;
    const int64_t begin = Tolm::StopWatch::now();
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
    const int64_t end = Tolm::StopWatch::now();
    MUVRA_TRACE("Scheduler::execute: After [%s]::process()\n", task->name().c_str());

    lock.lock();
    frame.inputMedia.clear();
    if (!succeeded) {
        graph->state = MuvraGraph::ConcludingBadly;
        graph->text += failure;
    } else {
        task->stats.add(double(end - begin));
        group->latency.add(double(end - frame.originTime));
        Muvra::doActualPushes(context, lock);
        if (!result) {
            MUVRA_TRACE("Scheduler::executeProcess: [%s]::process() wants graph to stop.\n",
                        task->name().c_str());
            graph->state = MuvraGraph::Concluding;
        }
    }
    ThreadContext* next = takeWaiter(group, frame.stageNumber - (int64_t)group->base + 1);
    frame.task = nullptr;
    frame.inputGroup = nullptr;
    // Before the job ends, so that a graph that concludes with it holds no
    // push usage any more.
    releasePushedMedia(context);
    endJob(job, lock);
    if (next)
        next->semaphore.post(1);
}

void Scheduler::executeProduce(ThreadContext& context, const Job& job, FrameworkLock& lock)
{
    TaskInternal* task = job.task();
    MuvraGraph* graph = task->graph;
    if (graph->state == MuvraGraph::ConcludingBadly) {
        task->productionIdle = true;
        endJob(job, lock);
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
    lock.unlock();

    bool succeeded = false;
    bool result = false;
    std::string failure;
    const int64_t begin = Tolm::StopWatch::now();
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
    const int64_t end = Tolm::StopWatch::now();

    lock.lock();
    if (!succeeded) {
        graph->state = MuvraGraph::ConcludingBadly;
        graph->text += failure;
    } else {
        task->stats.add(double(end - begin));
        Muvra::doActualPushes(context, lock);
        if (!result) {
            MUVRA_TRACE("Scheduler::execute: [%s]::produce() wants graph to stop.\n", task->name().c_str());
            graph->state = MuvraGraph::Concluding;
        }
    }
    if (graph->state == MuvraGraph::Running && task->productionPending) {
        Job again = Job::produce(task, task->nextProductionPriority);
        addJob(again);
        if (Muvra::isVerbose())
            Tolm::Thread::logf("Scheduler::executeProduce: Added %s\n", job2string(again).c_str());
    } else {
        task->productionIdle = true;
    }
    frame.task = nullptr;
    releasePushedMedia(context);
    endJob(job, lock);
}

bool Scheduler::runPendingJob(ThreadContext& context, InputGroup* group, FrameworkLock& lock)
{
    Job job;
    bool found = false;
    for (auto it = m_pendingJobs.begin(); it != m_pendingJobs.end(); ++it)
        if (it->kind == Job::Process && it->target == group) {
            job = *it;
            m_pendingJobs.erase(it);
            if (!m_semJobs.tryWait(0))
                ++m_semJobsSurplus;
            found = true;
            break;
        }
    if (!found)
        for (auto it = m_threadJobs.begin(); it != m_threadJobs.end(); ++it)
            if (it->second.kind == Job::Process && it->second.target == group) {
                job = it->second;
                m_threadJobs.erase(it);
                found = true;
                break;
            }
    if (!found)
        return false;

    m_workingJobs.insert(job);
    ThreadContext::Frame own;
    std::swap(own, context.frame);
    executeProcess(context, job, lock);
    lock.lock();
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
    for (const Job& job : m_pendingJobs)
        text += stringf("    %s\n", job2string(job).c_str());
    if (!m_threadJobs.empty()) {
        text += stringf("  threadJobs: %lu\n", (unsigned long)m_threadJobs.size());
        for (const auto& entry : m_threadJobs)
            text += stringf("    %s\n", job2string(entry.second).c_str());
    }
    text += stringf("  workingJobs: %lu\n", (unsigned long)m_workingJobs.size());
    for (const Job& job : m_workingJobs)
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
