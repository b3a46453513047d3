/*
 * Empties an input group's stage table and its pins' slots.
 */
#include "muvra/InputGroup.h"

#include "muvra/Scheduler.h"

namespace Muvra {

InputGroup::InputGroup(const std::string& groupName, TaskInternal* ownerTask)
    : name(groupName), latency(2000, true, &Scheduler::statisticsClock), owner(ownerTask)
{
}

void InputGroup::clearStages()
{
    // A base of 10 with 3 stages becomes 13; clear() would lose the count.
    base += stages.size();
    stages.clear();
    for (InputPin* pin : pinOrder)
        pin->releaseSlots();
}

} // namespace Muvra
