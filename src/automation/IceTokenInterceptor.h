#pragma once
// Stands in front of one servant of the Ice automation adapter and lets a
// request through only when its context carries the automation token. Every
// servant goes on the adapter wrapped in one:
//
//   adapter->add(new KvrQxreceiver::IceTokenInterceptor(servant, token), identity);
//
// A refused request, ice_ping and the other built-in operations included,
// gets Ice::ObjectNotExistException, so nothing about the servant shows.
#include "automation/IceAutomationToken.h"

#include <Ice/DispatchInterceptor.h>

#include <memory>

namespace KvrQxreceiver {

class IceTokenInterceptor : public Ice::DispatchInterceptor
{
public:
    IceTokenInterceptor(const Ice::ObjectPtr& servant, const std::shared_ptr<IceAutomationToken>& token);
    ~IceTokenInterceptor() override;

    bool dispatch(Ice::Request& request) override;

    const Ice::ObjectPtr& servant() const { return m_servant; }

private:
    const Ice::ObjectPtr m_servant;
    const std::shared_ptr<IceAutomationToken> m_token;
};

} // namespace KvrQxreceiver
