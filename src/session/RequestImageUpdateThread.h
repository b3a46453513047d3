#pragma once
// The session's legacy image-update request thread: keeps the allowed
// number of image update requests outstanding.
#include "session/ReceiverSession.h"
#include "session/SessionThread.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"

#include <IceUtil/Monitor.h>
#include <IceUtil/Thread.h>
#include <atomic>
#include <vector>

namespace Receiver {

using Utilities::iceExceptionText;

class ReceiverSession::RequestImageUpdateThread : public SessionThread
{
public:
    explicit RequestImageUpdateThread(ReceiverSession* session) : m_session(session) {}

    void trigger()
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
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
                if (m_stop)
                    break;
            }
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
    void topUp()
    {
        ReceiverSession& session = *m_session;
        std::shared_ptr<IReceiverCallbacks> callbacks = session.callbacks();
        const int copies = callbacks ? callbacks->getAverageCopiesPerUpdate() : 1;
        Sender::ISenderDisplayIntfPrx display = session.onewayDisplay();
        // The requests are counted under the lock and go out after it.
        std::vector<bool> requests; // full image each
        {
            std::lock_guard<Lock> lock(session.m_imageRequestMutex);
            session.m_currentMaxRequests = copies < 6 ? session.m_maxRequests : 1;
            while (session.m_outstandingRequests < session.m_currentMaxRequests) {
                if (!display)
                    throw IceUtil::NullHandleException(__FILE__, __LINE__);
                requests.push_back(session.m_fullUpdate);
                ++session.m_outstandingRequests;
                session.m_fullUpdate = false;
            }
        }
        for (const bool full : requests)
            display->requestImageUpdate(full);
    }

    ReceiverSession* const m_session;
    bool m_requestPending = false;
};

} // namespace Receiver
