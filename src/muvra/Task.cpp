/*
 * Gives a processing task its place in a media graph and lets it grow or lose pins, report losses
 * and signal other tasks. Construction registers the task under a unique name in a new graph;
 * pins, kept in named groups, can then be added or removed while that graph is Stopped. The
 * structure lives in TaskInternal, and the pin edits, registration and signalling run under the
 * framework mutex. Lookups go by name, and a failed one throws a std::string built by stringf.
 */
#include "muvra/Task.h"

#include "core/Log.h"
#include "muvra/Framework.h"
#include "muvra/MuvraGraph.h"
#include "muvra/MuvraState.h"
#include "muvra/StringFormat.h"
#include "muvra/TaskInternal.h"
#include "muvra/Thread.h"
#include "muvra/TimeHelpers.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace Muvra {

namespace {

// The state belongs to the whole graph, so a linked task cannot have its pins edited while its
// graph is commencing, running or concluding.
bool graphStopped(const TaskInternal* task)
{
    return task->graph->state == MuvraGraph::Stopped;
}

// Removes the link of an input pin to its source and splits the graph where
// it fell apart (framework mutex held).
void unlinkInputPin(InputPin* pin)
{
    // An unconnected pin has no source, so there is nothing to undo and no graph to split.
    OutputPin* source = pin->source;
    if (!source)
        return;
    pin->source = nullptr;
    auto& list = source->connections;
    // A link is stored at both ends: the pin's source and the source's connections list. The pin
    // must be in that list, because erasing the end iterator is undefined.
    list.erase(std::find(list.begin(), list.end(), pin));
    // Called once both ends are cleared, so the removed link no longer joins the two tasks.
    MuvraGraph::maybeSplit(pin->group->owner, source->group->owner);
}

} // namespace

// When registerTask throws, the constructor fails and ~Task does not run, so a rejected duplicate
// leaves the name with the task that already holds it.
Task::Task(const std::string& name, const std::string& typeName, bool outOfOrder)
    : m_name(name), m_label(name), m_typeName(typeName), m_internal(new TaskInternal(this, outOfOrder))
{
    registerTask();
}

Task::Task(const std::string& name, const std::string& typeName, bool outOfOrder, bool isSource)
    : m_name(name), m_label(name), m_typeName(typeName), m_internal(new TaskInternal(this, outOfOrder))
{
    // Set before registration, because afterwards other threads can reach the task through
    // taskMap.
    m_internal->isSource = isSource;
    registerTask();
}

void Task::registerTask()
{
    MuvraState& muvra = MuvraState::require("Task constructor");
    FrameworkLock lock(muvra.mutex);
    // Tested before newGraph, so a name already in use does not leave a graph without tasks
    // behind.
    if (muvra.taskMap.count(m_name))
        throw stringf("Muvra::Task: There is already a Task named [%s].", m_name.c_str());
    MuvraGraph* graph = muvra.newGraph();
    muvra.taskMap[m_name] = this;
    ++muvra.tasksCreated;
    // The graph lists the task and the task points back at its graph; both sides are set under the
    // same lock.
    graph->tasks.insert(m_internal.get());
    m_internal->graph = graph;
    muvra.notifyMonitors(0);
}

