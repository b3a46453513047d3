/*
 * Takes a connected set of tasks through a run and back. start checks the graph and calls commence
 * on its tasks, execute calls conclude on them and then the callback, and the destructor deletes
 * them. start and execute change state under the framework mutex but release it around calls into
 * tasks and the callback, so they work on copies made while it was held. The two concluding states
 * are read here, not set. The connection check, the split and the text dumps go through
 * forEachTask, which keeps its marks in the tasks themselves, so walks over one graph must not
 * nest or overlap.
 */
#include "muvra/MuvraGraph.h"

#include "core/Log.h"
#include "muvra/MuvraState.h"
#include "muvra/StringFormat.h"
#include "muvra/Task.h"
#include "muvra/TaskInternal.h"
#include "muvra/Thread.h"

#include <cassert>
#include <cstdint>
#include <deque>
#include <exception>
#include <vector>

using Muvra::InputGroup;
using Muvra::InputPin;
using Muvra::OutputGroup;
using Muvra::OutputPin;
using Muvra::TaskInternal;

namespace {

// Writes a failure that cannot be raised to the framework's log and the trace log.
void reportFailure(const std::string& text)
{
    // The text goes in as an argument, not as the format, so a percent sign in a task name or
    // message is printed as it is.
    Tolm::Thread::logf("%s\n", text.c_str());
    QX_LOG_ERROR(text);
}

// Call it only inside a catch block: the bare throw raises the current exception again to find its
// type, and without one the process terminates. Messages survive from std::string and C strings;
// other types, std::exception included, become "Unknown.".
std::string exceptionText(const char* format, const std::string& task)
{
    try {
        throw;
    } catch (const std::string& e) {
        return stringf(format, task.c_str(), e.c_str());
    } catch (const char* e) {
        return stringf(format, task.c_str(), e ? e : "");
    } catch (...) {
        return stringf(format, task.c_str(), "Unknown.");
    }
}

} // namespace

// The semaphore's name is built from the parameter because semWait is declared before number and
// so is initialized first.
MuvraGraph::MuvraGraph(uint32_t graphNumber)
    : semWait(stringf("MuvraGraph::semWait%u", graphNumber)), number(graphNumber)
{
}

MuvraGraph::~MuvraGraph()
{
    // An exception that left a destructor would end the process, so failures are only reported.
    try {
        MUVRA_TRACE("~MuvraGraph: Entered.\n");
        if (state != Stopped) {
            // The tasks may still be in use: leave them alone.
            reportFailure(stringf("~MuvraGraph: but state is %s, not sStopped", stateName(state)));
            return;
        }
        std::set<TaskInternal*> owned;
        owned.swap(tasks);
        {
            // A worker of another graph may be signalling one of these tasks:
            // cut the links before any task is taken apart.
            MuvraState* muvra = MuvraState::get();
            // Stays empty when there is no MuvraState, since there is then no framework mutex to
            // take. Otherwise it is released at the end of this block, before the tasks are
            // deleted.
            FrameworkLock lock;
            if (muvra)
                lock = FrameworkLock(muvra->mutex);
            for (TaskInternal* task : owned)
                task->unlinkSynchronization();
        }
        for (TaskInternal* task : owned)
            delete task->task;
        MUVRA_TRACE("~MuvraGraph: Exited.\n");
    } catch (const std::string& e) {
        reportFailure(e);
    } catch (const char* e) {
        reportFailure(e);
    } catch (const std::exception& e) {
        reportFailure(e.what());
    } catch (...) {
        reportFailure("~MuvraGraph: Unknown exception.");
    }
}

const char* MuvraGraph::stateName(int32_t value)
{
    switch (value) {
    case Stopped:
        return "Stopped";
    case Commencing:
        return "Commencing";
    case Running:
        return "Running";
    case Concluding:
        return "Concluding";
    case ConcludingBadly:
        return "ConcludingBadly";
    default:
        return "UnknownState";
    }
}

bool MuvraGraph::hasConcludeCallback() const
{
    return callbacks.installed();
}

