/*
 * Implements the framework's public calls on a shared MuvraState, which begin() creates and end()
 * deletes by use count. Connecting pins of two graphs merges the graphs and disconnecting may
 * split one, so both demand stopped graphs. Connections change under the framework mutex, and some
 * calls use each other while holding it, so the same thread must be able to lock it again.
 * Starting hands over to the graph; stopping marks it as concluding, and callers that have to wait
 * count themselves in under the mutex and then sleep on the graph's semaphore.
 */
#include "muvra/Framework.h"

#include "muvra/MemoryManager.h"
#include "muvra/MuvraGraph.h"
#include "muvra/MuvraState.h"
#include "muvra/StringFormat.h"
#include "muvra/Task.h"
#include "muvra/TaskInternal.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace Muvra {

namespace detail {

// Read and written with relaxed ordering: it only switches log output, and no other data is
// published through it.
std::atomic<bool> verbose{false};

} // namespace detail

namespace {

// Turns the public task pointer into its internal object. The prefix is the name of the public
// call, so the message tells the user which call got the null.
TaskInternal* requireTask(Task* task, const char* prefix)
{
    if (!task)
        throw stringf("%s: Task argument is null.", prefix);
    return task->internal();
}

// The structure text of a task, used by the "does not have" messages.
std::string taskStructure(const TaskInternal* task)
{
    std::string text;
    // An input pin reads as "-> (audio) [in] [main] [Mix]": media type, pin, group, task. Outputs
    // are listed in the opposite order, so that both read in the direction the media flows.
    for (const auto& group : task->inputGroups)
        for (const auto& pin : group.second->pins)
            text += stringf("\n-> (%s) [%s] [%s] [%s]", pin.second->mediaType.c_str(), pin.first.c_str(),
                            group.first.c_str(), task->name().c_str());
    for (const auto& group : task->outputGroups)
        for (const auto& pin : group.second->pins)
            text += stringf("\n[%s] [%s] [%s] (%s) ->", task->name().c_str(), group.first.c_str(),
                            pin.first.c_str(), pin.second->mediaType.c_str());
    return text;
}

// Never returns null: a missing group or pin throws a message that includes the whole structure of
// the task. The group's map keeps ownership of the pin. Callers hold the framework mutex, since
// the lookup and the message both walk the task's maps.
InputPin* findInputPin(const char* prefix, TaskInternal* task, const std::string& group,
                       const std::string& pin)
{
    InputGroup* inputGroup = task->findInputGroup(group);
    if (!inputGroup)
        throw stringf(
            "%s: The task [%s] does not have an input group named [%s].  Current Task structure is%s", prefix,
            task->name().c_str(), group.c_str(), taskStructure(task).c_str());
    auto it = inputGroup->pins.find(pin);
    if (it == inputGroup->pins.end())
        throw stringf(
            "%s: The input group [%s] of Task [%s] does not have an input pin named [%s].  Current Task "
            "structure is%s",
            prefix, group.c_str(), task->name().c_str(), pin.c_str(), taskStructure(task).c_str());
    return it->second.get();
}

// The counterpart of findInputPin for outputs, with the same promise of a non-null result and the
// same need for the mutex.
OutputPin* findOutputPin(const char* prefix, TaskInternal* task, const std::string& group,
                         const std::string& pin)
{
    OutputGroup* outputGroup = task->findOutputGroup(group);
    if (!outputGroup)
        throw stringf(
            "%s: The task [%s] does not have an output group named [%s].  Current Task structure is%s",
            prefix, task->name().c_str(), group.c_str(), taskStructure(task).c_str());
    auto it = outputGroup->pins.find(pin);
    if (it == outputGroup->pins.end())
        throw stringf(
            "%s: The output group [%s] of Task [%s] does not have an output pin named [%s].  Current "
            "Task structure is%s",
            prefix, group.c_str(), task->name().c_str(), pin.c_str(), taskStructure(task).c_str());
    return it->second.get();
}

// The answer holds only as long as the caller keeps the framework mutex, so the connection calls
// keep it from this check to the end of their change.
bool stopped(const TaskInternal* task)
{
    return task->graph->state == MuvraGraph::Stopped;
}

// Starts the graph of the task with whatever callback it has (the caller
// checked the guard and the task).
void startGraph(TaskInternal* task)
{
    task->graph->start(task);
}

// Steps common to stop and stopTryWait: returns whether the caller joined the
// waiters, and the graph's conclusion count at that moment.
bool beginStop(MuvraState& muvra, MuvraGraph* graph, uint64_t& conclusions)
{
    FrameworkLock lock(muvra.mutex);
    // Read under the same lock that adds the waiter, so a later difference means that the graph
    // concluded after this caller joined.
    conclusions = graph->conclusions;
    switch (graph->state) {
    case MuvraGraph::Running:
        graph->state = MuvraGraph::Concluding;
        // With no jobs outstanding, the calling thread drives the graph on itself and has nothing
        // to wait for. The held lock is handed to execute().
        if (graph->jobCount == 0) {
            graph->execute(lock);
            return false;
        }
        // Counted before the mutex is released, so that the conclusion posts a semaphore count for
        // this caller too.
        ++graph->waiterCount;
        return true;
    // Somebody else has already asked for the stop. The state stays as it is, so ConcludingBadly
    // is not turned into Concluding, and the caller just joins the waiters.
    case MuvraGraph::Concluding:
    case MuvraGraph::ConcludingBadly:
        ++graph->waiterCount;
        return true;
    default:
        return false;
    }
}

} // namespace

