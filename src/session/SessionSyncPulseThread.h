#pragma once
// The session's synchronisation-pulse thread: a oneway sync to the Sender at
// each interval.
#include "session/ReceiverSession.h"
#include "session/SyncPulseThread.h"

#include <chrono>
#include <thread>

namespace Receiver {

class ReceiverSession::SessionSyncPulseThread : public Utilities::SyncPulseThread
{
public:
    SessionSyncPulseThread(ReceiverSession* session, int intervalMs) : SyncPulseThread(intervalMs), m_session(session)
    {
    }

    void waitUntilStopped()
    {
        // run() clears the running flag as its last action.
        while (isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
