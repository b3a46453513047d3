#pragma once
// Builds connect, reconnect and disconnect commands for one session; checks
// nothing and keeps no reference to what it builds.
//
//   CommandFactory(session).createConnectCommand("pc1:42966")->dispatch();
#include "session/EmbeddedDisconnectReason.h"
#include "session/ICommandFactory.h"

namespace Receiver {

class IReceiverSession;

class CommandFactory : public ICommandFactory
{
public:
    explicit CommandFactory(IReceiverSession* session);
    ~CommandFactory() override;

    // A connect command with the session's authentication runner.
    std::shared_ptr<ICommand> createConnectCommand(std::string endpoint) override;
    // A reconnect command with the cookie (never logged: it stands for the
    // user's credentials).
    virtual std::shared_ptr<ICommand> createReconnectCommand(std::string cookie);
    virtual std::shared_ptr<ICommand> createDisconnectCommand(EmbeddedDisconnectReason reason);

private:
    IReceiverSession* m_session;
};

} // namespace Receiver
