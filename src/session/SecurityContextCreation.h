#pragma once
// The security context for one connection attempt to the Sender at host and
// port: the Ice facade reaches the Sender's security interface, checks a
// wanted authenticator plug-in and reads the Sender's methods (its failures
// pass on, IceFacade::prepareSecurityContext), then the factory picks the
// context. No fitting context: Utilities::AuthenticatorNotFoundException.
// The caller owns the context.
#include "app/SenderCallCut.h"
#include "session/ReceiverSecurityContext.h"

#include <Ice/Connection.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace Receiver {

std::unique_ptr<SecurityNS::ReceiverSecurityContext> createSecurityContext(const std::string& host, unsigned int port,
                                                                           const QString& authenticatorName,
                                                                           const std::string& reconnectInfo);
// The same through the given facade; watch, when set, is told the
// connection of each call to the Sender before the call goes out
// (IceFacade::ConnectionWatch), so that a cancel can cut it.
class IceFacade;
std::unique_ptr<SecurityNS::ReceiverSecurityContext> createSecurityContext(
    IceFacade& facade, const std::string& host, unsigned int port, const QString& authenticatorName,
    const std::string& reconnectInfo, const SenderCallCut& watch = {});

} // namespace Receiver