Task::~Task()
{
    // An exception leaving a destructor would end the program, so each kind is caught and logged.
    // The first handler matches the std::string that stringf produces for this framework's errors.
    try {
        MuvraState* muvra = MuvraState::get();
        // Starts without a mutex and takes the framework's only if the state exists, so a task can
        // still be torn down when there is none.
        FrameworkLock lock;
        if (muvra)
            lock = FrameworkLock(muvra->mutex);
        m_internal->unlinkSynchronization();
        // Freed while the lock is still held, and after the synchronization links are undone,
        // since unlinking needs the object.
        m_internal.reset();
    } catch (const std::string& e) {
        QX_LOG_ERROR("Task::~Task: " << e);
    } catch (const char* e) {
        QX_LOG_ERROR("Task::~Task: " << e);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("Task::~Task: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("Task::~Task: unknown exception");
    }
}

// The default for tasks that do not override it. sendSynch calls it on each target, so the
// exception surfaces in the sending task's call.
void Task::synchReceive(uint32_t, uint32_t)
{
    throw stringf(
        "A synchronization connection was made with Muvra::connectSynchronization(), but this module "
        "\"%s\" has not implemented synchReceive().",
        m_name.c_str());
}

// The counterpart for sendNotify: a linked task without an override makes the sender's call throw.
void Task::receiveNotify(uint32_t)
{
    throw stringf(
        "A synchronization connection was made with Muvra::connectSynchronization(), but this module "
        "\"%s\" has not implemented receiveNotify().",
        m_name.c_str());
}

// Adds a pin and creates its group on first use. The checks come before any change, so a refused
// call leaves no empty group behind.
void Task::addInputPin(const std::string& group, const std::string& pin, const std::string& mediaType)
{
    MuvraState& muvra = MuvraState::require("Muvra::Task::addInputPin");
    FrameworkLock lock(muvra.mutex);
    if (!graphStopped(m_internal.get()))
        throw stringf(
            "Muvra::Task::addInputPin(%s,%s,%s): The graph containing the Task [%s] is not stopped.",
            group.c_str(), pin.c_str(), mediaType.c_str(), m_name.c_str());
    InputGroup* inputGroup = m_internal->findInputGroup(group);
    if (inputGroup && inputGroup->pins.count(pin))
        throw stringf(
            "Muvra::Task::addInputPin: The input group [%s] of Task [%s] already has an input pin named "
            "[%s].",
            group.c_str(), m_name.c_str(), pin.c_str());
    if (!inputGroup) {
        auto created = std::make_unique<InputGroup>(group, m_internal.get());
        // The plain pointer is taken before the move, which leaves created null; the map owns the
        // group from then on.
        inputGroup = created.get();
        m_internal->inputGroups.emplace(group, std::move(created));
    }
    auto created = std::make_unique<InputPin>(pin, mediaType, inputGroup);
    // pins owns the pin, while pinOrder only records the order of adding: "b" then "a" stays b, a.
    // removeInputPin has to take a pin out of both.
    inputGroup->pinOrder.push_back(created.get());
    inputGroup->pins.emplace(pin, std::move(created));
    muvra.notifyMonitors(0);
}

// Works like addInputPin, except that output groups keep no separate order list.
void Task::addOutputPin(const std::string& group, const std::string& pin, const std::string& mediaType)
{
    MuvraState& muvra = MuvraState::require("Muvra::Task::addOutputPin");
    FrameworkLock lock(muvra.mutex);
    if (!graphStopped(m_internal.get()))
        throw stringf(
            "Muvra::Task::addOutputPin(%s,%s,%s): The graph containing the Task [%s] is not stopped.",
            group.c_str(), pin.c_str(), mediaType.c_str(), m_name.c_str());
    OutputGroup* outputGroup = m_internal->findOutputGroup(group);
    if (outputGroup && outputGroup->pins.count(pin))
        throw stringf(
            "Muvra::Task::addOutputPin: The output group [%s] of Task [%s] already has an output pin "
            "named [%s].",
            group.c_str(), m_name.c_str(), pin.c_str());
    if (!outputGroup) {
        auto created = std::make_unique<OutputGroup>(group, m_internal.get());
        outputGroup = created.get();
        m_internal->outputGroups.emplace(group, std::move(created));
    }
    outputGroup->pins.emplace(pin, std::make_unique<OutputPin>(pin, mediaType, outputGroup));
    // Repeated after each change to the output pins, here and in removeOutputPin, so that the
    // index does not keep a removed pin.
    m_internal->indexOutputPins();
    muvra.notifyMonitors(0);
}

// Takes the pin out of its link, the order list and its group, in that order. The pin object dies
// with the last step, so the pointers to it must be gone by then.
void Task::removeInputPin(const std::string& group, const std::string& pin)
{
    MuvraState& muvra = MuvraState::require("Muvra::Task::removeInputPin");
    FrameworkLock lock(muvra.mutex);
    if (!graphStopped(m_internal.get()))
        throw stringf(
            "Muvra::Task::removeInputPin(%s,%s): The graph containing the Task [%s] is not stopped.",
            group.c_str(), pin.c_str(), m_name.c_str());
    InputGroup* inputGroup = m_internal->findInputGroup(group);
    if (!inputGroup)
        throw stringf("Muvra::Task::removeInputPin(%s,%s): The Task [%s] does not have a input group [%s].",
                      group.c_str(), pin.c_str(), m_name.c_str(), group.c_str());
    auto it = inputGroup->pins.find(pin);
    if (it == inputGroup->pins.end())
        throw stringf(
            "Muvra::Task::removeInputPin(%s,%s): The input group [%s] of Task [%s] does not have an input "
            "pin [%s].",
            group.c_str(), pin.c_str(), group.c_str(), m_name.c_str(), pin.c_str());
    InputPin* inputPin = it->second.get();
    unlinkInputPin(inputPin);
    auto& order = inputGroup->pinOrder;
    auto position = std::find(order.begin(), order.end(), inputPin);
    // Remembered in a flag so that a pin missing from the order list is still removed before the
    // error is thrown.
    const bool ordered = position != order.end();
    if (ordered)
        order.erase(position);
    inputGroup->pins.erase(it);
    if (!ordered)
        throw stringf(
            "Muvra::Task::removeInputPin(%s,%s): Internal error: Could not find the pin in the ordering.",
            group.c_str(), pin.c_str());
    // A group lives only as long as it has pins. After this erase inputGroup points to freed
    // memory and must not be used.
    if (inputGroup->pins.empty())
        m_internal->inputGroups.erase(group);
    muvra.notifyMonitors(0);
}

// Removes an output pin together with its links; the input pins it fed stay in place without a
// source and can be connected again.
void Task::removeOutputPin(const std::string& group, const std::string& pin)
{
    MuvraState& muvra = MuvraState::require("Muvra::Task::removeOutputPin");
    FrameworkLock lock(muvra.mutex);
    if (!graphStopped(m_internal.get()))
        throw stringf(
            "Muvra::Task::removeOutputPin(%s,%s): The graph containing the Task [%s] is not stopped.",
            group.c_str(), pin.c_str(), m_name.c_str());
    OutputGroup* outputGroup = m_internal->findOutputGroup(group);
    if (!outputGroup)
        throw stringf("Muvra::Task::removeOutputPin(%s,%s): The Task [%s] does not have a output group [%s].",
                      group.c_str(), pin.c_str(), m_name.c_str(), group.c_str());
    auto it = outputGroup->pins.find(pin);
    if (it == outputGroup->pins.end())
        throw stringf(
            "Muvra::Task::removeOutputPin(%s,%s): The output group [%s] of Task [%s] does not have an "
            "output pin [%s].",
            group.c_str(), pin.c_str(), group.c_str(), m_name.c_str(), pin.c_str());
    // The graph is not split: tasks joined only through this pin stay together.
    for (InputPin* target : it->second->connections)
        target->source = nullptr;
    // The targets were cleared first, because their source pointers refer to the object destroyed
    // here.
    outputGroup->pins.erase(it);
    if (outputGroup->pins.empty())
        m_internal->outputGroups.erase(group);
    m_internal->indexOutputPins();
    muvra.notifyMonitors(0);
}

void Task::removeInputGroup(const std::string& group)
{
    if (!graphStopped(m_internal.get()))
        throw stringf("Muvra::Task::removeInputGroup(%s): The graph containing the Task [%s] is not stopped.",
                      group.c_str(), m_name.c_str());
    if (!m_internal->findInputGroup(group))
        throw stringf(
            "Muvra::Task::removeInputGroup(%s): The Task [%s] does not have a input group with that name.",
            group.c_str(), m_name.c_str());
    // The group is looked up afresh on each pass, since removeInputPin erases it along with its
    // last pin. With two pins the loop body runs twice and the third lookup ends it.
    while (InputGroup* inputGroup = m_internal->findInputGroup(group))
        removeInputPin(group, inputGroup->pins.begin()->first);
}

void Task::removeOutputGroup(const std::string& group)
{
    if (!graphStopped(m_internal.get()))
        throw stringf(
            "Muvra::Task::removeOutputGroup(%s): The graph containing the Task [%s] is not stopped.",
            group.c_str(), m_name.c_str());
    if (!m_internal->findOutputGroup(group))
        throw stringf(
            "Muvra::Task::removeOutputGroup(%s): The Task [%s] does not have a output group with that "
            "name.",
            group.c_str(), m_name.c_str());
    // Ends the same way as in removeInputGroup: the last removeOutputPin erases the group and the
    // next lookup returns null.
    while (OutputGroup* outputGroup = m_internal->findOutputGroup(group))
        removeOutputPin(group, outputGroup->pins.begin()->first);
}

void Task::getInputGroups(std::vector<std::string>& names) const
{
    names.clear();
    for (const auto& group : m_internal->inputGroups)
        names.push_back(group.first);
}

// Lists the pins in the order of the pins container, which need not be the order of adding;
// getInputPinOrder gives that one. The caller's vector is emptied even when the group is unknown
// and the call throws.
void Task::getInputPins(const std::string& group, std::vector<std::string>& names) const
{
    names.clear();
    InputGroup* inputGroup = m_internal->findInputGroup(group);
    if (!inputGroup)
        throw stringf("Muvra::Task::getInputPins(%s): The Task [%s] does not have such an input group.",
                      group.c_str(), m_name.c_str());
    for (const auto& pin : inputGroup->pins)
        names.push_back(pin.first);
}

void Task::getInputPinOrder(const std::string& group, std::vector<std::string>& names) const
{
    names.clear();
    InputGroup* inputGroup = m_internal->findInputGroup(group);
    if (!inputGroup)
        throw stringf("Muvra::Task::getInputPins(%s): The Task [%s] does not have such an input group.",
                      group.c_str(), m_name.c_str());
    for (const InputPin* pin : inputGroup->pinOrder)
        names.push_back(pin->name);
}

void Task::getOutputGroups(std::vector<std::string>& names) const
{
    names.clear();
    for (const auto& group : m_internal->outputGroups)
        names.push_back(group.first);
}

void Task::getOutputPins(const std::string& group, std::vector<std::string>& names) const
{
    names.clear();
    OutputGroup* outputGroup = m_internal->findOutputGroup(group);
    if (!outputGroup)
        throw stringf("Muvra::Task::getOutputPins(%s): The Task [%s] does not have such an output group.",
                      group.c_str(), m_name.c_str());
    for (const auto& pin : outputGroup->pins)
        names.push_back(pin.first);
}

// The pointer leads into the group itself, so it is valid only until the group's last pin is
// removed.
Statistics::OneD* Task::getInputGroupStats(const std::string& group) const
{
    InputGroup* inputGroup = m_internal->findInputGroup(group);
    if (!inputGroup)
        throw stringf("Muvra::Task::getInputGroupStats(%s): The Task does not have such an input group.",
                      group.c_str());
    return &inputGroup->latency;
}

// Unlike the pin edits, this does not require a stopped graph, so the limit can be changed while
// media flow.
void Task::setIncompleteStageLimit(const std::string& group, uint32_t limit)
{
    MuvraState& muvra = MuvraState::require("Muvra::Task::setIncompleteStageLimit");
    FrameworkLock lock(muvra.mutex);
    InputGroup* inputGroup = m_internal->findInputGroup(group);
    if (!inputGroup)
        throw stringf(
            "Muvra::Task::setIncompleteStageLimit(%s): The Task [%s] does not have such an input group.",
            group.c_str(), m_name.c_str());
    inputGroup->incompleteLimit = limit;
}

Statistics::OneD* Task::getStats() const
{
    return &m_internal->stats;
}

// The state is read once, without the mutex, so the answer may be out of date by the time the
// caller uses it.
std::string Task::getGraphState() const
{
    switch (m_internal->graph->state.load()) {
    case MuvraGraph::Stopped:
        return "stopped";
    case MuvraGraph::Commencing:
        return "commencing";
    case MuvraGraph::Running:
        return "running";
    case MuvraGraph::Concluding:
        return "concluding";
    case MuvraGraph::ConcludingBadly:
        return "concludingBadly";
    default:
        return "unknown";
    }
}

void Task::printPinSpecifications() const
{
    std::printf("Pin Specifications for Task \"%s\":\n", m_name.c_str());
    // The widths pad but do not cut: a group or pin name of 20 characters or more runs into the
    // next column.
    std::printf("%6s %-20s%-20s%s\n", "IN/OUT", "GROUP", "PIN", "TYPE");
    for (const auto& group : m_internal->inputGroups)
        for (const auto& pin : group.second->pins)
            std::printf("%6s %-20s%-20s%s\n", "in", group.first.c_str(), pin.first.c_str(),
                        ("Media_" + pin.second->mediaType).c_str());
    for (const auto& group : m_internal->outputGroups)
        for (const auto& pin : group.second->pins)
            std::printf("%6s %-20s%-20s%s\n", "out", group.first.c_str(), pin.first.c_str(),
                        ("Media_" + pin.second->mediaType).c_str());
}

// Adds count to the totals of the task and its graph and returns the warning. With 5 dropped here
// and 2 elsewhere in the graph, a count of 3 reports 8 and 10. A negative count changes neither
// total; zero still produces a warning.
std::string Task::reportDroppedMedia(int32_t count)
{
    if (count < 0)
        return stringf("ERROR: found a negative number for dropped medias (%d).\n", count);
    // Out-of-order tasks report from several workers at once.
    const int32_t taskTotal = m_droppedCount.fetch_add(count) + count;
    int32_t graphTotal = 0;
    {
        // The graph total is shared between tasks, so it is raised and read back under one lock.
        // The block ends before the text is formatted and traced, which keeps the mutex held only
        // briefly.
        MuvraState& muvra = MuvraState::require("Muvra::Task::reportDroppedMedia");
        FrameworkLock lock(muvra.mutex);
        m_internal->graph->droppedMedia += count;
        graphTotal = m_internal->graph->droppedMedia;
    }
    std::string time = Tolm::currentTimeString();
    const std::string text =
        stringf("WARNING: Muvra task %s dropped %d medias for a total of %d in this task and %d "
                "in this graph @%s.",
                m_name.c_str(), count, taskTotal, graphTotal, time.c_str());
    MUVRA_TRACE("%s", text.c_str());
    return text;
}

// Joins the prefix, the graph's collected text and the given text, in that order, and passes the
// result to the graph's callback.
void Task::notifyConcludeCallback(bool isError, const std::string& text, bool flag)
{
    // Workers append failures to the graph's text under the framework mutex;
    // the callback runs without it, as it may stop or wait for the graph.
    std::string graphText;
    MuvraGraph::ConcludeCallbacks callback;
    {
        FrameworkLock lock(MuvraState::require("Muvra::Task::notifyConcludeCallback").mutex);
        graphText = m_internal->graph->text;
        // Copied along with the text, so the call below needs neither the lock nor the graph's own
        // members.
        callback = m_internal->graph->callbacks;
    }
    const std::string message = std::string(isError ? "Error: " : "Warning: ") + graphText + text;
    // When call returns false the message goes to the thread's log instead, so it is not lost.
    if (!callback.call(isError, message, flag)) {
        Tolm::Thread::logf("%s\n", message.c_str());
        std::printf("\tWARNING: concludeCallback function is not set for Muvra task: %s.", m_name.c_str());
    }
}

// The targets are called with the framework mutex held (it is re-entrant):
// links change and tasks go away only under it.
void Task::sendNotify(uint32_t value)
{
    // Targets run one after another on the calling thread. An exception from one ends the loop,
    // and those after it are not notified.
    FrameworkLock lock(MuvraState::require("Muvra::Task::sendNotify").mutex);
    for (TaskInternal* target : m_internal->syncTargets)
        target->task->receiveNotify(value);
}

// Passes two values to the same targets as sendNotify, through synchReceive. A slow receiver holds
// up other users of the framework mutex until it returns.
void Task::sendSynch(uint32_t first, uint32_t second)
{
    FrameworkLock lock(MuvraState::require("Muvra::Task::sendSynch").mutex);
    for (TaskInternal* target : m_internal->syncTargets)
        target->task->synchReceive(first, second);
}

} // namespace Muvra
