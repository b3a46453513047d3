/*
 * Combines USB support, connection state and the request into one enable state. The result is
 * written on each call with a panel, so a connected session actively disables the group.
 */
#include "director/handlers/UsbIsMutableHandler.h"

#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"

namespace Receiver {

UsbIsMutableHandler::UsbIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void UsbIsMutableHandler::enableUi(bool enabled)
{
    const bool on = m_owner->isUsbSupported() && !m_owner->isAnySessionConnected() && enabled;
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableUsbSettingsUi(on);
}

} // namespace Receiver
