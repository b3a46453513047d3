/*
 * Keeps a cookie and passes it to the session's reconnect on dispatch, so setCookie belongs before
 * dispatch and the session must outlive the command.
 */
#include "session/ReconnectCommand.h"

#include "session/IReceiverSession.h"

namespace Receiver {

ReconnectCommand::ReconnectCommand(IReceiverSession* session) : m_session(session) {}

ReconnectCommand::~ReconnectCommand() = default;

void ReconnectCommand::setCookie(const std::string& cookie)
{
    m_cookie = cookie;
}

void ReconnectCommand::dispatch()
{
    m_session->reconnect(m_cookie);
}

} // namespace Receiver
