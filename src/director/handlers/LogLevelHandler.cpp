/*
 * Shows, stores and resets a log level held as text, which is handed on just as it was given.
 */
#include "director/handlers/LogLevelHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

LogLevelHandler::LogLevelHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void LogLevelHandler::updateUi(QString value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setLogLevel(value);
}

void LogLevelHandler::enableUi(bool enabled)
{
    // False here means the group is locked, and the control is then left alone rather than
    // disabled.
    if (!getBoolProperty("Log.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableLogLevelUi(enabled);
}

void LogLevelHandler::updateProperty(QString value)
{
    setQStringProperty(kKey, value);
}

void LogLevelHandler::slotDefaultUiHandler()
{
    // The default is stored like a user edit and shown through its notification.
    writeEdit(getDefaultQStringProperty(kKey));
}

} // namespace Receiver
