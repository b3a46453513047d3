/*
 * Chooses the one context object that will run an authentication, from the methods the Sender
 * offers and from what the caller brings along. A cookie or a plug-in name is looked at before the
 * list, and the later rules read the list. The result belongs to the caller.
 */
#include "session/ReceiverSecurityContextFactory.h"

#include "session/AnonymousReceiverSecurityContext.h"
#include "session/AuthPluginReceiverSecurityContext.h"
#include "session/PamReceiverSecurityContext.h"
#include "session/ReconnectReceiverSecurityContext.h"
#include "session/WinToWinReceiverSecurityContext.h"

#include <algorithm>

namespace SecurityNS {

ReceiverSecurityContextFactory* ReceiverSecurityContextFactory::instance()
{
    static ReceiverSecurityContextFactory factory;
    return &factory;
}

ReceiverSecurityContextFactory::ReceiverSecurityContextFactory() = default;

ReceiverSecurityContextFactory::~ReceiverSecurityContextFactory() = default;

std::unique_ptr<ReceiverSecurityContext> ReceiverSecurityContextFactory::create(AuthenticationMethodSeq methods,
                                                                                ISenderSecurityIntfPrx securityProxy,
                                                                                std::string host,
                                                                                const std::string& authenticatorName,
                                                                                const std::string& reconnectCookie)
{
    const auto offers = [&methods](AuthenticationMethod method) {
        return std::find(methods.begin(), methods.end(), method) != methods.end();
    };
    if (!reconnectCookie.empty())
        return std::make_unique<ReconnectReceiverSecurityContext>(host, securityProxy, reconnectCookie);
    if (!authenticatorName.empty()) {
        // A wanted plug-in that is not offered ends the choice here; it does not fall through to a
        // password method.
        if (!offers(AuthenticatorPlugin))
            return nullptr;
        return std::make_unique<AuthPluginReceiverSecurityContext>(host, securityProxy, authenticatorName);
    }
    if (offers(Anonymous))
        return std::make_unique<AnonymousReceiverSecurityContext>(host, securityProxy);
    if (offers(UserDomainPassword))
        return std::make_unique<ReceiverSecurityContext>(host, securityProxy);
    // Must come before front(), which is undefined on an empty vector.
    if (methods.empty())
        return nullptr;
    // Without Anonymous and UserDomainPassword, the first entry alone decides:
    // {WindowsCredentials, AuthenticatorPlugin} gives the Windows context, {AuthenticatorPlugin,
    // WindowsCredentials} the PAM one.
    if (methods.front() != WindowsCredentials)
        return std::make_unique<PamReceiverSecurityContext>(host, securityProxy);
    return std::make_unique<WinToWinReceiverSecurityContext>(host, securityProxy);
}

} // namespace SecurityNS
