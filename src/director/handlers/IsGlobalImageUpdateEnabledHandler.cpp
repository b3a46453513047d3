/*
 * Turns a boolean setting into suspend or resume calls on the sessions and stores it; nothing is
 * overridden for the settings page.
 */
#include "director/handlers/IsGlobalImageUpdateEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

IsGlobalImageUpdateEnabledHandler::IsGlobalImageUpdateEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void IsGlobalImageUpdateEnabledHandler::updateDomain(bool value)
{
    // Sessions get the call whether or not they are connected, as no connection check is made.
    for (IReceiverSession* session : m_owner->getSessions()) {
        if (value)
            session->suspendDisplayUpdates();
        else
            session->resumeDisplayUpdates();
    }
}

void IsGlobalImageUpdateEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
