/*
 * Takes the Sender's channel requests and answers them from worker threads. The dispatch call
 * checks the request, builds a proxy on the incoming connection and claims a place in
 * m_pendingChannelRequests; the worker then runs the session's doCreateVirtualChannel, answers the
 * callback and gives the place back. A place is given back once per request, by the worker if it
 * started and by the dispatch call if not.
 */
#include "session/ReceiverSessionIceImpl.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"

#include <IceUtil/Thread.h>

namespace KvrCore {

class ReceiverSessionIceImpl::CreateVirtualChannelAsync : public IceUtil::Thread
{
public:
    CreateVirtualChannelAsync(const AMD_ReceiverSessionIceIntf_createVirtualChannelPtr& callback,
                              const VirtualChannelSessionIceIntfPrx& peer, const std::string& type,
                              const ReceiverSessionIntfPtr& session, const ReceiverSessionIceImplPtr& servant)
        : m_callback(callback), m_peer(peer), m_type(type), m_session(session), m_servant(servant)
    {
    }

    void run() override
    {
        // Set before the response is sent, not after: if ice_response itself throws, the handlers
        // see that an answer was already tried and do not send a second one.
        bool answered = false;
        try {
            m_session->doCreateVirtualChannel(m_peer, m_type);
            answered = true;
            m_callback->ice_response();
        } catch (const std::exception& e) {
            if (!answered)
                answer(e);
        } catch (...) {
            if (!answered)
                answer();
        }
        // Reached on success and on failure, since both handlers above let the thread go on to
        // this line. Skipping it would lose one of the places for good.
        --m_servant->m_pendingChannelRequests;
    }

private:
    void answer(const std::exception& e)
    {
        // A failure to send is logged and stops here; if it left run(), the count would not be
        // lowered.
        try {
            m_callback->ice_exception(e);
        } catch (...) {
            QX_LOG_ERROR("CreateVirtualChannelAsync::run: the answer could not be sent");
        }
    }
    void answer()
    {
        try {
            m_callback->ice_exception();
        } catch (...) {
            QX_LOG_ERROR("CreateVirtualChannelAsync::run: the answer could not be sent");
        }
    }

    AMD_ReceiverSessionIceIntf_createVirtualChannelPtr m_callback;
    VirtualChannelSessionIceIntfPrx m_peer;
    std::string m_type;
    ReceiverSessionIntfPtr m_session;
    // Keeps the servant alive while the detached thread runs, since run() changes the servant's
    // counter as its last step.
    ReceiverSessionIceImplPtr m_servant;
};

ReceiverSessionIceImpl::ReceiverSessionIceImpl(const ReceiverSessionIntfPtr& session)
    : DeviceFactoryIceImpl(session), m_session(session)
{
}

void ReceiverSessionIceImpl::createVirtualChannel_async(
    const AMD_ReceiverSessionIceIntf_createVirtualChannelPtr& callback, const std::string& senderChannel,
    const std::string& channelType, const Ice::Current& current)
{
    // Every failure here leaves by exception, which the dispatcher answers.
    if (!m_session || !current.adapter || !current.con)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    Ice::CommunicatorPtr communicator = current.adapter->getCommunicator();
    if (!communicator)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // Text that cannot be parsed throws here, while an empty text gives a null proxy and needs the
    // test below.
    Ice::ObjectPrx named = communicator->stringToProxy(senderChannel);
    if (!named)
        throw Ice::ProxyParseException(__FILE__, __LINE__, "empty channel proxy");
    // A proxy made by the connection is fixed to it, so redirectProxy later returns it unchanged.
    VirtualChannelSessionIceIntfPrx peer =
        VirtualChannelSessionIceIntfPrx::uncheckedCast(current.con->createProxy(named->ice_getIdentity()));

    // Raising the count and testing the result is one atomic step, so two requests cannot both
    // take the last place. With 4 pending, a fifth gets 5, is refused and sets the count back to
    // 4.
    if (++m_pendingChannelRequests > maxPendingChannelRequests) {
        --m_pendingChannelRequests;
        QX_LOG_REPEATED(TRACE_WARN, "ReceiverSessionIceImpl::createVirtualChannel: requests refused",
                        "ReceiverSessionIceImpl::createVirtualChannel: too many channel requests at once");
        throw Ice::UnknownException(__FILE__, __LINE__, "too many virtual channel requests");
    }
    try {
        IceUtil::ThreadPtr worker =
            new CreateVirtualChannelAsync(callback, peer, channelType, m_session, this);
        worker->start().detach();
    } catch (...) {
        // The worker did not start, so its own decrement will not come.
        --m_pendingChannelRequests;
        throw;
    }
}

} // namespace KvrCore
