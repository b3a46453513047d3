#pragma once
// The session's connection-status thread: reports changes of the
// connection's health and, on a warning with a reconnect cookie, looks for a
// restarted Sender and asks for a reconnect. Its calls to the Sender go out
// through its SenderCallWatch: a cancel cancels a ping still waiting for its
// answer and closes the connection of a look for the restarted Sender, so
// that a call the Sender holds fails at once, and ends the thread's waits.
#include "session/ReceiverSession.h"
#include "session/SessionThread.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/SenderCallWatch.h"

#include <IceUtil/Thread.h>
#include <atomic>
#include <chrono>
#include <string>

namespace Receiver {

using Utilities::iceExceptionText;

class ReceiverSession::ConnectionStatusThread : public SessionThread
{
public:
    ConnectionStatusThread(ReceiverSession* session, std::chrono::milliseconds interval,
                           std::chrono::milliseconds pollInterval)
        : m_session(session), m_interval(interval), m_pollInterval(pollInterval)
    {
    }

    void run() override
    {
        Leaving leaving(*this);
        QX_LOG_DEBUG("ReceiverSession::ConnectionStatusThread::run");
        int previous = 3;
        while (!stopRequested()) {
            try {
                int status = m_session->connectionStatus(
                    [this](const Sender::ISenderIntfPrx& sender) { pingUnlessStopped(sender); });
                if (stopRequested())
                    break;
                KvrCore::ReceiverSessionIcePtr servant = m_session->getReceiverSessionIce();
                if (servant && servant->isConnected() && !servant->isRemoteSessionConnected())
                    status = CONNECTION_STATUS_ERROR;
                if (m_session->isConnected() && status != previous)
                    report(status);
                previous = status;
            } catch (const IceUtil::Exception& e) {
                QX_LOG_ERROR("ReceiverSession::ConnectionStatusThread::run " << iceExceptionText(e));
            } catch (...) {
                QX_LOG_ERROR("ReceiverSession::ConnectionStatusThread::run - Unhandled exception");
            }
            m_calls.pause(m_interval);
        }
    }

    // Stops the thread and cuts its call to the Sender; any thread, never
    // waits.
    void cancel() { m_calls.cancel(); }

private:
    // Waits for the Sender's answer to a ping unless a cancel comes first,
    // which cancels the ping. The answer comes over the session's main
    // connection, which reads one message at a time: while the receiver
    // dispatches a call the Sender holds there, the answer waits unread, and
    // stopping must not wait for it. A failure is thrown.
    void pingUnlessStopped(const Sender::ISenderIntfPrx& sender)
    {
        const Ice::AsyncResultPtr call = sender->begin_ice_ping(m_calls.completion());
        if (m_calls.waitFor(call))
            sender->end_ice_ping(call);
    }

    bool stopRequested() const { return m_calls.isCancelled(); }

    // Waits for the time unless stopped first; false when stopped.
    bool pause(std::chrono::milliseconds time) { return m_calls.pause(time); }

    void report(int status)
    {
        ReceiverSession& session = *m_session;
        switch (status) {
        case CONNECTION_STATUS_OK:
            Q_EMIT session.signalConnectionOk(session);
            session.m_onConnectionOk.emit();
            break;
        case CONNECTION_STATUS_WARNING:
            Q_EMIT session.signalConnectionWarning(session);
            session.m_onConnectionWarning.emit();
            if (session.hasReconnectCookie())
                checkForRestartedSender();
            else
                QX_LOG_DEBUG("ReceiverSession::ConnectionStatusThread::run - no reconnect cookie set. Not "
                             "autoreconnecting on sync pulse loss");
            break;
        default: {
            std::string host;
            {
                std::lock_guard<RecursiveLock> lock(session.m_stateMutex);
                host = session.m_host;
            }
            QX_LOG_ERROR("ReceiverSession::ConnectionStatusThread: CONNECTION_STATUS_ERROR (" << host << ")");
            Q_EMIT session.signalConnectionError(session);
            session.m_onConnectionError.emit();
            break;
        }
        }
    }

    void checkForRestartedSender()
    {
        ReceiverSession& session = *m_session;
        std::string host, senderId;
        int port;
        {
            std::lock_guard<RecursiveLock> lock(session.m_stateMutex);
            host = session.m_host;
            port = session.m_port;
            senderId = session.m_senderId;
        }
        const long limit = 10 * static_cast<long>(m_pollInterval.count());
        long retried = 0;
        while (retried <= limit && !stopRequested()) {
            const auto started = std::chrono::steady_clock::now();
            QX_LOG_DEBUG("ReceiverSession::ConnectionStatusThread::run - checking for new sender.");
            try {
                // The Sender may hold the call: a cancel closes its connection.
                const std::string answer = session.m_environment.getIdOfSender(host, port, m_calls.cut());
                if (!answer.empty() && answer != senderId) {
                    QX_LOG_DEBUG("ReceiverSession::ConnectionStatusThread::run : Sender has restarted. Executing "
                                 "reconnect");
                    const std::string cookie = session.getReconnectCookie();
                    Q_EMIT session.signalReconnect(session, cookie);
                    session.m_onReconnect.emit();
                    return;
                }
                if (answer == senderId) {
                    QX_LOG_DEBUG("ReceiverSession::ConnectionStatusThread::run - existing sender detected. No need "
                                 "to reconnect");
                    return;
                }
            } catch (...) {
                QX_LOG_DEBUG("ReceiverSession::ConnectionStatusThread::run - exception while getting ID of sender");
            }
            const long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - started)
                                                       .count());
            const long interval = static_cast<long>(m_pollInterval.count());
            if (elapsed < interval) {
                if (!pause(std::chrono::milliseconds(interval - elapsed)))
                    return;
                retried += interval - elapsed;
            } else {
                retried += elapsed;
            }
            QX_LOG_DEBUG("ReceiverSession::ConnectionStatusThread::run - been retrying connection to sender for "
                         << retried << " milliseconds");
        }
    }

    ReceiverSession* const m_session;
    const std::chrono::milliseconds m_interval;
    const std::chrono::milliseconds m_pollInterval;
    SenderCallWatch m_calls{"ReceiverSession::ConnectionStatusThread"};
};

} // namespace Receiver
