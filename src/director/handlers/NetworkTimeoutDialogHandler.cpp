/*
 * Moves one time-out between the settings panel, which works in seconds, and the property store,
 * which holds milliseconds. No step here passes the value on to sessions.
 */
#include "director/handlers/NetworkTimeoutDialogHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

NetworkTimeoutDialogHandler::NetworkTimeoutDialogHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void NetworkTimeoutDialogHandler::updateUi(int value)
{
    // Stored in milliseconds, shown in whole seconds.
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setTimeoutDialog(value / 1000);
}

void NetworkTimeoutDialogHandler::enableUi(bool enabled)
{
    // A refusal leaves the field as it is, even when the request was to disable it.
    if (!HandlerTargets::mayEnableTimeoutField(m_owner))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableTimeoutDialogUi(enabled);
}

void NetworkTimeoutDialogHandler::updateProperty(int value)
{
    setIntProperty(kKey, HandlerTargets::secondsToMilliseconds(value));
}

} // namespace Receiver
