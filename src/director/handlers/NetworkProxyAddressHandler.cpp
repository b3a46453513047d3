/*
 * Shows a proxy address on the settings page and stores it as given; neither step parses or checks
 * the text.
 */
#include "director/handlers/NetworkProxyAddressHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

NetworkProxyAddressHandler::NetworkProxyAddressHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void NetworkProxyAddressHandler::updateUi(QString value)
{
    // Without a panel the value is simply not shown.
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setProxyAddress(value);
}

void NetworkProxyAddressHandler::updateProperty(QString value)
{
    setQStringProperty(kKey, value);
}

} // namespace Receiver
