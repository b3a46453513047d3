#pragma once
// Re-establishes a session with the reconnect cookie the Sender handed out.
#include "session/ReceiverSecurityContext.h"

namespace SecurityNS {

class ReconnectReceiverSecurityContext : public ReceiverSecurityContext
{
public:
    ReconnectReceiverSecurityContext(const std::string& hostname, const ISenderSecurityIntfPrx& proxy, const std::string& cookie);
    ~ReconnectReceiverSecurityContext() override;

    void authenticateFirst() override;
    void authenticateSecond() override;

private:
    const std::string m_cookie;
};

} // namespace SecurityNS
