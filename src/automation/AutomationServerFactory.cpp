/*
 * Makes the COM and the Ice automation server and passes the COM registration switches on to
 * ComAutomationControls. Both makers first put in place the object factories that later serve
 * client requests, and only then return a newly allocated controls object as a raw pointer. The
 * class holds no state, so the calls share nothing through it.
 */
#include "automation/AutomationServerFactory.h"

#include "automation/ComAutomationControls.h"
#include "automation/CoQxreceiverApp.h"
#include "automation/CoQxreceiverSessionFactory.h"
#include "automation/IceAutomationControls.h"
#include "automation/IceAutomationToken.h"
#include "automation/IceQxreceiverAppFactory.h"
#include "automation/IceQxreceiverControlPanelFactory.h"
#include "automation/IceQxreceiverSessionFactory.h"
#include "automation/ServerWorkingDirectory.h"
#include "core/Exception.h"

#include <memory>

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
    ICoQxreceiverSessionFactory::install(std::make_shared<CoQxreceiverSessionFactory>());
    return new ComAutomationControls(&CoQxreceiverApp::create);
}

// ---- The Ice server ----

AutomationControls* AutomationServerFactory::createIceServer()
{
    // The application factory, the session factory and the returned controls share this one token
    // object; the control-panel factory works without it.
    const auto token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
    auto* factory = new KvrQxreceiver::IceQxreceiverAppFactory(token);
    factory->setSessionFactory(std::make_shared<KvrQxreceiver::IceQxreceiverSessionFactory>(token));
    factory->setControlPanelFactory(std::make_shared<KvrQxreceiver::IceQxreceiverControlPanelFactory>());
    // Published only after both sub-factories are set, so whoever fetches the instance finds it
    // fully equipped.
    KvrQxreceiver::IceAppFactory::setInstance(factory);
    return new IceAutomationControls(token);
}

} // namespace Receiver
