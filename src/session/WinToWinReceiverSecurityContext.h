#pragma once
// Proves the identity of the local user without a password: the token
// mechanism's tokens are relayed to the Sender through
// AuthenticateWindowsCredentials until the mechanism reports completion.
// Global credentials, when set, are used instead; a failed exchange falls back
// to the base class's prompt.
//
// Hardened against the Sender: a reply token longer than a buffer (12000
// bytes) is refused, and a status the exchange does not know that comes
// without a token ends it; both as BadSecurityContextException.
#include "session/ReceiverSecurityContext.h"
#include "session/SecurityContext.h"

#include <memory>

namespace SecurityNS {

class WinToWinReceiverSecurityContext : public ReceiverSecurityContext, public SecurityContext
{
    Q_OBJECT

public:
    WinToWinReceiverSecurityContext(const std::string& hostname, const ISenderSecurityIntfPrx& proxy,
                                    std::unique_ptr<Platform::SspiClient> client = Platform::SspiClient::create());
    ~WinToWinReceiverSecurityContext() override;

    void openContext() override;
    void authenticateFirst() override;
    // Returns true once the context is authenticated; throws otherwise.
    virtual bool authenticate();

private:
    void exchangeOnePass();
    void releaseInput();

    TokenBuffer* m_input = nullptr;
};

} // namespace SecurityNS