void MuvraGraph::installCallback(Muvra::ConcludeCallback callback)
{
    // Clearing all kinds first keeps at most one installed; otherwise an older plain callback
    // would still win in call, which tests it first.
    callbacks = ConcludeCallbacks();
    callbacks.plain = callback;
}

void MuvraGraph::installCallback(Muvra::ConcludeCallback2 callback)
{
    callbacks = ConcludeCallbacks();
    callbacks.withoutFlag = callback;
}

void MuvraGraph::installCallback(Muvra::ConcludeCallbackWithUser callback, void* userPointer)
{
    callbacks = ConcludeCallbacks();
    callbacks.withUser = callback;
    callbacks.user = userPointer;
}

bool MuvraGraph::ConcludeCallbacks::call(bool isError, const std::string& message, bool flag) const
{
    if (plain)
        plain(isError, message, flag);
    else if (withoutFlag)
        withoutFlag(isError, message);
    else if (withUser)
        withUser(user, isError, message, flag);
    else
        return false;
    return true;
}

// Needs the framework mutex. Posts one signal per registered waiter, so 3 waiters get post(3), and
// zeroes the count so that the next conclusion does not post for them again. Signals left over
// would make the next start fail.
void MuvraGraph::releaseWaiters()
{
    if (waiterCount)
        semWait.post(waiterCount);
    waiterCount = 0;
    ++conclusions;
}

void MuvraGraph::start(TaskInternal* task)
{
    (void)task;
    MuvraState& muvra = MuvraState::require("Muvra::start");
    FrameworkLock lock(muvra.mutex);
    std::string report;
    if (!isFullyConnected(report))
        throw stringf("Muvra::start: Graph is not fully connected; finish connecting pins first. %s",
                      report.c_str());
    if (state != Stopped)
        throw std::string("Muvra::start: Graph must be stopped before starting.");
    if (!hasConcludeCallback())
        throw std::string("Muvra::start: conncludeCallback function is not provided.");
    unsigned long remaining = 0;
    // Takes whatever signals are still in the semaphore. One left from an earlier run would wake a
    // later waiter before its graph had concluded.
    while (semWait.tryWait(0))
        ++remaining;
    if (remaining)
        throw stringf("Muvra::start: Internal error: There were %lu remaining wait signals.", remaining);
    if (waiterCount > 0)
        throw std::string("Muvra::start: The graph has previously waiting threads.");

    // Set before the mutex is released: a second start that gets in while the tasks commence then
    // fails the Stopped check.
    state = Commencing;
    for (TaskInternal* member : tasks)
        member->nextProductionPriority = INT64_MAX;
    // The set may change once the mutex is free, so the loops below use a copy, which also fixes
    // the order for undoing.
    const std::vector<TaskInternal*> order(tasks.begin(), tasks.end());
    lock.unlock();
    // The mutex is re-entrant: unlocking gives back one level only, and a caller of start that
    // already held it would still hold it here.
    assert(!muvra.mutex.heldByCaller() && "tasks are called without the framework mutex");

    size_t commenced = 0;
    std::string failure;
    for (; commenced < order.size(); ++commenced) {
        TaskInternal* member = order[commenced];
        MUVRA_PTRACE("MuvraGraph::start: Before [%s]::commence().\n", member->name().c_str());
        try {
            member->task->commence();
        } catch (...) {
            failure = exceptionText("Exception in [%s]::commence: %s", member->name());
            break;
        }
        MUVRA_PTRACE("MuvraGraph::start: After [%s]::commence().\n", member->name().c_str());
    }

    // commenced is now the index of the task that threw. If order[2] failed, order[1] and then
    // order[0] are concluded; order[2] itself is not.
    if (!failure.empty()) {
        MUVRA_TRACE("%s\n", failure.c_str());
        // Undo the commence calls that succeeded, last first.
        for (size_t i = commenced; i-- > 0;) {
            try {
                order[i]->task->conclude();
            } catch (...) {
                reportFailure(
                    exceptionText("MuvraGraph::start: Exception in [%s]::conclude: %s", order[i]->name()));
            }
        }
        // The graph must be Stopped and its waiters released before the throw, or it could not be
        // started again and threads waiting for this run would get no signal.
        lock.lock();
        state = Stopped;
        releaseWaiters();
        lock.unlock();
        throw failure;
    }

    lock.lock();
    state = Running;
    // The deferred productions reach the scheduler only now, when every commence has returned and
    // the state is Running.
    muvra.scheduler.queueDeferred(deferredProductions, lock);
}

