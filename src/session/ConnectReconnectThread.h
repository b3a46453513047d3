#pragma once
// The base of the session's connect and reconnect threads: started and
// cancelled by the session. Every call the thread makes to the Sender goes
// out through its SenderCallWatch, and the authentication it waits for has a
// cancel of its own: cancelling cuts both, ends the thread's wait for the
// connect turn (ConnectTurn: one connect or reconnect sequence at a time in
// the whole process) and its pauses, and takes no session lock, so the GUI
// thread may cancel and then wait for the thread without a time limit. A
// thread cancelled before it got the turn leaves without touching its
// session.
#include "session/ReceiverSession.h"
#include "session/SessionThread.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/AuthenticationRunner.h"
#include "session/ConnectTurn.h"
#include "session/SenderCallWatch.h"

#include <IceUtil/Thread.h>
#include <chrono>
#include <memory>

namespace Receiver {

using Utilities::iceExceptionText;

class ReceiverSession::ConnectReconnectThread : public SessionThread
{
public:
    ConnectReconnectThread(ReceiverSession* session, const char* name)
        : m_session(session), m_authentication(session->m_authenticationProvider), m_calls(name)
    {
    }

    // Any thread; never waits for the Sender or a session lock.
    void cancel()
    {
        m_calls.cancel();
        ConnectTurn::process().wakeWaiters();
        if (m_authentication)
            m_authentication->cancel();
    }

    bool isCancelled() const { return m_calls.isCancelled(); }

    // What the thread's calls to the Sender go out through.
    SenderCallWatch& calls() { return m_calls; }

    // Sleeps for the time unless cancelled first; false when cancelled.
    bool pause(std::chrono::milliseconds time) { return m_calls.pause(time); }

protected:
    ReceiverSession* const m_session;

private:
    // The session's runner, which outlives the session's threads.
    const std::shared_ptr<AuthenticationRunner> m_authentication;
    SenderCallWatch m_calls;
};

} // namespace Receiver
