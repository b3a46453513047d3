#pragma once
// The process-wide factory of the Ice automation application object, as the
// program installs it before it makes the Ice automation server:
//
//   auto token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
//   KvrQxreceiver::IceAppFactory::setInstance(new KvrQxreceiver::IceQxreceiverAppFactory(token));
//
// create makes an IceQxreceiverApp on the adapter and application with the
// token, the session and control-panel factories (by default ones that
// refuse: the program has no automation sessions yet) and the exit
// call-back's time-out.
#include "app/IceAppFactory.h"
#include "automation/IIceControlPanelFactory.h"
#include "automation/IIceSessionFactory.h"
#include "automation/IceAutomationToken.h"

#include <memory>

namespace KvrQxreceiver {

class IceQxreceiverAppFactory : public IceAppFactory
{
public:
    explicit IceQxreceiverAppFactory(const std::shared_ptr<IceAutomationToken>& token);
    ~IceQxreceiverAppFactory() override;

    IIceAppPtr create(const Ice::ObjectAdapterPtr& adapter, Receiver::IReceiverApplication* application) override;

    // Before create only.
    void setSessionFactory(const std::shared_ptr<IIceSessionFactory>& sessions);
    void setControlPanelFactory(const std::shared_ptr<IIceControlPanelFactory>& controlPanels);
    void setExitCallbackTimeout(int milliseconds);

private:
    const std::shared_ptr<IceAutomationToken> m_token;
    std::shared_ptr<IIceSessionFactory> m_sessions;
    std::shared_ptr<IIceControlPanelFactory> m_controlPanels;
    int m_exitCallbackTimeoutMs;
};

} // namespace KvrQxreceiver
