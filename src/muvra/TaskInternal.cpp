#include "muvra/TaskInternal.h"

#include "muvra/Scheduler.h"
#include "muvra/Task.h"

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

} // namespace Muvra
