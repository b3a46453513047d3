/*
 * Carries messages and readiness between a plug-in channel and its peer on the Sender. Calls
 * towards the Sender get their proxy from peer(), and a failed call goes through
 * failedTowardsSender(), which also marks the peer as disconnected. Calls towards the plug-in work
 * on a copy of the attached channel and leave the connection state alone. The message operations
 * report failures as Utilities::Exception, whereas readiness failures in either direction are
 * absorbed or, for the question to the Sender, answered with false.
 */
#include "session/VirtualChannelSessionIce.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "core/PluginException.h"
#include "session/NullVirtualChannel.h"

#include <boost/make_shared.hpp>

namespace KvrCore {

// Starting with a do-nothing channel keeps m_channel non-null, so the "do" operations need no null
// check before a plug-in is attached.
VirtualChannelSessionIce::VirtualChannelSessionIce(const std::string& type,
                                                   const Ice::CommunicatorPtr& communicator,
                                                   const Ice::ObjectAdapterPtr& adapter)
    : DeviceSessionIce(communicator, adapter), m_type(type),
      m_channel(boost::make_shared<KvrPlugin::NullVirtualChannel>())
{
    setSessionName("VirtualChannelSessionIce");
}

VirtualChannelSessionIce::~VirtualChannelSessionIce() = default;

std::string VirtualChannelSessionIce::getType()
{
    return m_type;
}

boost::shared_ptr<KvrPlugin::IVirtualChannel> VirtualChannelSessionIce::attachedChannel()
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    return m_channel;
}

void VirtualChannelSessionIce::setVirtualChannel(const boost::shared_ptr<KvrPlugin::IVirtualChannel>& channel)
{
    // Null is replaced here, before the lock is taken, which keeps the rule that m_channel is
    // never null.
    boost::shared_ptr<KvrPlugin::IVirtualChannel> replaced = channel;
    if (!replaced)
        replaced = boost::make_shared<KvrPlugin::NullVirtualChannel>();
    {
        // Only the pointers are swapped under the mutex, so the old channel's destructor, which
        // may be plug-in code, cannot run while it is held.
        IceUtil::RecMutex::Lock lock(m_mutex);
        m_channel.swap(replaced);
    }
    // The channel replaced goes here, outside the lock, unless a call into it still runs.
}

VirtualChannelSessionIceIntfPrx VirtualChannelSessionIce::peer(bool twoway)
{
    // This is a snapshot: the peer can go away right after it, so callers must handle both a null
    // proxy and a failing call.
    if (!canSend())
        return VirtualChannelSessionIceIntfPrx();
    const SessionIceIntfPrx proxy = twoway ? getTwowayRemoteProxy() : getOnewayRemoteProxy();
    // An unchecked cast asks the remote side nothing, where a checked one could cost a round trip;
    // a null proxy stays null.
    return VirtualChannelSessionIceIntfPrx::uncheckedCast(proxy);
}

void VirtualChannelSessionIce::failedTowardsSender(const char* prefix, const IceUtil::Exception& e)
{
    QX_LOG_ERROR(prefix << Utilities::iceExceptionText(e));
    // With the connected flag cleared, peer() returns null, so later sends are refused at once and
    // do not run into the same failure.
    clearRemoteSessionConnected();
}

// ---------------------------------------------------------------------------
// Towards the Sender

void VirtualChannelSessionIce::sendMsgAsync(const Ice::ByteSeq& message)
{
    // A one-way Ice call brings no answer back, so a normal return does not show that the Sender
    // has handled the message.
    const VirtualChannelSessionIceIntfPrx sender = peer(false);
    if (!sender)
        throw Utilities::Exception("VirtualChannelSessionIce::sendMsgAsync: the channel is not connected.");
    try {
        sender->sendMsgAsync(message);
    } catch (const IceUtil::Exception& e) {
        failedTowardsSender("VirtualChannelSessionIce::sendMsgAsync: ", e);
        // The Ice exception is already logged in full; the caller sees the same exception type as
        // for a channel that is not connected.
        throw Utilities::Exception("VirtualChannelSessionIce::sendMsgAsync:");
    }
}

