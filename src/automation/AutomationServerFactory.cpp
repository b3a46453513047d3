#include "automation/AutomationServerFactory.h"

#include "automation/ComAutomationControls.h"
#include "automation/CoQxreceiverApp.h"
#include "automation/ServerWorkingDirectory.h"
#include "core/Exception.h"

namespace Receiver {

AutomationServerFactory::AutomationServerFactory() = default;

AutomationServerFactory::~AutomationServerFactory() = default;

// ---- The component server ----

bool AutomationServerFactory::registerComServer()
{
    return ComAutomationControls::registerServer();
}

bool AutomationServerFactory::unregisterComServer()
{
    return ComAutomationControls::unregisterServer();
}

bool AutomationServerFactory::enterRegisteredComServerFolder()
{
    return setServerWorkingDirectory();
}

AutomationControls* AutomationServerFactory::createComServer()
{
    return new ComAutomationControls(&CoQxreceiverApp::create);
}

// ---- The Ice server ----

AutomationControls* AutomationServerFactory::createIceServer()
{
    throw Utilities::Exception("No Ice automation server in this program");
}

} // namespace Receiver
