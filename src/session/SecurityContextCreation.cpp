/*
 * Builds a security context in two steps: the facade prepares the Sender's methods, the security
 * proxy and the authenticator name, and the factory makes the context from them. The shorter
 * overload supplies the shared facade and leaves the watch at its empty default.
 */
#include "session/SecurityContextCreation.h"

#include "app/AuthenticatorNotFoundException.h"
#include "app/IceFacade.h"
#include "core/Log.h"
#include "session/ReceiverSecurityContextFactory.h"

namespace Receiver {

std::unique_ptr<SecurityNS::ReceiverSecurityContext> createSecurityContext(const std::string& host, unsigned int port,
                                                                           const QString& authenticatorName,
                                                                           const std::string& reconnectInfo)
{
    return createSecurityContext(*IceFacade::instance(), host, port, authenticatorName, reconnectInfo);
}

std::unique_ptr<SecurityNS::ReceiverSecurityContext> createSecurityContext(
    IceFacade& facade, const std::string& host, unsigned int port, const QString& authenticatorName,
    const std::string& reconnectInfo, const SenderCallCut& watch)
{
    IceFacade::SecurityContextSource source = facade.prepareSecurityContext(host, port, authenticatorName, watch);
    // The authenticator name comes from the prepared source and not from the parameter, while the
    // host and reconnectInfo pass through unchanged.
    std::unique_ptr<SecurityNS::ReceiverSecurityContext> context =
        SecurityNS::ReceiverSecurityContextFactory::instance()->create(source.methods, source.securityProxy, host,
                                                                       source.authenticatorName, reconnectInfo);
    // A null result becomes an exception, so callers such as SenderAuthenticationRunner can
    // dereference the returned context without a check.
    if (!context) {
        QX_LOG_ERROR("IceFacade::createSecurityContext: Plugin authentication unavailable with the sender.");
        throw Utilities::AuthenticatorNotFoundException();
    }
    return context;
}

} // namespace Receiver
