#include "muvra/Push.h"

#include "muvra/Media.h"
#include "muvra/MuvraGraph.h"
#include "muvra/StringFormat.h"
#include "muvra/Task.h"
#include "muvra/TaskInternal.h"
#include "muvra/ThreadContext.h"

#include <algorithm>
#include <cstdint>

namespace Muvra {

namespace {

// Holds the worker back until the stage before stage number `stage` of the
// group has been processed (it is then retired, since stages of a task that
// processes in order finish in order), or until the graph no longer runs.
void holdBack(ThreadContext& worker, InputGroup* group, uint64_t stage, FrameworkLock& lock)
{
    MuvraGraph* graph = group->owner->graph;
    group->stages[stage - group->base].state = StageEntry::Blocked;
    while (group->base < stage && graph->state == MuvraGraph::Running) {
        // Run the stage that holds us up ourselves when nobody has taken it.
        if (worker.scheduler->runPendingJob(worker, group, lock))
            continue;
        // It is being processed by another worker, which wakes us.
        group->stages[stage - group->base].waiter = &worker;
        worker.scheduler->releaseLock(worker, lock);
        worker.waitTurn();
        Scheduler::lockFramework(lock);
        group->stages[stage - group->base].waiter = nullptr;
    }
    group->stages[stage - group->base].state = StageEntry::Scheduled;
}

// Drops the oldest stages of the group while its table holds more than the
// group's limit and every stage still waits for media; the media of the
// dropped stages are ended and reported as dropped by the group's task.
void dropUnmatchedStages(InputGroup* group)
{
    if (group->incompleteLimit == 0 || group->stages.size() <= group->incompleteLimit)
        return;
    for (const StageEntry& entry : group->stages)
        if (entry.state != StageEntry::Assembling)
            return;
    int32_t dropped = 0;
    while (group->stages.size() > group->incompleteLimit) {
        for (InputPin* pin : group->pinOrder) {
            if (pin->stageSlots.empty())
                continue;
            if (Media* media = pin->stageSlots.front()) {
                endMediaUsage(media);
                ++dropped;
            }
            pin->stageSlots.erase(pin->stageSlots.begin());
        }
        group->stages.erase(group->stages.begin());
        ++group->base;
    }
    if (dropped > 0)
        group->owner->task->reportDroppedMedia(dropped);
}

} // namespace

void doActualPushes(ThreadContext& worker, FrameworkLock& lock)
{
    ThreadContext::Frame& frame = worker.frame;
    InputGroup* group = frame.inputGroup;
    int64_t distance = 1;
    if (group) {
        const int64_t current = frame.stageNumber - (int64_t)group->base;
        int64_t previous = -1;
        for (int64_t k = (int64_t)group->stages.size() - 1; k >= 0; --k) {
            const int32_t state = group->stages[k].state;
            if (state == StageEntry::Pushing || state == StageEntry::Completed) {
                previous = k;
                break;
            }
        }
        distance = current - previous;
        if (distance == 0)
            throw stringf(
                "Muvra::doActualPushes: Internal error: The current stage was the same as the previous "
                "propagation stage. (index = %d)",
                (int)current);
        group->stages[current].state = StageEntry::Pushing;
    }

    // Indexed access: a worker held back while placing may run another job
    // in between, which sets this job's frame aside and restores it.
    for (size_t n = 0; n < frame.pushedPins.size(); ++n) {
        OutputPin* pin = frame.pushedPins[n];
        Media* media = frame.pushedMedia[n];
        media->setPriority(frame.priority);
        if (group)
            media->setOriginTime(frame.originTime);
        const size_t connections = pin->connections.size();
        for (size_t c = 0; c < connections; ++c) {
            // The last slot takes over the push's own usage instead of
            // adding one that the end of the job would take away again.
            const bool last = c + 1 == connections;
            if (last)
                frame.pushedMedia[n] = nullptr;
            doActualPushOntoPin(worker, pin, pin->connections[c], distance, media, lock, last);
        }
    }

    if (group) {
        const int64_t current = frame.stageNumber - (int64_t)group->base;
        if (current >= (int64_t)group->stages.size())
            throw stringf(
                "Muvra::doActualPushes: Internal error: current index %i larger than number of stages %i",
                (int)current, (int)group->stages.size());
        group->stages[current].state = StageEntry::Completed;
        for (InputPin* pin : group->pinOrder)
            if (current < (int64_t)pin->stageSlots.size())
                pin->stageSlots[current] = nullptr;
        size_t done = 0;
        while (done < group->stages.size() && group->stages[done].state == StageEntry::Completed)
            ++done;
        if (done > 0) {
            group->stages.erase(group->stages.begin(), group->stages.begin() + done);
            for (InputPin* pin : group->pinOrder)
                pin->stageSlots.erase(pin->stageSlots.begin(), pin->stageSlots.begin() + std::min(done, pin->stageSlots.size()));
            group->base += done;
        }
    }
}

void doActualPushOntoPin(ThreadContext& worker, OutputPin* /*output*/, InputPin* input, int64_t distance,
                         Media* media, FrameworkLock& lock, bool usageGiven)
{
    InputGroup* group = input->group;
    if (!usageGiven)
        _mediaBeginUsage(media);

    const int64_t count = (int64_t)input->stageSlots.size();
    const int64_t slot = count + distance - 1;
    if (slot < count) {
        if (input->stageSlots[slot]) {
            endMediaUsage(media);
            throw stringf("Muvra::doActualPushOntoPin: Internal error: The slot %d is not empty.", (int)slot);
        }
        input->stageSlots[slot] = media;
    } else {
        input->stageSlots.resize(slot, nullptr);
        input->stageSlots.push_back(media);
        while (input->stageSlots.size() > group->stages.size())
            group->stages.push_back(StageEntry());
    }
    if (group->stages[slot].state != StageEntry::Assembling)
        throw std::string(
            "Muvra::doActualPushOntoPin: Internal error: The current stage was not assembling.");

    for (InputPin* pin : group->pinOrder)
        if ((int64_t)pin->stageSlots.size() < slot + 1 || !pin->stageSlots[slot]) {
            dropUnmatchedStages(group);
            return;
        }

    int64_t priority = INT64_MIN;
    for (InputPin* pin : group->pinOrder) {
        const int64_t p = pin->stageSlots[slot]->getPriority();
        if (p > priority)
            priority = p;
    }
    group->stages[slot].state = StageEntry::Scheduled;

    Scheduler& scheduler = *worker.scheduler;
    MuvraGraph* graph = worker.frame.task->graph;
    const uint64_t stage = group->base + (uint64_t)slot;
    if ((uint64_t)slot > scheduler.getInputPinQueueMax() && graph->state == MuvraGraph::Running &&
        !group->owner->outOfOrder)
        holdBack(worker, group, stage, lock);

    const Job job = Job::process(group, priority);
    if (scheduler.isThreadCoherentScheduling() && !worker.coherentJobPlaced) {
        worker.coherentJobPlaced = true;
        scheduler.queueJobSpecificThread(job, worker.index);
    } else {
        // Held back, the stage may have moved to the front of the table.
        scheduler.queueProcessJob(job, (int64_t)(stage - group->base));
    }
}

} // namespace Muvra
