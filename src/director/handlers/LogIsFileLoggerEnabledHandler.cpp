/*
 * Shows a boolean log setting, controls whether it can be edited, stores it, and restores its
 * default through the edit path.
 */
#include "director/handlers/LogIsFileLoggerEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

LogIsFileLoggerEnabledHandler::LogIsFileLoggerEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner)
{
}

void LogIsFileLoggerEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setFileLoggerEnabled(value);
}

void LogIsFileLoggerEnabledHandler::enableUi(bool enabled)
{
    // The lock is tested before the panel is fetched; when it is set, neither true nor false
    // reaches the control.
    if (!getBoolProperty("Log.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableFileLoggerUi(enabled);
}

void LogIsFileLoggerEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

void LogIsFileLoggerEnabledHandler::slotDefaultUiHandler()
{
    // The default is stored like a user edit and shown through its notification.
    writeEdit(getDefaultBoolProperty(kKey));
}

} // namespace Receiver
