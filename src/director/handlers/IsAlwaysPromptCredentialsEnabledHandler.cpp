/*
 * Shows a boolean setting on the settings page, enables its control and stores the value; no
 * override here passes it to a session.
 */
#include "director/handlers/IsAlwaysPromptCredentialsEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"

namespace Receiver {

IsAlwaysPromptCredentialsEnabledHandler::IsAlwaysPromptCredentialsEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void IsAlwaysPromptCredentialsEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setAlwaysPromptCredentialsEnabled(value);
}

void IsAlwaysPromptCredentialsEnabledHandler::enableUi(bool enabled)
{
    // The request is passed on as given, with no lock property consulted.
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableAlwaysPromptCredentialsUi(enabled);
}

void IsAlwaysPromptCredentialsEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
