#pragma once
// The Sender runs a conversation and asks its questions through the
// receiver's call-back object while authenticatePam is open; the user first
// confirms that the connection may go on.
#include "session/ReceiverSecurityContext.h"

namespace SecurityNS {

class PamReceiverSecurityContext : public ReceiverSecurityContext
{
public:
    PamReceiverSecurityContext(const std::string& hostname, const ISenderSecurityIntfPrx& proxy);
    ~PamReceiverSecurityContext() override;

    bool canUseGlobalCredentials() override;
    void authenticateSecond() override;
};

} // namespace SecurityNS
