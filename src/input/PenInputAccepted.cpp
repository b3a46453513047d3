/*
 * Hands over the event's data whatever its kind, and always reports it as passed on.
 */
#include "input/PenInputAccepted.h"

#include "input/InputSystemFacade.h"
#include "input/PenEvent.h"

namespace Receiver {

bool PenInputAccepted::handlePenEvent(const PenEvent& event)
{
    facade()->handlePenData(event.data());
    return true;
}

} // namespace Receiver