bool isVerbose()
{
    return detail::verbose.load(std::memory_order_relaxed);
}

// Works without begin(), as it does not touch the framework state. The memory manager is told
// separately.
void setVerbose(bool on)
{
    detail::verbose.store(on, std::memory_order_relaxed);
    MemoryManager::setVerbose(on);
}

// Creates the state on the first call and only raises the use count on later ones. After two calls
// the count is 2, so the first end() lowers it to 1 and keeps the state, and the second deletes
// it.
void begin()
{
    // The global mutex guards the state pointer and the use count. The framework mutex cannot do
    // this, being a member of the object that is created and deleted here.
    std::lock_guard<Tolm::Mutex> lock(MuvraState::globalMutex());
    MuvraState* state = MuvraState::get();
    if (!state) {
        state = new MuvraState();
        MuvraState::set(state);
    }
    ++state->useCount;
}

void end()
{
    std::lock_guard<Tolm::Mutex> lock(MuvraState::globalMutex());
    MuvraState* state = MuvraState::get();
    // An end() without a matching begin() does nothing once the state is gone.
    if (!state)
        return;
    if (--state->useCount > 0)
        return;
    delete state;
    MuvraState::set(nullptr);
}

// Gives null for an unknown name. The mutex is released on return, so it does not protect the
// returned task from a later destroy().
Task* findTask(const std::string& name)
{
    MuvraState& muvra = MuvraState::require("Muvra::findTask");
    FrameworkLock lock(muvra.mutex);
    auto it = muvra.taskMap.find(name);
    return it == muvra.taskMap.end() ? nullptr : it->second;
}

