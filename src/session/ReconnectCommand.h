#pragma once
// Reconnects a session with the Sender's reconnect cookie.
#include "session/ICommand.h"

#include <string>

namespace Receiver {

class IReceiverSession;

class ReconnectCommand : public ICommand
{
public:
    explicit ReconnectCommand(IReceiverSession* session);
    ~ReconnectCommand() override;

    void dispatch() override;
    virtual void setCookie(const std::string& cookie);

private:
    IReceiverSession* m_session;
    std::string m_cookie;
};

} // namespace Receiver
