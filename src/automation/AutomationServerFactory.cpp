#include "automation/AutomationServerFactory.h"

#include "core/Exception.h"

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
    throw Utilities::Exception("No Ice automation server in this program");
}

} // namespace Receiver
