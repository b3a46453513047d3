/*
 * Each create method makes a command on the one session pointer, fills it through setters and
 * returns it undispatched. The pointer is raw and is handed on to the commands, so the session has
 * to outlive the factory and any command still to be dispatched.
 */
#include "session/CommandFactory.h"

#include "core/Log.h"
#include "session/ConnectCommand.h"
#include "session/DisconnectCommand.h"
#include "session/IReceiverSession.h"
#include "session/ReconnectCommand.h"

namespace Receiver {

CommandFactory::CommandFactory(IReceiverSession* session) : m_session(session)
{
    QX_LOG_DEBUG("CommandFactory::ctor");
}

CommandFactory::~CommandFactory() = default;

std::shared_ptr<ICommand> CommandFactory::createConnectCommand(std::string endpoint)
{
    QX_LOG_DEBUG("CommandFactory::createConnectCommand - end point=" << endpoint);
    auto command = std::make_shared<ConnectCommand>(m_session);
    command->setEndpoint(endpoint);
    // The session is asked for its runner now, not at dispatch, so it must be non-null here; the
    // other two methods only pass the pointer on.
    command->setAuthenticationRunner(m_session->getAuthenticationProvider());
    return command;
}

std::shared_ptr<ICommand> CommandFactory::createReconnectCommand(std::string cookie)
{
    QX_LOG_DEBUG("CommandFactory::createConnectCommand - cookie=" << (cookie.empty() ? "(none)" : "(present)"));
    auto command = std::make_shared<ReconnectCommand>(m_session);
    command->setCookie(cookie);
    return command;
}

std::shared_ptr<ICommand> CommandFactory::createDisconnectCommand(EmbeddedDisconnectReason reason)
{
    QX_LOG_DEBUG("CommandFactory::createDisconnectCommand - reason=" << static_cast<int>(reason));
    auto command = std::make_shared<DisconnectCommand>(m_session);
    command->setReason(static_cast<int>(reason));
    return command;
}

} // namespace Receiver
