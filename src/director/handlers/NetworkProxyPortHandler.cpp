#include "director/handlers/NetworkProxyPortHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

NetworkProxyPortHandler::NetworkProxyPortHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void NetworkProxyPortHandler::updateUi(QString value)
{
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setProxyPort(value);
}

void NetworkProxyPortHandler::updateProperty(QString value)
{
    // The settings store may not carry the proxy settings: an edit then
    // stays in the field and is not stored.
    if (!HandlerTargets::isRegistered(kKey)) {
        QX_LOG_WARN("NetworkProxyPortHandler::updateProperty - setting not stored: " << kKey);
        return;
    }
    setQStringProperty(kKey, value);
}

} // namespace Receiver
