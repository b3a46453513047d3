/*
 * Carries the proxy switch between the property store and the settings panel: updateProperty
 * stores a value under kKey, while updateUi shows one and does nothing without a panel.
 */
#include "director/handlers/NetworkProxyEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

NetworkProxyEnabledHandler::NetworkProxyEnabledHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void NetworkProxyEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setProxyEnabled(value);
}

void NetworkProxyEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
