/*
 * Passes the requested enabled state to the whole group of log controls; unlike
 * ImageCodecIsMutableHandler, it reads no stored lock.
 */
#include "director/handlers/LogIsMutableHandler.h"

#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

LogIsMutableHandler::LogIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void LogIsMutableHandler::enableUi(bool enabled)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableLogSettingsUi(enabled);
}

} // namespace Receiver
