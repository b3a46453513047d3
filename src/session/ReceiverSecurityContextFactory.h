#pragma once
// Picks the security context for one connection attempt, first rule wins:
// a reconnect cookie; a wanted authenticator plug-in (null when the Sender
// does not offer plug-ins); anonymous anywhere in the Sender's list;
// user/domain/password anywhere; a first method other than Windows
// credentials (the Sender's conversation); Windows credentials. An empty
// list without cookie or plug-in gives null, which the caller reports as a
// missing authenticator.
#include "session/ReceiverSecurityContext.h"

#include <memory>
#include <string>

namespace SecurityNS {

class ReceiverSecurityContextFactory
{
public:
    // The process-wide factory, made on first use.
    static ReceiverSecurityContextFactory* instance();

    virtual ~ReceiverSecurityContextFactory();

    virtual std::unique_ptr<ReceiverSecurityContext> create(AuthenticationMethodSeq methods,
                                                            ISenderSecurityIntfPrx securityProxy, std::string host,
                                                            const std::string& authenticatorName,
                                                            const std::string& reconnectCookie);

protected:
    ReceiverSecurityContextFactory();
};

} // namespace SecurityNS
