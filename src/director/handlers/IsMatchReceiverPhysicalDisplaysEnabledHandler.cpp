/*
 * Shows, enables, applies and stores a boolean setting that depends on another one: enableUi
 * offers its control only while resolution matching is on.
 */
#include "director/handlers/IsMatchReceiverPhysicalDisplaysEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

IsMatchReceiverPhysicalDisplaysEnabledHandler::IsMatchReceiverPhysicalDisplaysEnabledHandler(
    UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void IsMatchReceiverPhysicalDisplaysEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setMatchReceiverPhysicalDisplaysEnabled(value);
}

void IsMatchReceiverPhysicalDisplaysEnabledHandler::enableUi(bool enabled)
{
    // The stored property is read, not the state of the other control.
    // IsMatchReceiverResolutionEnabledHandler::updateUi switches this same control too, so a
    // change to the condition here has to be weighed against that one.
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableMatchReceiverPhysicalDisplaysUi(enabled &&
                                                     getBoolProperty("IsMatchReceiverResolutionEnabled"));
}

void IsMatchReceiverPhysicalDisplaysEnabledHandler::updateDomain(bool value)
{
    // Every session in the list is told, connected or not.
    for (IReceiverSession* session : m_owner->getSessions()) {
        if (value)
            session->enableMatchReceiverPhysicalDisplays();
        else
            session->disableMatchReceiverPhysicalDisplays();
    }
}

void IsMatchReceiverPhysicalDisplaysEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