// Links an output pin to an input pin and brings both tasks into one graph. All checks come before
// the first change, so a refused connection leaves both graphs as they were. An output may feed
// several inputs, but an input has at most one source.
void connect(Task* producer, const std::string& outputGroup, const std::string& outputPin,
             const std::string& inputPin, const std::string& inputGroup, Task* consumer)
{
    MuvraState& muvra = MuvraState::require("Muvra::connect");
    if (!producer)
        throw std::string("Muvra::connect: Producer Task is null.");
    if (!consumer)
        throw std::string("Muvra::connect: Consumer Task is null.");
    TaskInternal* from = producer->internal();
    TaskInternal* to = consumer->internal();
    FrameworkLock lock(muvra.mutex);
    OutputPin* out = findOutputPin("Muvra::connect", from, outputGroup, outputPin);
    InputPin* in = findInputPin("Muvra::connect", to, inputGroup, inputPin);
    if (in->source)
        throw stringf(
            "Muvra::connect: Cannot make the connection [%s] [%s] [%s] (%s) -> (%s) ![%s]! [%s] [%s] "
            "because the input pin is already connected.",
            from->name().c_str(), outputGroup.c_str(), outputPin.c_str(), out->mediaType.c_str(),
            in->mediaType.c_str(), inputPin.c_str(), inputGroup.c_str(), to->name().c_str());
    // An empty media type fits everything: "" to "video" is accepted, "audio" to "video" is
    // refused.
    if (!out->mediaType.empty() && !in->mediaType.empty() && out->mediaType != in->mediaType)
        throw stringf(
            "Muvra::connect: Cannot make the connection [%s] [%s] [%s] !(%s)! -> !(%s)! [%s] [%s] [%s] "
            "because the types do not match.",
            from->name().c_str(), outputGroup.c_str(), outputPin.c_str(), out->mediaType.c_str(),
            in->mediaType.c_str(), inputPin.c_str(), inputGroup.c_str(), to->name().c_str());
    if (!stopped(from))
        throw stringf("Muvra::connect: Stop the graph containing [%s] first.", from->name().c_str());
    // When both tasks share a graph, the check above has already covered it.
    if (to->graph != from->graph && !stopped(to))
        throw stringf("Muvra::connect: Stop the graph containing [%s] first.", to->name().c_str());

    // The link is recorded on both sides; disconnect() relies on finding the input pin in this
    // list.
    out->connections.push_back(in);
    in->source = out;
    // The consumer's graph is absorbed by the producer's: {A, B} and {C} become {A, B, C}. Only
    // the tasks move; the absorbed graph's text is not carried over.
    if (to->graph != from->graph) {
        MuvraGraph* merged = to->graph;
        for (TaskInternal* member : merged->tasks) {
            member->graph = from->graph;
            from->graph->tasks.insert(member);
        }
        // Emptied before the delete, so that the graph's destructor finds none of the tasks that
        // now belong to the other graph.
        merged->tasks.clear();
        muvra.graphs.erase(merged);
        delete merged;
    }
    muvra.notifyMonitors(0);
}

// Lets one task send synchronization signals to another. A source may have many destinations, but
// a destination has just one source. Unlike connect(), this neither merges the graphs nor asks for
// them to be stopped.
void connectSynchronization(Task* source, Task* destination)
{
    if (!source)
        throw std::string("Muvra::connectSynchronization(): srcTask is null.");
    if (!destination)
        throw std::string("Muvra::connectSynchronization(): dstTask is null.");
    TaskInternal* from = source->internal();
    TaskInternal* to = destination->internal();
    // Workers walk the targets in sendNotify and sendSynch, and destructors
    // unlink them, under the framework mutex.
    FrameworkLock lock(MuvraState::require("Muvra::connectSynchronization").mutex);
    if (std::find(from->syncTargets.begin(), from->syncTargets.end(), to) != from->syncTargets.end())
        throw stringf(
            "Muvra::connectSynchronization: Task %s already sends synchronization signals to Task %s.",
            from->name().c_str(), to->name().c_str());
    if (to->syncSource)
        throw stringf(
            "Muvra::connectSynchronization: Task %s already receives synchronization signals from Task %s.",
            to->name().c_str(), to->syncSource->name().c_str());
    if (from == to)
        throw std::string("Muvra::connectSynchronization(): Cannot connect to itself.");
    from->syncTargets.push_back(to);
    to->syncSource = from;
}

// Cuts the one link that feeds an input pin. The other disconnect calls end up here for each link
// they remove, so the rules on stopped graphs and unmatched media hold for them as well. A pin
// without a source is left alone, though the monitors are still notified.
void disconnect(const std::string& inputPin, const std::string& inputGroup, Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::disconnect");
    TaskInternal* self = requireTask(task, "Muvra::disconnect");
    FrameworkLock lock(muvra.mutex);
    if (!stopped(self))
        throw stringf("Muvra::disconnect(%s, %s, %s): Stop the graph first.", inputPin.c_str(),
                      inputGroup.c_str(), self->name().c_str());
    InputPin* pin = findInputPin("Muvra::disconnect", self, inputGroup, inputPin);
    // Media still held in the pin's stage slots blocks the removal, even if the graph is stopped.
    if (!pin->stageSlots.empty())
        throw stringf(
            "Muvra::disconnect: The input pin [%s] of input group [%s] of Task [%s] has %lu unmatched "
            "media.",
            inputPin.c_str(), inputGroup.c_str(), self->name().c_str(), (unsigned long)pin->stageSlots.size());
    if (OutputPin* source = pin->source) {
        pin->source = nullptr;
        auto& list = source->connections;
        // The erase needs a valid position, which it gets because connect() enters the pin here
        // whenever it sets the source.
        list.erase(std::find(list.begin(), list.end(), pin));
        // Both ends of the link must be gone by now, since the graph is checked for falling apart
        // into the part with this task and the part with the former source.
        MuvraGraph::maybeSplit(self, source->group->owner);
    }
    muvra.notifyMonitors(0);
}

