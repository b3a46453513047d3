/*
 * Passes the key repeat switch to the settings page, the input systems and the stored setting.
 * Enabling the widget obeys the "Hotkeys.IsMutable" group lock; showing and applying the value do
 * not.
 */
#include "director/handlers/HotkeysIsKeyRepeatEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/IInputSystem.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

HotkeysIsKeyRepeatEnabledHandler::HotkeysIsKeyRepeatEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void HotkeysIsKeyRepeatEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setKeyRepeatEnabled(value);
}

void HotkeysIsKeyRepeatEnabledHandler::enableUi(bool enabled)
{
    // With the lock off the widget keeps its state, so even a call with false does not disable it
    // here.
    if (!getBoolProperty("Hotkeys.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableKeyRepeatUi(enabled);
}

void HotkeysIsKeyRepeatEnabledHandler::updateDomain(bool value)
{
    for (const std::shared_ptr<IInputSystem>& input : HandlerTargets::inputSystems(m_owner)) {
        if (value)
            input->enableKeyRepeat();
        else
            input->disableKeyRepeat();
    }
}

void HotkeysIsKeyRepeatEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