void MuvraGraph::execute(FrameworkLock& lock)
{
    const std::vector<TaskInternal*> order(tasks.begin(), tasks.end());
    if (state == ConcludingBadly) {
        // Jobs ended without processing leave their stages behind: drop them,
        // so that a new start begins with empty stage tables.
        for (TaskInternal* member : order)
            for (auto& group : member->inputGroups)
                group.second->clearStages();
    }
    lock.unlock();
    assert(!lock.mutex()->heldByCaller() && "tasks are called without the framework mutex");

    for (TaskInternal* member : order) {
        MUVRA_PTRACE("MuvraGraph::execute: Before [%s]::conclude().\n", member->name().c_str());
        // Caught per task, so that one failing conclude does not keep the remaining tasks from
        // being concluded.
        try {
            member->task->conclude();
        } catch (...) {
            reportFailure(
                exceptionText("MuvraGraph::execute: Exception in [%s]::conclude: %s", member->name()));
        }
        MUVRA_PTRACE("MuvraGraph::execute: After [%s]::conclude().\n", member->name().c_str());
    }

    lock.lock();
    // Read before state is overwritten below. The result is passed both as the error flag and as
    // the last callback argument.
    const bool badly = state == ConcludingBadly;
    const std::string message = text;
    const ConcludeCallbacks callback = callbacks;
    lock.unlock();
    // The state is still a concluding one during the callback, so a start of this graph from
    // inside it throws.
    try {
        callback.call(badly, message, badly);
    } catch (...) {
        reportFailure(exceptionText("MuvraGraph::execute: Exception in the conclude callback of [%s]: %s",
                                    order.empty() ? std::string() : order.front()->name()));
    }

    lock.lock();
    // Waiters are released only after the callback has returned and with state already Stopped.
    // The mutex stays locked for the caller.
    state = Stopped;
    releaseWaiters();
}

// visitMark is 0 for a task not seen, 1 for one queued and 2 for one visited. Marking on queuing,
// not on visiting, keeps a task reached over several pins or a cycle from being queued twice. The
// marks stay after the walk, and maybeSplit reads them.
void MuvraGraph::forEachTask(TaskInternal* start, const std::function<void(TaskInternal*)>& visitor)
{
    for (TaskInternal* member : start->graph->tasks)
        member->visitMark = 0;
    std::deque<TaskInternal*> queue;
    start->visitMark = 1;
    queue.push_back(start);
    while (!queue.empty()) {
        TaskInternal* current = queue.front();
        queue.pop_front();
        visitor(current);
        for (const auto& group : current->outputGroups)
            for (const auto& pin : group.second->pins)
                for (InputPin* target : pin.second->connections) {
                    TaskInternal* consumer = target->group->owner;
                    if (consumer->visitMark == 0) {
                        consumer->visitMark = 1;
                        queue.push_back(consumer);
                    }
                }
        for (const auto& group : current->inputGroups)
            for (const auto& pin : group.second->pins)
                if (OutputPin* source = pin.second->source) {
                    TaskInternal* producer = source->group->owner;
                    if (producer->visitMark == 0) {
                        producer->visitMark = 1;
                        queue.push_back(producer);
                    }
                }
        current->visitMark = 2;
    }
}

