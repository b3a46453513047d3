/*
 * Filters by kind: 1 and 2 reach the facade and give true, while any other, such as 0 or 3, gives
 * false.
 */
#include "input/PenInputIgnored.h"

#include "input/InputSystemFacade.h"
#include "input/PenEvent.h"

namespace Receiver {

bool PenInputIgnored::handlePenEvent(const PenEvent& event)
{
    const int kind = event.kind();
    if (kind != 1 && kind != 2)
        return false;
    facade()->handlePenData(event.data());
    return true;
}

} // namespace Receiver
