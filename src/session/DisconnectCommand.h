#pragma once
// Disconnects a connected session for a reason (3 the receiver's own
// decision, the default; 4 the Sender ended the session; 5 a connection
// error). Media streams are torn down first: for 4 and 5 without asking the
// Sender.
#include "session/ICommand.h"

namespace Receiver {

class IReceiverSession;

class DisconnectCommand : public ICommand
{
public:
    explicit DisconnectCommand(IReceiverSession* session);
    ~DisconnectCommand() override;

    void dispatch() override;
    void setReason(int reason);
    int getReason() const { return m_reason; }

private:
    void dispatchMediaStreamDisconnect();
    void dispatchSessionDisconnect();

    IReceiverSession* m_session;
    int m_reason = 3;
};

} // namespace Receiver
