/*
 * Forwards each command request to a CommandFactory built for the given session, keeping no state
 * between calls.
 */
#include "director/SessionCommandFactory.h"

#include "session/CommandFactory.h"

namespace Receiver {

std::shared_ptr<ICommand> SessionCommandFactory::createConnectCommand(IReceiverSession& session,
                                                                      const std::string& host)
{
    // The factory is a temporary that ends with this statement; only the returned command lives
    // on.
    return CommandFactory(&session).createConnectCommand(host);
}

std::shared_ptr<ICommand> SessionCommandFactory::createReconnectCommand(IReceiverSession& session,
                                                                        const std::string& cookie)
{
    return CommandFactory(&session).createReconnectCommand(cookie);
}

std::shared_ptr<ICommand> SessionCommandFactory::createDisconnectCommand(IReceiverSession& session, int reason)
{
    // The cast checks no range, so the caller must pass a value of EmbeddedDisconnectReason.
    return CommandFactory(&session).createDisconnectCommand(static_cast<EmbeddedDisconnectReason>(reason));
}

} // namespace Receiver