// Argument order selects the side: group before task means an input group, task before group an
// output group. If a later pin throws, the pins before it stay disconnected.
void disconnect(const std::string& inputGroup, Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::disconnect");
    TaskInternal* self = requireTask(task, "Muvra::disconnect");
    FrameworkLock lock(muvra.mutex);
    if (!stopped(self))
        throw stringf("Muvra::disconnect(%s, %s): Stop the graph first.", inputGroup.c_str(),
                      self->name().c_str());
    InputGroup* group = self->findInputGroup(inputGroup);
    if (!group)
        throw stringf(
            "Muvra::disconnect: The task [%s] does not have an input group named [%s].  Current Task "
            "structure is%s",
            self->name().c_str(), inputGroup.c_str(), taskStructure(self).c_str());
    // The names are copied first, so the loop below does not hold an iterator into the task's maps
    // across the nested calls.
    std::vector<std::string> pins;
    for (const auto& pin : group->pins)
        pins.push_back(pin.first);
    for (const std::string& pin : pins)
        disconnect(pin, inputGroup, task);
}

// Removes every pin connection of the task, inputs first and then outputs. Synchronization links
// are not touched here. Nested calls notify the monitors too, so they may hear of several
// intermediate states before the final one.
void disconnect(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::disconnect");
    TaskInternal* self = requireTask(task, "Muvra::disconnect");
    FrameworkLock lock(muvra.mutex);
    if (!stopped(self))
        throw stringf("Muvra::disconnect(%s): Stop the graph first.", self->name().c_str());
    std::vector<std::string> inputs;
    for (const auto& group : self->inputGroups)
        inputs.push_back(group.first);
    for (const std::string& group : inputs)
        disconnect(group, task);
    std::vector<std::string> outputs;
    for (const auto& group : self->outputGroups)
        outputs.push_back(group.first);
    for (const std::string& group : outputs)
        disconnect(task, group);
    muvra.notifyMonitors(0);
}

// Removes the links of an output pin from the consumer's side, by disconnecting each input pin
// that it feeds. An output with three consumers therefore takes three calls, each of which may
// split the graph.
void disconnect(Task* task, const std::string& outputGroup, const std::string& outputPin)
{
    MuvraState& muvra = MuvraState::require("Muvra::disconnect");
    TaskInternal* self = requireTask(task, "Muvra::disconnect");
    FrameworkLock lock(muvra.mutex);
    if (!stopped(self))
        throw stringf("Muvra::disconnect(%s, %s, %s): Stop the graph first.", self->name().c_str(),
                      outputGroup.c_str(), outputPin.c_str());
    OutputPin* pin = findOutputPin("Muvra::disconnect", self, outputGroup, outputPin);
    // Has to be a copy, because each nested call erases an entry from pin->connections.
    const std::vector<InputPin*> targets = pin->connections;
    for (InputPin* target : targets)
        disconnect(target->name, target->group->name, target->group->owner->task);
}

// Handles the pins one at a time, so an exception on a later pin does not restore the links
// already removed.
void disconnect(Task* task, const std::string& outputGroup)
{
    MuvraState& muvra = MuvraState::require("Muvra::disconnect");
    TaskInternal* self = requireTask(task, "Muvra::disconnect");
    FrameworkLock lock(muvra.mutex);
    if (!stopped(self))
        throw stringf("Muvra::disconnect(%s, %s): Stop the graph first.", self->name().c_str(),
                      outputGroup.c_str());
    OutputGroup* group = self->findOutputGroup(outputGroup);
    if (!group)
        throw stringf(
            "Muvra::disconnect: The task [%s] does not have an output group named [%s].  Current Task "
            "structure is%s",
            self->name().c_str(), outputGroup.c_str(), taskStructure(self).c_str());
    std::vector<std::string> pins;
    for (const auto& pin : group->pins)
        pins.push_back(pin.first);
    for (const std::string& pin : pins)
        disconnect(task, outputGroup, pin);
}

