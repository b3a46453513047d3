/*
 * Carries the proxy port between the property store and the settings panel. The port stays a
 * string in both directions, and the display step is skipped without a panel.
 */
#include "director/handlers/NetworkProxyPortHandler.h"

#include "app/PropertyAccessors.h"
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
    setQStringProperty(kKey, value);
}

} // namespace Receiver
