#pragma once
// Builds the session commands that the UI director dispatches (GUI thread).
// The program's binding is a Receiver::CommandFactory per session.
#include "session/ICommand.h"

#include <memory>
#include <string>

namespace Receiver {

class IReceiverSession;

class IDirectorCommandFactory
{
public:
    virtual ~IDirectorCommandFactory() = default;
    virtual std::shared_ptr<ICommand> createConnectCommand(IReceiverSession& session, const std::string& host) = 0;
    virtual std::shared_ptr<ICommand> createReconnectCommand(IReceiverSession& session, const std::string& cookie) = 0;
    virtual std::shared_ptr<ICommand> createDisconnectCommand(IReceiverSession& session, int reason) = 0;
};

} // namespace Receiver
