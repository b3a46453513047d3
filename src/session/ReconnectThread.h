/*
 * The thread body ends in one of three ways: the connect turn is refused, a new Sender is found
 * and the session reconnects, or none appears and the session is cleaned up. Exceptions from the
 * wait and the reconnect are logged and stop here.
 */
#pragma once
// The session's reconnect thread: waits for the restarted Sender, then runs
// the reconnect sequence with the cookie in the connect turn.
#include "session/ConnectReconnectThread.h"
#include "session/DisconnectEvent.h"

namespace Receiver {

class ReceiverSession::ReconnectThread : public ReceiverSession::ConnectReconnectThread
{
public:
    ReconnectThread(ReceiverSession* session, const std::string& cookie)
        : ConnectReconnectThread(session, "ReconnectThread"), m_cookie(cookie)
    {
    }

    void run() override
    {
        // Declared before the turn holder, so it is destroyed after it on each way out.
        Leaving leaving(*this);
        ConnectTurn::Holder turn(calls());
        if (!turn) {
            QX_LOG_DEBUG("ReconnectThread::run(): cancelled while waiting for the connect turn");
            return;
        }
        try {
            if (m_session->waitForNewSender(*this, 10)) {
                m_session->reconnectSync(m_cookie);
            } else {
                QX_LOG_ERROR("ReconnectThread::run(): New sender not started!");
                m_session->cleanFailedReconnect();
                // The check follows the cleanup, so a cancelled reconnect is cleaned up too but
                // does not wait on an event.
                if (!isCancelled())
                    m_session->postEventAndWait<DisconnectEvent>();
            }
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("ReconnectThread::run(): " << iceExceptionText(e));
        } catch (...) {
            QX_LOG_ERROR("ReconnectThread::run(): Unexpected exception!");
        }
        m_session->m_reconnecting = false;
    }

private:
    const std::string m_cookie;
};

} // namespace Receiver