Ice::ByteSeq VirtualChannelSessionIce::sendMsgSync(const Ice::ByteSeq& message)
{
    const VirtualChannelSessionIceIntfPrx sender = peer(true);
    if (!sender)
        throw Utilities::Exception("VirtualChannelSessionIce::sendMsgSync: the channel is not connected.");
    Ice::ByteSeq reply;
    try {
        // The second lambda fills the local reply through its reference, so reply is complete only
        // once callPeer() has returned without throwing.
        callPeer([&](const Ice::CallbackPtr& done) { return sender->begin_sendMsgSync(message, done); },
                 [&](const Ice::AsyncResultPtr& call) { sender->end_sendMsgSync(reply, call); });
    } catch (const IceUtil::Exception& e) {
        failedTowardsSender("VirtualChannelSessionIce::sendMsgSync: ", e);
        throw Utilities::Exception("VirtualChannelSessionIce::sendMsgSync:");
    }
    return reply;
}

// Unlike the message operations this returns quietly when the peer is missing or the call fails,
// so a caller cannot tell whether the announcement went out.
void VirtualChannelSessionIce::readyToSend()
{
    const VirtualChannelSessionIceIntfPrx sender = peer(false);
    if (!sender)
        return;
    try {
        sender->readyToSend();
    } catch (const IceUtil::Exception& e) {
        failedTowardsSender("VirtualChannelSessionIce::readyToSend: ", e);
    }
}

// False can mean that the Sender's side said no, that the session is not connected or that the
// call failed; the last also clears the connected flag.
bool VirtualChannelSessionIce::isReadyToSend()
{
    const VirtualChannelSessionIceIntfPrx sender = peer(true);
    if (!sender)
        return false;
    try {
        return callPeer(QX_PEER_OPERATION(sender, isReadyToSend));
    } catch (const IceUtil::Exception& e) {
        failedTowardsSender("VirtualChannelSessionIce::isReadyToSend: ", e);
        return false;
    }
}

// ---------------------------------------------------------------------------
// Towards the plug-in. A failure there is the plug-in's: it is logged and
// reported to the caller, and the Sender's link stays as it is.

void VirtualChannelSessionIce::doSendMsgAsync(const std::vector<char>& message)
{
    // The plug-in is called without the session mutex, so a slow one does not block
    // setVirtualChannel() on another thread.
    const boost::shared_ptr<KvrPlugin::IVirtualChannel> channel = attachedChannel();
    try {
        // Only PluginException is translated; an exception of another type passes through to the
        // caller unchanged.
        channel->doSendMsgAsync(message);
    } catch (const KvrPlugin::PluginException& e) {
        QX_LOG_ERROR("VirtualChannelSessionIce::doSendMsgAsync: " << e.what());
        throw Utilities::Exception("VirtualChannelSessionIce::doSendMsgAsync:");
    }
}

void VirtualChannelSessionIce::doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
    const boost::shared_ptr<KvrPlugin::IVirtualChannel> channel = attachedChannel();
    try {
        channel->doSendMsgSync(message, reply);
    } catch (const KvrPlugin::PluginException& e) {
        QX_LOG_ERROR("VirtualChannelSessionIce::doSendMsgSync: " << e.what());
        throw Utilities::Exception("VirtualChannelSessionIce::doSendMsgSync:");
    }
}

// A PluginException ends here after logging, so neither the servant nor a handle that is being
// constructed sees it.
void VirtualChannelSessionIce::doReadyToSend()
{
    const boost::shared_ptr<KvrPlugin::IVirtualChannel> channel = attachedChannel();
    try {
        channel->doReadyToSend();
    } catch (const KvrPlugin::PluginException&) {
        QX_LOG_ERROR("VirtualChannelSessionIce::doReadyToSend:");
    }
}

bool VirtualChannelSessionIce::doIsReadyToSend()
{
    // The temporary pointer keeps the channel alive until hasListener() returns. Nothing is caught
    // here; the servant turns an exception into a failed answer.
    return attachedChannel()->hasListener();
}

} // namespace KvrCore
