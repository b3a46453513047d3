/*
 * Each pass of the loop in run() is one connect attempt, and the exception that leaves
 * connectSync() decides what follows. An Ice exception may earn a second attempt or end in a
 * closed or timeout event. An authentication exception is only logged, a transport mismatch is
 * cleaned up without an event from here, and anything else is cleaned up and posted as unknown.
 * The turn is held throughout, including the wait for a new Sender.
 */
#pragma once
// The session's connect thread: runs the connect sequence in the connect
// turn, retries once after a network failure when a new Sender started, and
// reports a failure to the GUI thread.
#include "session/ConnectReconnectThread.h"
#include "session/AuthenticationException.h"
#include "session/ConnectFailureConnectTimeoutEvent.h"
#include "session/ConnectFailureConnectionClosedEvent.h"
#include "session/ConnectFailureUnknownEvent.h"
#include "session/TransportProtocolMismatchException.h"

namespace Receiver {

class ReceiverSession::ConnectThread : public ReceiverSession::ConnectReconnectThread
{
public:
    explicit ConnectThread(ReceiverSession* session) : ConnectReconnectThread(session, "ConnectThread") {}

    void run() override
    {
        // Declared before the turn, so it is destroyed after it: the turn has been given back by
        // the time the destructor of leaving runs.
        Leaving leaving(*this);
        ConnectTurn::Holder turn(calls());
        if (!turn) {
            QX_LOG_DEBUG("ConnectThread::run(): cancelled while waiting for the connect turn");
            return;
        }
        bool retried = false;
        for (;;) {
            try {
                m_session->connectSync();
            } catch (const Ice::Exception& e) {
                QX_LOG_ERROR("ConnectThread::run(): sender must have quit during authentication (SSO), waiting "
                             "for new sender to start");
                // Tested before anything else, because a reconnect that has taken over must not
                // have its session cleaned or a failure posted by this thread.
                if (m_session->m_reconnecting) {
                    QX_LOG_DEBUG("ConnectThread::run(): we are not the connectReconnectThread anymore. Returning");
                } else if (!retried && !isCancelled() && m_session->waitForNewSender(*this, 10)) {
                    QX_LOG_ERROR("ConnectThread::run(): network exception during connection, retrying "
                                 << iceExceptionText(e));
                    // A second Ice exception finds this set and goes to the failure branch, so
                    // connectSync() runs at most twice.
                    retried = true;
                    continue; // the retry is handled like the first attempt
                } else {
                    QX_LOG_ERROR("ConnectThread::run(): New sender not started!");
                    // Reached after a failed retry, a cancel or a fruitless wait. The cleanup
                    // comes first, so the event goes out for a session already cleaned.
                    m_session->cleanFailedConnect();
                    if (closedBySender(e))
                        postFailure<ConnectFailureConnectionClosedEvent>();
                    else
                        postFailure<ConnectFailureConnectTimeoutEvent>();
                }
            } catch (const AuthenticationException&) {
                QX_LOG_ERROR("ConnectThread::run: Authentication exception.");
            } catch (const Utilities::TransportProtocolMismatchException&) {
                QX_LOG_ERROR("ConnectThread::run: Transport protocol mismatch (UDP and TCP).");
                m_session->cleanFailedConnect();
            } catch (...) {
                QX_LOG_ERROR("ConnectThread::run(): Unexpected exception!");
                m_session->cleanFailedConnect();
                postFailure<ConnectFailureUnknownEvent>();
            }
            // Success and every handled failure end here; only the retry skips it through
            // continue.
            break;
        }
    }

private:
    // The Sender's end of the connection went while a call waited on it.
    static bool closedBySender(const Ice::Exception& e)
    {
        return dynamic_cast<const Ice::CloseConnectionException*>(&e) ||
               dynamic_cast<const Ice::ConnectionLostException*>(&e);
    }

    template <class Event> void postFailure()
    {
        // This runs inside a catch handler, whose sibling handlers would not catch a new
        // exception; without this try it would escape run().
        try {
            m_session->postEventAndWait<Event>();
        } catch (...) {
            QX_LOG_ERROR("ConnectThread::run(): the failure could not be reported");
        }
    }
};

} // namespace Receiver
