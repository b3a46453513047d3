/*
 * Both steps override ReceiverSecurityContext: the first throws at once, and only the second asks
 * the Sender for an anonymous logon.
 */
#pragma once
// Authenticates without credentials.
#include "session/ReceiverSecurityContext.h"

namespace SecurityNS {

class AnonymousReceiverSecurityContext : public ReceiverSecurityContext
{
public:
    AnonymousReceiverSecurityContext(const std::string& hostname, const ISenderSecurityIntfPrx& proxy);
    ~AnonymousReceiverSecurityContext() override;

    void authenticateFirst() override;
    void authenticateSecond() override;
};

} // namespace SecurityNS
