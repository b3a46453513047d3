/*
 * Shows, stores and resets an integer log limit; the number passes through unchanged, with no
 * range check or unit conversion at this level.
 */
#include "director/handlers/LogMaxFileSizeHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

LogMaxFileSizeHandler::LogMaxFileSizeHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void LogMaxFileSizeHandler::updateUi(int value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setLogMaxFileSize(value);
}

void LogMaxFileSizeHandler::enableUi(bool enabled)
{
    // A locked log group makes this a no-op, so a request to disable is dropped as well as one to
    // enable.
    if (!getBoolProperty("Log.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableLogMaxFileSizeUi(enabled);
}

void LogMaxFileSizeHandler::updateProperty(int value)
{
    setIntProperty(kKey, value);
}

void LogMaxFileSizeHandler::slotDefaultUiHandler()
{
    // The default is stored like a user edit and shown through its notification.
    writeEdit(getDefaultIntProperty(kKey));
}

} // namespace Receiver
