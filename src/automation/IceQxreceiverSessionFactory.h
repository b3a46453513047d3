#pragma once
// Makes the Ice session servants of the program: each on the adapter it is
// given, with the director, the token that guards the virtual displays it
// makes, and the call-back time-outs.
#include "automation/IIceSessionFactory.h"
#include "automation/IceAutomationToken.h"
#include "automation/IceQxreceiverSession.h"

#include <memory>

namespace KvrQxreceiver {

class IceQxreceiverSessionFactory : public IIceSessionFactory
{
public:
    explicit IceQxreceiverSessionFactory(const std::shared_ptr<IceAutomationToken>& token,
                                         const IceQxreceiverSession::Timeouts& timeouts = {});

    Ice::ObjectPtr createSession(const Ice::ObjectAdapterPtr& adapter,
                                 Receiver::IAutomationDirector* director) override;

private:
    const std::shared_ptr<IceAutomationToken> m_token;
    const IceQxreceiverSession::Timeouts m_timeouts;
};

} // namespace KvrQxreceiver
