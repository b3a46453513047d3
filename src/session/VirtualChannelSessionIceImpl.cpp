/*
 * Receives the Sender's calls for one channel and passes them to the session's "do" operations.
 * One-way calls run directly on the dispatching Ice thread, while two-way calls become jobs in
 * m_requests and are answered later through their callback. Each path of a two-way call, whether
 * run, cancelled or refused, has to answer that callback, or the Sender would be left waiting.
 */
#include "session/VirtualChannelSessionIceImpl.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "session/VirtualChannelSessionIce.h"

#include <vector>

namespace KvrCore {

VirtualChannelSessionIntfPtr VirtualChannelSessionIceImpl::create(const std::string& type,
                                                                  const Ice::CommunicatorPtr& communicator,
                                                                  const Ice::ObjectAdapterPtr& adapter)
{
    // The session goes into a counted handle before the servant is made, because the servant's
    // constructor takes a handle to it as well.
    VirtualChannelSessionIcePtr session = new VirtualChannelSessionIce(type, communicator, adapter);
    session->setServant(new VirtualChannelSessionIceImpl(session));
    return session;
}

VirtualChannelSessionIceImpl::VirtualChannelSessionIceImpl(const VirtualChannelSessionIntfPtr& session)
    : DeviceSessionIceImpl(session), m_session(session), m_requests(maxRequestThreads, maxWaitingRequests)
{
}

VirtualChannelSessionIceImpl::~VirtualChannelSessionIceImpl() = default;

std::size_t VirtualChannelSessionIceImpl::peakRequestThreads() const
{
    return m_requests.peakThreads();
}

std::size_t VirtualChannelSessionIceImpl::waitingRequests() const
{
    return m_requests.waiting();
}

void VirtualChannelSessionIceImpl::sendMsgAsync(const Ice::ByteSeq& message, const Ice::Current&)
{
    try {
        // The bytes are converted one by one to char. Where char is signed, byte 200 becomes -56,
        // and the reverse conversion of a reply gives 200 again.
        m_session->doSendMsgAsync(std::vector<char>(message.begin(), message.end()));
    } catch (const Utilities::Exception&) {
        // Logged by the session; a failure of the plug-in's side never reaches the Sender.
    }
}

void VirtualChannelSessionIceImpl::sendMsgSync_async(const AMD_VirtualChannelSessionIceIntf_sendMsgSyncPtr& callback,
                                                     const Ice::ByteSeq& message, const Ice::Current&)
{
    const VirtualChannelSessionIntfPtr session = m_session;
    // The job can run after this method has returned, when the message reference is no longer
    // valid, so it gets its own copy. It also holds the session by handle and does not use this
    // servant.
    std::vector<char> copy(message.begin(), message.end());
    const bool taken = m_requests.post([callback, session, copy](bool cancelled) {
        // A cancelled job does not reach the plug-in but still answers.
        if (cancelled) {
            callback->ice_exception(SessionException());
            return;
        }
        try {
            std::vector<char> reply;
            session->doSendMsgSync(copy, reply);
            callback->ice_response(Ice::ByteSeq(reply.begin(), reply.end()));
        } catch (const Utilities::Exception&) {
            callback->ice_exception(SessionException());
        } catch (...) {
            // Without an argument the Sender learns only that an unknown failure occurred; letting
            // the exception out would leave the call unanswered.
            callback->ice_exception();
        }
    });
    // A refused job does not run, so its callback is answered here.
    if (!taken) {
        QX_LOG_DEBUG("VirtualChannelSessionIceImpl::sendMsgSync: too many requests at once, refused");
        callback->ice_exception(SessionException());
    }
}

void VirtualChannelSessionIceImpl::readyToSend(const Ice::Current&)
{
    // This runs on the Ice thread itself, so a plug-in that is slow in doReadyToSend() holds that
    // thread.
    m_session->doReadyToSend();
}

void VirtualChannelSessionIceImpl::isReadyToSend_async(
    const AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& callback, const Ice::Current&)
{
    const VirtualChannelSessionIntfPtr session = m_session;
    const bool taken = m_requests.post([callback, session](bool cancelled) {
        if (cancelled) {
            // To the Sender, a cancelled question looks the same as a channel without a listener.
            callback->ice_response(false);
            return;
        }
        try {
            callback->ice_response(session->doIsReadyToSend());
        } catch (...) {
            callback->ice_exception();
        }
    });
    if (!taken) {
        QX_LOG_DEBUG("VirtualChannelSessionIceImpl::isReadyToSend: too many requests at once, refused");
        callback->ice_response(false);
    }
}

} // namespace KvrCore
