/*
 * Moves the warning time-out between the settings panel in seconds, the property store in
 * milliseconds and the running sessions. The division in updateUi drops fractions, so a stored
 * 2999 is shown as 2.
 */
#include "director/handlers/NetworkTimeoutWarningHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/HandlerTargets.h"
#include "session/IReceiverSession.h"

namespace Receiver {

NetworkTimeoutWarningHandler::NetworkTimeoutWarningHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void NetworkTimeoutWarningHandler::updateUi(int value)
{
    // Stored in milliseconds, shown in whole seconds.
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setTimeoutWarning(value / 1000);
}

void NetworkTimeoutWarningHandler::enableUi(bool enabled)
{
    // The check comes before the panel is touched, so a refused call changes nothing, whichever
    // state was asked for.
    if (!HandlerTargets::mayEnableTimeoutField(m_owner))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableTimeoutWarningUi(enabled);
}

void NetworkTimeoutWarningHandler::updateDomain(int value)
{
    // Sessions get the value as it arrives, with no conversion; an empty list makes this a no-op.
    for (IReceiverSession* session : m_owner->getSessions())
        session->setWarningTimeout(value);
}

void NetworkTimeoutWarningHandler::updateProperty(int value)
{
    setIntProperty(kKey, HandlerTargets::secondsToMilliseconds(value));
}

} // namespace Receiver
