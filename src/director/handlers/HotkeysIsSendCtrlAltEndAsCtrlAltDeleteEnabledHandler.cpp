/*
 * Turns one switch into two special key sequences registered with each input system, and mirrors
 * it on the settings page and in the stored setting. updateDomain adds or removes both sequences
 * under fixed numbers, and enableUi acts only while the group lock is on.
 */
#include "director/handlers/HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IInputSystem.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler::HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler(
    UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setSendCtrlAltEndAsCtrlAltDeleteEnabled(value);
}

void HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler::enableUi(bool enabled)
{
    if (!getBoolProperty("Hotkeys.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableSendCtrlAltEndAsCtrlAltDeleteUi(enabled);
}

void HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler::updateDomain(bool value)
{
    for (const std::shared_ptr<IInputSystem>& input : HandlerTargets::inputSystems(m_owner)) {
        if (value) {
            // Ctrl and Alt can go down in either order, so each order has its own sequence. The
            // numbers 1 and 2 must match those in the removals below.
            input->addSpecialKeySequence("Ctrl Down, Alt Down, End Down", 1);
            input->addSpecialKeySequence("Alt Down, Ctrl Down, End Down", 2);
        } else {
            input->removeSpecialKeySequence(1);
            input->removeSpecialKeySequence(2);
        }
    }
}

void HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
