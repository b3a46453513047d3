#include "director/handlers/NetworkProxyEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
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
    // The settings store may not carry the proxy settings: an edit then
    // stays in the field and is not stored.
    if (!HandlerTargets::isRegistered(kKey)) {
        QX_LOG_WARN("NetworkProxyEnabledHandler::updateProperty - setting not stored: " << kKey);
        return;
    }
    setBoolProperty(kKey, value);
}

} // namespace Receiver
