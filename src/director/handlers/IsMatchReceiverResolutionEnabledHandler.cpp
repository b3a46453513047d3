/*
 * Shows, enables, applies and stores a boolean setting, and sets the enabled state of the
 * dependent physical-displays control whenever the value is shown.
 */
#include "director/handlers/IsMatchReceiverResolutionEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

IsMatchReceiverResolutionEnabledHandler::IsMatchReceiverResolutionEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void IsMatchReceiverResolutionEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel()) {
        panel->setMatchReceiverResolutionEnabled(value);
        // The value just passed in decides, so the dependent control does not wait for the
        // property to be stored; true with the mutable flag false still gives disabled.
        panel->enableMatchReceiverPhysicalDisplaysUi(
            value && getBoolProperty("IsMatchReceiverPhysicalDisplaysEnabled.IsMutable"));
    }
}

void IsMatchReceiverResolutionEnabledHandler::enableUi(bool enabled)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableMatchReceiverResolutionUi(enabled);
}

void IsMatchReceiverResolutionEnabledHandler::updateDomain(bool value)
{
    // Both directions are explicit calls, made on the sessions without a connection check.
    for (IReceiverSession* session : m_owner->getSessions()) {
        if (value)
            session->enableMatchReceiverResolution();
        else
            session->disableMatchReceiverResolution();
    }
}

void IsMatchReceiverResolutionEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
