/*
 * Shows a log file name on the settings page, stores it, and can put the default back as if the
 * user had entered it.
 */
#include "director/handlers/LogFilenameHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

LogFilenameHandler::LogFilenameHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void LogFilenameHandler::updateUi(QString value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setLogFilename(value);
}

void LogFilenameHandler::enableUi(bool enabled)
{
    // With the log group locked the control keeps its present state, even when enabled is false.
    if (!getBoolProperty("Log.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableLogFilenameUi(enabled);
}

void LogFilenameHandler::updateProperty(QString value)
{
    setQStringProperty(kKey, value);
}

void LogFilenameHandler::slotDefaultUiHandler()
{
    // The default is stored like a user edit and shown through its notification.
    writeEdit(getDefaultQStringProperty(kKey));
}

} // namespace Receiver
