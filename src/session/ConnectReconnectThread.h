#pragma once
// The base of the session's connect and reconnect threads: started and
// cancelled by the session; cancelling closes the connections to the Sender,
// the pending authentication's among them, so that a call blocked on one
// fails at once (the session cancels again while it waits for the thread, for
// connections opened since). Only one connect or reconnect
// sequence runs at a time in the whole process (the connect lock).
#include "session/ReceiverSession.h"
#include "session/SessionThread.h"
#include "app/IceConnectionClose.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/AuthenticationRunner.h"
#include "session/ISessionSecurityContext.h"
#include "session/OrderedMutex.h"

#include <IceUtil/Thread.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Receiver {

using Utilities::iceExceptionText;

// One connect or reconnect sequence at a time in the whole process; the
// outermost lock of the session lock order (ReceiverSession.h).
inline OrderedMutex<std::mutex> s_connectLock{1, "s_connectLock"};

class ReceiverSession::ConnectReconnectThread : public SessionThread
{
public:
    explicit ConnectReconnectThread(ReceiverSession* session) : m_session(session) {}

    void cancel()
    {
        Ice::ConnectionPtr watched;
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_cancelled = true;
            watched = m_watched;
        }
        m_wake.notify_all();
        Utilities::closeConnectionForcefully(watched, "ConnectReconnectThread");
        try {
            // An authentication under way holds a context of its own.
            if (m_session->m_authenticationProvider)
                m_session->m_authenticationProvider->cancel();
            std::lock_guard<RecursiveLock> lock(m_session->m_stateMutex);
            if (m_session->m_securityContext)
                m_session->m_securityContext->closeSenderConnection();
            m_session->closeSenderConnections();
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("ConnectReconnectThread::run " << iceExceptionText(e));
        } catch (...) {
            QX_LOG_ERROR("ConnectReconnectThread::run(): Unexpected exception");
        }
    }

    bool isCancelled() const { return m_cancelled; }

    // The connection the thread's next call to the Sender goes out on, closed
    // by a cancel (at once when the cancel came first).
    void watchConnection(const Ice::ConnectionPtr& connection)
    {
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_watched = connection;
            if (!m_cancelled)
                return;
        }
        Utilities::closeConnectionForcefully(connection, "ConnectReconnectThread");
    }

    // Waits until the thread has left its body, at most for the time; true
    // when it has.
    bool waitUntilStopped(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        return m_stopped.wait_for(lock, time, [this] { return !m_running; });
    }

    // Sleeps for the time unless cancelled first; false when cancelled.
    bool pause(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        return !m_wake.wait_for(lock, time, [this] { return m_cancelled.load(); });
    }

protected:
    void finished()
    {
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_running = false;
        }
        m_stopped.notify_all();
    }

    ReceiverSession* const m_session;

private:
    std::atomic<bool> m_cancelled{false};
    Ice::ConnectionPtr m_watched; // under m_waitMutex
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    std::condition_variable m_stopped;
};

} // namespace Receiver
