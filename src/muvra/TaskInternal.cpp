#include "muvra/TaskInternal.h"

#include "muvra/Task.h"

namespace Muvra {

TaskInternal::TaskInternal(Task* ownerTask, bool outOfOrderTask)
    : task(ownerTask), outOfOrder(outOfOrderTask), stats(2000, true)
{
}

InputGroup* TaskInternal::findInputGroup(const std::string& groupName) const
{
    auto it = inputGroups.find(groupName);
    return it == inputGroups.end() ? nullptr : it->second.get();
}

OutputGroup* TaskInternal::findOutputGroup(const std::string& groupName) const
{
    auto it = outputGroups.find(groupName);
    return it == outputGroups.end() ? nullptr : it->second.get();
}

const std::string& TaskInternal::name() const
{
    return task->getName();
}

} // namespace Muvra
