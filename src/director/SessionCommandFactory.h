#pragma once
// The program's command factory for the UI director: a CommandFactory of the
// session for each command.
#include "director/IDirectorCommandFactory.h"

namespace Receiver {

class SessionCommandFactory : public IDirectorCommandFactory
{
public:
    std::shared_ptr<ICommand> createConnectCommand(IReceiverSession& session, const std::string& host) override;
    std::shared_ptr<ICommand> createReconnectCommand(IReceiverSession& session, const std::string& cookie) override;
    std::shared_ptr<ICommand> createDisconnectCommand(IReceiverSession& session, int reason) override;
};

} // namespace Receiver
