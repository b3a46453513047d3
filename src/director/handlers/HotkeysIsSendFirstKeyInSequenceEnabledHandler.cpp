/*
 * Carries one boolean hot-key setting to the settings page, the input systems and the property
 * store, each through its own override; none of the overrides calls another.
 */
#include "director/handlers/HotkeysIsSendFirstKeyInSequenceEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IInputSystem.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

HotkeysIsSendFirstKeyInSequenceEnabledHandler::HotkeysIsSendFirstKeyInSequenceEnabledHandler(
    UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void HotkeysIsSendFirstKeyInSequenceEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setSendFirstKeyInSequenceEnabled(value);
}

void HotkeysIsSendFirstKeyInSequenceEnabledHandler::enableUi(bool enabled)
{
    // While the hot-key group is locked the control is left as it is, even for a request to
    // disable it.
    if (!getBoolProperty("Hotkeys.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableSendFirstKeyInSequenceUi(enabled);
}

void HotkeysIsSendFirstKeyInSequenceEnabledHandler::updateDomain(bool value)
{
    // Off is sent as explicitly as on, so an input system that was enabled earlier is told of the
    // change.
    for (const std::shared_ptr<IInputSystem>& input : HandlerTargets::inputSystems(m_owner)) {
        if (value)
            input->enableSendFirstKey();
        else
            input->disableSendFirstKey();
    }
}

void HotkeysIsSendFirstKeyInSequenceEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
