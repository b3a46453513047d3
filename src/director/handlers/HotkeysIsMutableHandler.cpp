/*
 * Passes the group lock's value straight to the settings page, which switches the hotkey widgets;
 * without a page nothing happens.
 */
#include "director/handlers/HotkeysIsMutableHandler.h"

#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

HotkeysIsMutableHandler::HotkeysIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void HotkeysIsMutableHandler::enableUi(bool enabled)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableHotkeySettingsUi(enabled);
}

} // namespace Receiver