// Cuts the task off from its producers while leaving its consumers connected.
void disconnectInputs(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::disconnectInputs");
    TaskInternal* self = requireTask(task, "Muvra::disconnectInputs");
    FrameworkLock lock(muvra.mutex);
    if (!stopped(self))
        throw stringf("Muvra::disconnectInputs(%s): Stop the graph first.", self->name().c_str());
    std::vector<std::string> groups;
    for (const auto& group : self->inputGroups)
        groups.push_back(group.first);
    for (const std::string& group : groups)
        disconnect(group, task);
    muvra.notifyMonitors(0);
}

// Cuts the task off from its consumers while leaving its producers connected. Unmatched media in a
// consumer's input pin makes this throw.
void disconnectOutputs(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::disconnectOutputs");
    TaskInternal* self = requireTask(task, "Muvra::disconnectOutputs");
    FrameworkLock lock(muvra.mutex);
    if (!stopped(self))
        throw stringf("Muvra::disconnectOutputs(%s): Stop the graph first.", self->name().c_str());
    std::vector<std::string> groups;
    for (const auto& group : self->outputGroups)
        groups.push_back(group.first);
    for (const std::string& group : groups)
        disconnect(task, group);
    muvra.notifyMonitors(0);
}

// Takes down the whole graph that the task belongs to, not just the task. If stop() throws,
// nothing has been removed yet.
void destroy(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::destroy");
    TaskInternal* self = requireTask(task, "Muvra::destroy");
    // Must come before the lock: stop() may sleep until the graph concludes, and holding the mutex
    // meanwhile would block the threads that need it to get there.
    stop(task);
    FrameworkLock lock(muvra.mutex);
    MuvraGraph* graph = self->graph;
    // The names go first, so that findTask() can no longer return a member while the graph is
    // being deleted.
    for (TaskInternal* member : graph->tasks)
        muvra.taskMap.erase(member->name());
    muvra.graphs.erase(graph);
    muvra.notifyMonitors(0);
    // The graph is already out of the shared maps, so its destructor can run without holding up
    // other users of the mutex.
    lock.unlock();
    delete graph;
}

// True when both tasks are in the same graph, directly linked or not. With A feeding B and B
// feeding C, A and C count as connected, and so does a task with itself.
bool isConnected(Task* first, Task* second)
{
    MuvraState& muvra = MuvraState::require("Muvra::isConnected");
    if (!first)
        throw std::string("Muvra::isConnected: First Task argument is null.");
    if (!second)
        throw std::string("Muvra::isConnected: Second Task argument is null.");
    FrameworkLock lock(muvra.mutex);
    return first->internal()->graph == second->internal()->graph;
}

bool isFullyConnected(Task* task, std::string& report)
{
    MuvraState& muvra = MuvraState::require("Muvra::isFullyConnected");
    TaskInternal* self = requireTask(task, "Muvra::isFullyConnected");
    FrameworkLock lock(muvra.mutex);
    return self->graph->isFullyConnected(report);
}

// Leaves the graph's present callback in place; the overloads below install a new one first.
void start(Task* task)
{
    MuvraState::require("Muvra::start");
    startGraph(requireTask(task, "Muvra::start"));
}

namespace {

// Shared by the overloads that take a callback. The install step is a parameter because the
// callback types differ, while locking, labelling and starting are the same.
template <typename Install> void startWith(Task* task, const std::string& label, Install install)
{
    MuvraState& muvra = MuvraState::require("Muvra::start");
    TaskInternal* self = requireTask(task, "Muvra::start");
    {
        // The block ends before startGraph(), so the graph is started without this lock held.
        FrameworkLock lock(muvra.mutex);
        install(self->graph);
        // The label is appended to the graph's text and does not replace what is there.
        if (!label.empty())
            self->graph->text += label;
    }
    startGraph(self);
}

} // namespace

void start(Task* task, ConcludeCallback callback, const std::string& label)
{
    startWith(task, label, [callback](MuvraGraph* graph) { graph->installCallback(callback); });
}

void start(Task* task, ConcludeCallback2 callback, const std::string& label)
{
    startWith(task, label, [callback](MuvraGraph* graph) { graph->installCallback(callback); });
}

void start(Task* task, ConcludeCallbackWithUser callback, void* user, const std::string& label)
{
    startWith(task, label, [callback, user](MuvraGraph* graph) { graph->installCallback(callback, user); });
}

