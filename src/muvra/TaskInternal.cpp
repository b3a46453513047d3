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

const std::string& TaskInternal::name() const
{
    return task->getName();
}

void TaskInternal::unlinkSynchronization()
{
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