bool MuvraGraph::isFullyConnected(std::string& report)
{
    report.clear();
    if (tasks.empty())
        throw std::string("Internal error. MuvraGraph::isFullyConnected: MuvraGraph has no tasks?");
    // The walk cannot be cut short, so after the first unconnected pin the visitor returns at once
    // for the remaining tasks, and report names that pin only.
    forEachTask(*tasks.begin(), [&report](TaskInternal* task) {
        if (!report.empty())
            return;
        for (const auto& group : task->inputGroups)
            for (const auto& pin : group.second->pins)
                if (!pin.second->source) {
                    report = stringf("-> [%s] [%s] [%s] is not connected\n", pin.first.c_str(),
                                     group.first.c_str(), task->name().c_str());
                    return;
                }
        for (const auto& group : task->outputGroups)
            for (const auto& pin : group.second->pins)
                if (pin.second->connections.empty()) {
                    report = stringf("[%s] [%s] [%s] -> is not connected\n", task->name().c_str(),
                                     group.first.c_str(), pin.first.c_str());
                    return;
                }
    });
    return report.empty();
}

void MuvraGraph::maybeSplit(TaskInternal* a, TaskInternal* b)
{
    if (a->graph != b->graph)
        return;
    MuvraGraph* old = a->graph;
    // Walks only for the marks: a task still at 0 afterwards has no path to a. With A-B-C and the
    // link A-B removed, maybeSplit(A, B) finds B and C; if another path still joins them, nothing
    // moves.
    old->forEachTask(a, [](TaskInternal*) {});
    std::vector<TaskInternal*> unreachable;
    for (TaskInternal* member : old->tasks)
        if (member->visitMark == 0)
            unreachable.push_back(member);
    if (unreachable.empty())
        return;
    // Only the tasks move. The conclude callback, text and counters stay with the old graph, and
    // the new one begins Stopped without a callback.
    MuvraGraph* split = MuvraState::get()->newGraph();
    for (TaskInternal* member : unreachable) {
        if (old->tasks.erase(member) != 1)
            throw std::string("Internal error. (maybeSplit)");
        split->tasks.insert(member);
        member->graph = split;
    }
}

// Connections are listed from the input side, so each appears once; an unconnected input pin gives
// a line starting with "->", an unconnected output pin none.
std::string MuvraGraph::graph2string(TaskInternal* start)
{
    std::string result = stateName(state);
    if (tasks.size() == 1)
        return result + stringf(" [%s]\n", start->name().c_str());
    result += "\n";
    forEachTask(start, [&result](TaskInternal* task) {
        for (const auto& group : task->inputGroups)
            for (const auto& entry : group.second->pins) {
                const InputPin* pin = entry.second.get();
                if (const OutputPin* source = pin->source)
                    result +=
                        stringf("[%s] [%s] [%s] (%s) ", source->group->owner->name().c_str(),
                                source->group->name.c_str(), source->name.c_str(), source->mediaType.c_str());
                result += stringf("-> (%s) [%s] [%s] [%s]", pin->mediaType.c_str(), pin->name.c_str(),
                                  group.first.c_str(), task->name().c_str());
                if (!pin->stageSlots.empty())
                    result += stringf(", %lu unmatched", (unsigned long)pin->stageSlots.size());
                result += "\n";
            }
    });
    return result;
}

namespace {

std::string statistics2string(Statistics::OneD& stats)
{
    if (stats.count() == 0)
        return "no data\n";
    // Each query locks the statistics anew. A reset by another thread after the count check makes
    // them throw a C string, which is reported like an empty set.
    try {
        return stringf("[%f %f %f, %f] (%lu samples)\n", stats.min(), stats.mean(), stats.max(), stats.sdev(),
                       (unsigned long)stats.count());
    } catch (const char*) {
        return "no data\n";
    }
}

} // namespace

std::string MuvraGraph::latencies2string(TaskInternal* start)
{
    std::string result = "Task latency statistics in microseconds [min mean max, sdev]:\n";
    forEachTask(start, [&result](TaskInternal* task) {
        result += stringf("  [%s]: ", task->name().c_str());
        result += statistics2string(task->stats);
        for (const auto& group : task->inputGroups) {
            result += stringf("  ->[%s]: ", group.first.c_str());
            result += statistics2string(group.second->latency);
        }
    });
    return result;
}