// Asks the graph to conclude and returns once it has. A graph that is already stopped passes
// straight through to the final check.
void stop(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::stop");
    TaskInternal* self = requireTask(task, "Muvra::stop");
    MuvraGraph* graph = self->graph;
    uint64_t conclusions = 0;
    if (beginStop(muvra, graph, conclusions)) {
        if (isVerbose()) {
            Tolm::Thread::logf("Muvra::stop: About to wait on graph completion.\n");
            Tolm::Thread::logf("Muvra::stop: %s ", muvra.scheduler.state2string().c_str());
        }
        // Waits without the mutex, which the concluding threads need.
        graph->semWait.wait();
        MUVRA_TRACE("Muvra::stop: Done waiting on graph completion.\n");
    }
    FrameworkLock lock(muvra.mutex);
    // The mutex was free in the meantime, so the state is checked again. A graph that another
    // thread has started by now also ends in this exception.
    if (graph->state != MuvraGraph::Stopped)
        throw "Muvra::stop: graph was not stopped successfully.";
}

// Like stop(), but gives up after the given time. A false result does not take back the request:
// the graph goes on concluding, and a later stop(), stopTryWait() or wait() can join it.
bool stopTryWait(Task* task, uint32_t milliseconds)
{
    MuvraState& muvra = MuvraState::require("Muvra::stop");
    TaskInternal* self = requireTask(task, "Muvra::stop");
    MuvraGraph* graph = self->graph;
    uint64_t conclusions = 0;
    if (!beginStop(muvra, graph, conclusions))
        return true;
    if (isVerbose()) {
        Tolm::Thread::logf("Muvra::stopTryWait: About to wait on graph completion.\n");
        Tolm::Thread::logf("Muvra::stopTryWait: %s ", muvra.scheduler.state2string().c_str());
    }
    if (graph->semWait.tryWait(milliseconds))
        return true;
    FrameworkLock lock(muvra.mutex);
    // A timeout can coincide with the conclusion, and the counter tells the two apart. If it was 4
    // on joining and is still 4, nothing has been posted; if it is now 5, a count for this caller
    // is on the semaphore.
    if (graph->conclusions == conclusions) {
        // Still concluding: withdraw, so that the conclusion posts no count
        // for this caller.
        --graph->waiterCount;
        return false;
    }
    // The graph concluded just now and posted a count for this caller.
    lock.unlock();
    // Takes the count that was posted for this caller. Left behind, it would let a later waiter
    // through before its graph had concluded.
    graph->semWait.wait();
    return true;
}

// Waits for the graph to conclude by itself, without asking it to. Returns at once if the graph is
// stopped.
void wait(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::wait");
    TaskInternal* self = requireTask(task, "Muvra::wait");
    MUVRA_TRACE("Muvra::wait: Entered.\n");
    MuvraGraph* graph = self->graph;
    bool waiting = false;
    {
        FrameworkLock lock(muvra.mutex);
        if (graph->state != MuvraGraph::Stopped) {
            // Done under the same lock as the state check, so the graph cannot conclude in between
            // and leave this caller waiting for a count that was never posted.
            ++graph->waiterCount;
            waiting = true;
        }
    }
    if (waiting) {
        MUVRA_TRACE("Muvra::wait: About to wait on graph completion.\n");
        graph->semWait.wait();
        MUVRA_TRACE("Muvra::wait: Done waiting on graph completion.\n");
    }
    MUVRA_TRACE("Muvra::wait: Exited.\n");
}

// Accepts 1 to 100 threads; 0 and 101 both throw before the scheduler is touched.
void setNumThreads(unsigned count)
{
    MuvraState& muvra = MuvraState::require("Muvra::setNumThreads");
    if (count == 0)
        throw std::string("Muvra::setNumThreads(0): Number of threads cannot be zero.");
    if (count > 100)
        throw stringf("Muvra::setNumThreads(%lu): The number of threads is unreasonably large.",
                      (unsigned long)count);
    muvra.scheduler.setNumThreads(count);
}

// Gives 0 when there is no framework state, where the matching setter throws.
unsigned getNumThreads()
{
    MuvraState* muvra = MuvraState::get();
    return muvra ? muvra->scheduler.getNumThreads() : 0;
}

void setInputPinQueueMax(uint32_t limit)
{
    MuvraState::require("Muvra::setInputPinQueueMax").scheduler.setInputPinQueueMax(limit);
}

