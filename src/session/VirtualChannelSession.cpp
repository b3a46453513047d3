/*
 * Forwards the plug-in host's calls to one channel's device session and ties that device session's
 * registration to the lifetime of this handle. The construction either asks the receiver-session
 * object for a new device session or takes one that exists, then by default asks about readiness;
 * the destructor unregisters it by its id. The operations reach the device session through one
 * accessor that throws on null, so a missing one shows up as an Ice exception and not as a crash.
 */
#include "session/VirtualChannelSession.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/IVirtualChannelHost.h"
#include "session/ReceiverSessionIce.h"

namespace Receiver {

namespace {

// Turns a null host or a null receiver-session object into an IceUtil::NullHandleException, which
// the IceUtil::Exception handlers of the creating constructor and the destructor catch.
KvrCore::ReceiverSessionIcePtr receiverSessionIce(IVirtualChannelHost* session)
{
    if (!session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    KvrCore::ReceiverSessionIcePtr object = session->getReceiverSessionIce();
    if (!object)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return object;
}

} // namespace

VirtualChannelSession::VirtualChannelSession(const std::string& type, IVirtualChannelHost* session)
    : m_session(session)
{
    try {
        m_channel = receiverSessionIce(session)->createVirtualChannel(type);
        announceReadiness();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("VirtualChannelSession::VirtualChannelSession() Exception creating virtual channel session. "
                     << Utilities::iceExceptionText(e));
        // The caller gets the original exception and no object, so the destructor does not run for
        // it.
        throw;
    }
}

VirtualChannelSession::VirtualChannelSession(IVirtualChannelHost* session,
                                             const KvrCore::VirtualChannelSessionIntfPtr& channel, bool askReadiness)
    : m_session(session), m_channel(channel)
{
    try {
        // Skipping the question also skips the doReadyToSend() that follows a yes, so the attached
        // channel is not told from here.
        if (askReadiness)
            announceReadiness();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("VirtualChannelSession::VirtualChannelSession() Exception creating virtual channel session. "
                     << Utilities::iceExceptionText(e));
        throw;
    }
}

VirtualChannelSession::~VirtualChannelSession()
{
    // An exception leaving a destructor would end the program, hence the catch-all behind the two
    // typed handlers.
    try {
        if (m_channel)
            receiverSessionIce(m_session)->removeDeviceSession(m_channel->getSessionId());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("VirtualChannelSession::~VirtualChannelSession() Exception removing virtual channel session. "
                     << Utilities::iceExceptionText(e));
    } catch (const std::exception& e) {
        QX_LOG_ERROR("VirtualChannelSession::~VirtualChannelSession() Exception removing virtual channel session. "
                     << e.what());
    } catch (...) {
        QX_LOG_ERROR("VirtualChannelSession::~VirtualChannelSession() Exception removing virtual channel session.");
    }
}

void VirtualChannelSession::announceReadiness()
{
    // The accessor has thrown if the handle is null, so the next line can use m_channel directly.
    // A no from the Sender's side leaves the attached channel untold.
    if (channel()->isReadyToSend())
        m_channel->doReadyToSend();
}

KvrCore::VirtualChannelSessionIntfPtr VirtualChannelSession::channel() const
{
    if (!m_channel)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return m_channel;
}

void VirtualChannelSession::sendMsgAsync(const Ice::ByteSeq& message)
{
    channel()->sendMsgAsync(message);
}

Ice::ByteSeq VirtualChannelSession::sendMsgSync(const Ice::ByteSeq& message)
{
    return channel()->sendMsgSync(message);
}

bool VirtualChannelSession::isReadyToSend()
{
    return channel()->isReadyToSend();
}

void VirtualChannelSession::readyToSend()
{
    channel()->readyToSend();
}

std::string VirtualChannelSession::getType()
{
    return channel()->getType();
}

std::string VirtualChannelSession::getSessionId()
{
    return channel()->getSessionId();
}

void VirtualChannelSession::setVirtualChannel(boost::shared_ptr<KvrPlugin::IVirtualChannel> plugin)
{
    channel()->setVirtualChannel(plugin);
}

} // namespace Receiver
