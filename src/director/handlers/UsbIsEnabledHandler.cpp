/*
 * Shows, enables, applies and stores the USB switch. The panel steps take USB support into
 * account, while updateDomain picks a single session number and switches only the session that
 * carries it.
 */
#include "director/handlers/UsbIsEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "app/StartupOptions.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/AvailableGroupEnable.h"
#include "session/IReceiverSession.h"

#include <algorithm>

namespace Receiver {

UsbIsEnabledHandler::UsbIsEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void UsbIsEnabledHandler::updateUi(bool value)
{
    // Without USB support the box is shown off, though the stored value may be true.
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setUsbEnabled(m_owner->isUsbSupported() && value);
}

void UsbIsEnabledHandler::enableUi(bool enabled)
{
    const std::optional<bool> on = availableGroupEnable(m_owner->isUsbSupported(), "Usb.IsMutable", enabled);
    ISettingsPanel* panel = m_owner->settingsPanel();
    // An empty result means that the control is to keep its present state.
    if (on && panel)
        panel->enableUsbEnabledUi(*on);
}

void UsbIsEnabledHandler::updateDomain(bool value)
{
    const std::vector<IReceiverSession*> sessions = m_owner->getSessions();
    const int last = static_cast<int>(sessions.size()) - 1;
    const StartupOptions& options = StartupOptions::instance();
    int target = 0;
    if (options.useDirectoryFile || options.useEnterpriseDirectory || options.automationMode) {
        // A negative stored id falls back to session 0. With three sessions, last is 2, so a
        // stored 5 becomes 2; in automation mode it stays 5 and matches only a session with that
        // number.
        target = std::max(0, getIntProperty("Usb.ActiveSession"));
        if (!options.automationMode)
            target = std::min(target, last);
    } else {
        // Gives 0 when there are sessions and -1 when there are none.
        target = std::min(0, last);
    }
    for (IReceiverSession* session : sessions)
        if (session->getSessionNumber() == target)
            session->setUsbEnabled(value);
}

void UsbIsEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
