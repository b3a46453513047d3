/*
 * Sleeps on a monitor until triggered, then raises the session's count of outstanding requests to
 * the current limit and sends one request for each step of the raise. The count, the limit and the
 * full-update flag are the session's and are used under its image-request mutex; the pending flag
 * is guarded by this thread's monitor. A failed pass is logged and the thread goes back to
 * waiting.
 */
#pragma once
// The session's legacy image-update request thread: keeps the allowed
// number of image update requests outstanding.
#include "session/ReceiverSession.h"
#include "session/SessionThread.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"

#include <IceUtil/Monitor.h>
#include <IceUtil/Thread.h>
#include <algorithm>
#include <atomic>

namespace Receiver {

using Utilities::iceExceptionText;

class ReceiverSession::RequestImageUpdateThread : public SessionThread
{
public:
    explicit RequestImageUpdateThread(ReceiverSession* session) : m_session(session) {}

    void trigger()
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        // The flag keeps a trigger that arrives while the thread is busy sending; several such
        // triggers lead to one pass.
        m_requestPending = true;
        m_monitor.notifyAll();
    }
    void run() override
    {
        Leaving leaving(*this);
        for (;;) {
            {
                IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
                while (!m_requestPending && !m_stop)
                    m_monitor.wait();
                m_requestPending = false;
                // Stop wins over a pending request, which is then dropped.
                if (m_stop)
                    break;
            }
            // The trigger is already used up here, so after a connect it takes a new one to start
            // requests.
            if (!m_session->isConnected())
                continue;
            try {
                topUp();
            } catch (const IceUtil::Exception& e) {
                QX_LOG_DEBUG("ReceiverSession::RequestImageUpdateThread::run: " << iceExceptionText(e));
            } catch (...) {
                QX_LOG_ERROR("ReceiverSession::RequestImageUpdateThread::run: unexpected exception");
            }
        }
    }

private:
    // The requests are counted under the image-request lock and asked
    // outside it; one that could not go out is counted back.
    void topUp()
    {
        ReceiverSession& session = *m_session;
        std::shared_ptr<IReceiverCallbacks> callbacks = session.callbacks();
        const int copies = callbacks ? callbacks->getAverageCopiesPerUpdate() : 1;
        Sender::ISenderDisplayIntfPrx display = session.onewayDisplay();
        int requests = 0;
        bool fullUpdate = false;
        {
            std::lock_guard<Lock> lock(session.m_imageRequestMutex);
            // With m_maxRequests at 3, an average of 5 copies allows 3 requests and an average of
            // 6 allows 1.
            session.m_currentMaxRequests = copies < 6 ? session.m_maxRequests : 1;
            // Checked before counting, so this throw leaves the count and the full-update flag
            // alone. A null proxy does no harm when no request is due.
            if (session.m_outstandingRequests < session.m_currentMaxRequests && !display)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            fullUpdate = session.m_fullUpdate;
            while (session.m_outstandingRequests < session.m_currentMaxRequests) {
                ++session.m_outstandingRequests;
                ++requests;
            }
            // The flag is cleared only when a request is about to carry it.
            if (requests > 0)
                session.m_fullUpdate = false;
        }
        for (int sent = 0; sent < requests; ++sent) {
            try {
                display->requestImageUpdate(fullUpdate && sent == 0);
            } catch (...) {
                std::lock_guard<Lock> lock(session.m_imageRequestMutex);
                // If the second of 3 requests fails, sent is 1 and 3 - 1 = 2 are taken off: the
                // failed one and the one not tried. The floor of 0 matters because the count may
                // have dropped while the lock was free.
                session.m_outstandingRequests = std::max(0, session.m_outstandingRequests - (requests - sent));
                // Only the first request carries the full update, so a later failure does not ask
                // for it again.
                if (fullUpdate && sent == 0)
                    session.m_fullUpdate = true;
                throw;
            }
        }
    }

    ReceiverSession* const m_session;
    bool m_requestPending = false;
};

} // namespace Receiver
