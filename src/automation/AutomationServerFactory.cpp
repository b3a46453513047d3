#include "automation/AutomationServerFactory.h"

#include "automation/IceAutomationControls.h"
#include "automation/IceAutomationToken.h"
#include "automation/IceQxreceiverAppFactory.h"
#include "core/Exception.h"

#include <memory>

namespace Receiver {

AutomationServerFactory::AutomationServerFactory() = default;

AutomationServerFactory::~AutomationServerFactory() = default;

// ---- The component server ----

bool AutomationServerFactory::registerComServer()
{
    return false;
}

bool AutomationServerFactory::unregisterComServer()
{
    return false;
}

bool AutomationServerFactory::enterRegisteredComServerFolder()
{
    return false;
}

AutomationControls* AutomationServerFactory::createComServer()
{
    throw Utilities::Exception("No COM automation server in this program");
}

// ---- The Ice server ----

AutomationControls* AutomationServerFactory::createIceServer()
{
    const auto token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
    KvrQxreceiver::IceAppFactory::setInstance(new KvrQxreceiver::IceQxreceiverAppFactory(token));
    return new IceAutomationControls(token);
}

} // namespace Receiver
