/*
 * Collects the token, session factory, panel factory and exit time-out through its constructor and
 * setters, and hands whatever it holds at that moment to each application object that create
 * makes.
 */
#include "automation/IceQxreceiverAppFactory.h"

#include "automation/IceQxreceiverApp.h"
#include "automation/UnavailableIceObjectFactory.h"

namespace KvrQxreceiver {

IceQxreceiverAppFactory::IceQxreceiverAppFactory(const std::shared_ptr<IceAutomationToken>& token)
    : m_token(token), m_exitCallbackTimeoutMs(IceQxreceiverApp::kExitCallbackTimeoutMs)
{
    // One refusing object serves as both factories until a setter replaces either pointer, so
    // create does not pass null factories by default.
    const auto unavailable = std::make_shared<UnavailableIceObjectFactory>();
    m_sessions = unavailable;
    m_controlPanels = unavailable;
}

IceQxreceiverAppFactory::~IceQxreceiverAppFactory() = default;

IIceAppPtr IceQxreceiverAppFactory::create(const Ice::ObjectAdapterPtr& adapter,
                                           Receiver::IReceiverApplication* application)
{
    return new IceQxreceiverApp(adapter, application, m_token, m_sessions, m_controlPanels,
                                m_exitCallbackTimeoutMs);
}

void IceQxreceiverAppFactory::setSessionFactory(const std::shared_ptr<IIceSessionFactory>& sessions)
{
    // An application object made earlier keeps the factory it was given; this changes only what
    // the next create passes.
    m_sessions = sessions;
}

void IceQxreceiverAppFactory::setControlPanelFactory(const std::shared_ptr<IIceControlPanelFactory>& controlPanels)
{
    m_controlPanels = controlPanels;
}

void IceQxreceiverAppFactory::setExitCallbackTimeout(int milliseconds)
{
    m_exitCallbackTimeoutMs = milliseconds;
}

} // namespace KvrQxreceiver
