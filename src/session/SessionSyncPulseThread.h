#pragma once
// The session's synchronisation-pulse thread: a oneway sync to the Sender at
// each interval.
#include "session/ReceiverSession.h"
#include "session/SyncPulseThread.h"

namespace Receiver {

class ReceiverSession::SessionSyncPulseThread : public Utilities::SyncPulseThread
{
public:
    SessionSyncPulseThread(ReceiverSession* session, int intervalMs) : SyncPulseThread(intervalMs), m_session(session)
    {
    }

protected:
    void pulse() override
    {
        Sender::ISenderIntfPrx sender = m_session->onewaySender();
        if (!sender)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        sender->sync();
    }

private:
    ReceiverSession* const m_session;
};

} // namespace Receiver