// Without framework state this gives the largest 32-bit value instead of throwing.
uint32_t getInputPinQueueMax()
{
    MuvraState* muvra = MuvraState::get();
    return muvra ? muvra->scheduler.getInputPinQueueMax() : 0xFFFFFFFFu;
}

void setThreadCoherentScheduling(bool on)
{
    MuvraState::require("Muvra::setThreadCoherentScheduling").scheduler.setThreadCoherentScheduling(on);
}

// The level is passed on to the scheduler without a range check here.
void setWorkerThreadPriorities(unsigned level)
{
    MuvraState::require("Muvra::setWorkerThreadPriorities").scheduler.setWorkerThreadPriorities(level);
}

// Goes straight to the memory manager and does not ask for the framework state, unlike the
// scheduler settings above.
bool setMemoryManagerOption(unsigned option)
{
    return MemoryManager::instance().setOption(option);
}

std::string graph2string(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::graph2string");
    TaskInternal* self = requireTask(task, "Muvra::graph2string");
    FrameworkLock lock(muvra.mutex);
    return self->graph->graph2string(self);
}

std::string graphs2string()
{
    MuvraState& muvra = MuvraState::require("Muvra::graphs2string");
    // The whole walk holds the framework mutex, so that no graph is joined,
    // split or deleted underneath it.
    FrameworkLock lock(muvra.mutex);
    const size_t count = muvra.graphs.size();
    std::string text =
        stringf("Muvra currently has %lu graph%s.\n", (unsigned long)count, count == 1 ? "" : "s");
    unsigned long number = 0;
    for (MuvraGraph* graph : muvra.graphs) {
        text += stringf("\nGraph #%lu:\n", ++number);
        // Any member will do as the starting point, since graph2string() describes the whole
        // graph. It locks the mutex again on this thread. A graph without tasks gets only its
        // heading.
        if (!graph->tasks.empty())
            text += graph2string((*graph->tasks.begin())->task);
    }
    return text;
}

std::string latencies2string(Task* task)
{
    MuvraState& muvra = MuvraState::require("Muvra::latencies2string");
    TaskInternal* self = requireTask(task, "Muvra::latencies2string");
    FrameworkLock lock(muvra.mutex);
    return self->graph->latencies2string(self);
}

// Asks the scheduler directly, without taking the framework mutex here.
std::string status2string()
{
    return MuvraState::require("Muvra::status2string").scheduler.state2string();
}

std::string summary2string()
{
    MuvraState& muvra = MuvraState::require("Muvra::status2string");
    // Tasks register and graphs merge, split and go under the framework
    // mutex, on any thread.
    FrameworkLock lock(muvra.mutex);
    std::string text = "Muvra Status:\n";
    text += stringf("  %lu tasks created so far\n", (unsigned long)muvra.tasksCreated);
    text += stringf("  %u tasks currently existing\n", (unsigned)muvra.taskMap.size());
    text += stringf("  %u graphs\n", (unsigned)muvra.graphs.size());
    return text;
}

std::string threads2string()
{
    return MuvraState::require("Muvra::threads2string").scheduler.threads2string();
}

} // namespace Muvra

// Registers a callback and then notifies, so a new monitor does not have to wait for the next
// change. Monitors are notified with the framework mutex held.
void _muvraAddMonitor(MonitorCallback callback, void* user)
{
    MuvraState* muvra = MuvraState::get();
    if (!muvra)
        throw "_muvraAddMonitor: First use Muvra::begin() to start services.";
    FrameworkLock lock(muvra->mutex);
    // The callback alone is the key. Adding it again with a different user pointer keeps the first
    // pointer and notifies nobody; remove it first to change the pointer.
    if (muvra->monitors.count(callback))
        return;
    muvra->monitors[callback] = user;
    muvra->notifyMonitors(0);
}

// Removing a callback that is not registered does nothing. The mutex keeps the removal from
// overlapping a notification made under it on another thread.
void _muvraRemoveMonitor(MonitorCallback callback)
{
    MuvraState* muvra = MuvraState::get();
    if (!muvra)
        throw "_muvraRemoveMonitor: First use Muvra::begin() to start services.";
    FrameworkLock lock(muvra->mutex);
    muvra->monitors.erase(callback);
}
