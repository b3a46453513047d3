/*
 * Finds a task's groups and pins by name, keeps the flat index that push searches, and takes a
 * task out of its synchronization links from both sides.
 */
#include "muvra/TaskInternal.h"

#include "muvra/Scheduler.h"
#include "muvra/Task.h"

#include <algorithm>

namespace Muvra {

TaskInternal::TaskInternal(Task* ownerTask, bool outOfOrderTask)
    : task(ownerTask), outOfOrder(outOfOrderTask), stats(2000, true, &Scheduler::statisticsClock)
{
}

InputGroup* TaskInternal::findInputGroup(const std::string& groupName) const
{
    return findByName(inputGroups, groupName);
}

OutputGroup* TaskInternal::findOutputGroup(const std::string& groupName) const
{
    return findByName(outputGroups, groupName);
}

OutputPin* TaskInternal::findPushTarget(const std::string& group, const std::string& pin) const
{
    for (const PushTarget& target : pushTargets)
        if (target.pin == pin && target.group == group)
            return target.output;
    return nullptr;
}

void TaskInternal::indexOutputPins()
{
    // Built aside and swapped in, so running out of memory leaves the old index whole. The index
    // borrows its pin pointers from outputGroups, so it must be rebuilt before the next push once
    // a pin is gone.
    std::vector<PushTarget> targets;
    for (const auto& group : outputGroups)
        for (const auto& pin : group.second->pins)
            targets.push_back(PushTarget{group.first, pin.first, pin.second.get()});
    pushTargets.swap(targets);
}

const std::string& TaskInternal::name() const
{
    return task->getName();
}

void TaskInternal::unlinkSynchronization()
{
    // A target that has since been linked to another source keeps that link.
    for (TaskInternal* target : syncTargets)
        if (target->syncSource == this)
            target->syncSource = nullptr;
    syncTargets.clear();
    if (syncSource) {
        auto& list = syncSource->syncTargets;
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
        syncSource = nullptr;
    }
}

} // namespace Muvra
