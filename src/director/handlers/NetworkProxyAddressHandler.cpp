#include "director/handlers/NetworkProxyAddressHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

NetworkProxyAddressHandler::NetworkProxyAddressHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void NetworkProxyAddressHandler::updateUi(QString value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setProxyAddress(value);
}

void NetworkProxyAddressHandler::updateProperty(QString value)
{
    // The settings store may not carry the proxy settings: an edit then
    // stays in the field and is not stored.
    if (!HandlerTargets::isRegistered(kKey)) {
        QX_LOG_WARN("NetworkProxyAddressHandler::updateProperty - setting not stored: " << kKey);
        return;
    }
    setQStringProperty(kKey, value);
}

} // namespace Receiver
