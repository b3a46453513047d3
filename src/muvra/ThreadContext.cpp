/*
 * Hands a worker its turn and collects the media that a running task pushes. wake and waitTurn
 * meet on one atomic turn value and use the semaphore only when the waiter has already gone to
 * sleep. push checks the named pin and the media against the running task, then records both in
 * the worker's frame; it delivers nothing itself.
 */
#include "muvra/ThreadContext.h"

#include "muvra/Media.h"
#include "muvra/OutputGroup.h"
#include "muvra/Scheduler.h"
#include "muvra/StringFormat.h"
#include "muvra/Task.h"
#include "muvra/TaskInternal.h"

ThreadContext::ThreadContext(Scheduler* owner, uint32_t workerIndex)
    : scheduler(owner), index(workerIndex), semaphore(stringf("ThreadContext::semOutput%u", workerIndex))
{
}

ThreadContext::~ThreadContext() = default;

namespace {

// Spins of waitTurn before it sleeps.
constexpr int kTurnSpins = 2000;

} // namespace

void ThreadContext::waitTurn()
{
    for (int i = 0; i < kTurnSpins; ++i) {
        if (m_turn.load(std::memory_order_acquire) == Given) {
            m_turn.store(Waiting, std::memory_order_relaxed);
            return;
        }
        Scheduler::spinPause();
    }
    // The exchange succeeds only if no wake came since the last spin; the next wake then sees
    // Sleeping and posts. If it fails, the turn is already Given and no post will follow, so
    // waiting would hang.
    int32_t expected = Waiting;
    if (m_turn.compare_exchange_strong(expected, Sleeping, std::memory_order_acq_rel))
        semaphore.wait();
    m_turn.store(Waiting, std::memory_order_relaxed);
}

void ThreadContext::wake()
{
    // A second wake before the first is consumed finds Given and posts nothing, so the two count
    // as one turn.
    if (m_turn.exchange(Given, std::memory_order_acq_rel) == Sleeping)
        semaphore.post(1);
}

void ThreadContext::push(const std::string& group, const std::string& pin, Muvra::Media* media)
{
    Muvra::TaskInternal* task = frame.task;
    if (!task)
        throw "Muvra::Task::push: Called outside a process or produce call.";
    const std::string& taskName = task->name();
    if (!media)
        throw stringf("Muvra::Task: The \"%s\" task \"%s\" tried to push a null media on output pin \"%s\".",
                      task->task->getTypeName().c_str(), taskName.c_str(), pin.c_str());
    Muvra::OutputPin* outputPin = task->findPushTarget(group, pin);
    if (!outputPin && !task->findOutputGroup(group))
        throw stringf("Muvra::Task::push: [%s] ![%s]! [%s] ->: Task has no such output group.",
                      taskName.c_str(), group.c_str(), pin.c_str());
    if (!outputPin)
        throw stringf("Muvra::Task::push: [%s] [%s] ![%s]! ->: Task's output group has no such output pin.",
                      taskName.c_str(), group.c_str(), pin.c_str());
    if (!outputPin->mediaType.empty() && outputPin->mediaType != media->getType())
        throw stringf(
            "Muvra::Task::push: [%s] [%s] [%s] ->: Attempted to push a Media of type %s, but the output "
            "pin is specified for type %s.",
            taskName.c_str(), group.c_str(), pin.c_str(), media->getType(), outputPin->mediaType.c_str());
    // Entry i of one list belongs to entry i of the other. Both are recorded before the usage
    // begins, so a failure to begin it takes both back.
    frame.pushedPins.push_back(outputPin);
    frame.pushedMedia.push_back(media);
    try {
        Muvra::_mediaBeginUsage(media);
    } catch (...) {
        frame.pushedPins.pop_back();
        frame.pushedMedia.pop_back();
        throw;
    }
}
