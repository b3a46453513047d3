/*
 * Carries a plug-in's messages to and from one virtual channel. Outbound calls name the channel by
 * session number and id, and PluginGuiThreadCall runs a work object that looks it up;
 * isReadyToSend and sendMsgSync take just the device handle from that work and make the remote
 * call on the calling thread. Inbound do... calls fetch the current listener under the mutex and
 * call it with the mutex released. The listener pointer is never empty: a null object fills it
 * from construction and whenever addListener is given null.
 */
#include "plugins/ReceiverPluginVirtualChannel.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/PluginException.h"
#include "plugins/AddListenerEvent.h"
#include "plugins/ChannelAddListenerObject.h"
#include "plugins/IVirtualChannelListener.h"
#include "plugins/IsReadyToSendEvent.h"
#include "plugins/IsReadyToSendObject.h"
#include "plugins/NullVirtualChannelListener.h"
#include "plugins/PluginGuiThreadCall.h"
#include "plugins/SendMsgAsyncEvent.h"
#include "plugins/SendMsgAsyncObject.h"
#include "plugins/SendMsgSyncEvent.h"
#include "plugins/SendMsgSyncObject.h"
#include "session/VirtualChannelSessionIntf.h"

#include <boost/make_shared.hpp>

#include <Ice/BuiltinSequences.h>

#include <exception>

namespace Receiver {

ReceiverPluginVirtualChannel::ReceiverPluginVirtualChannel(IPluginDirector* director, int sessionNumber,
                                                           const std::string& channelId,
                                                           const std::string& channelType)
    : m_director(director), m_sessionNumber(sessionNumber), m_channelId(channelId),
      m_channelType(channelType), m_listener(boost::make_shared<KvrPlugin::NullVirtualChannelListener>())
{
}

ReceiverPluginVirtualChannel::~ReceiverPluginVirtualChannel() = default;

// The listener is in place before the GUI-thread work starts, so a message that arrives as soon as
// the other side hears of it already reaches the new listener.
void ReceiverPluginVirtualChannel::addListener(boost::shared_ptr<KvrPlugin::IVirtualChannelListener> listener)
{
    if (!listener)
        listener = boost::make_shared<KvrPlugin::NullVirtualChannelListener>();
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        m_listener.swap(listener);
        // Set for a null argument too, and nothing here sets it back to false.
        m_listenerAdded.store(true);
    }
    // After the swap this holds the previous listener. Dropping it here, outside the lock, keeps a
    // listener's destructor from running under the mutex, where a call back into this object would
    // deadlock.
    listener.reset();
    PluginGuiThreadCall::runOrThrow<AddListenerEvent, ChannelAddListenerObject>(
        "ReceiverPluginVirtualChannel::addListener: ", m_director, m_sessionNumber, m_channelId);
}

std::string ReceiverPluginVirtualChannel::getId()
{
    return m_channelId;
}

std::string ReceiverPluginVirtualChannel::getType()
{
    return m_channelType;
}

bool ReceiverPluginVirtualChannel::isReadyToSend() const
{
    static const char* const prefix = "ReceiverPluginVirtualChannel::isReadyToSend: ";
    try {
        // The GUI thread finds the channel; the Sender is asked on this thread.
        const KvrCore::VirtualChannelSessionIntfPtr device =
            PluginGuiThreadCall::runOrThrow<IsReadyToSendEvent, IsReadyToSendObject>(prefix, m_director,
                                                                                      m_sessionNumber, m_channelId)
                ->device;
        // A failure of this remote call lands in the std::exception handler below and counts as
        // not ready.
        return device->isReadyToSend();
    } catch (const KvrPlugin::PluginException&) {
        // Logged.
    } catch (const std::exception& e) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, prefix << e.what());
    }
    return false;
}

void ReceiverPluginVirtualChannel::sendMsgAsync(const std::vector<char>& message)
{
    PluginGuiThreadCall::runOrThrow<SendMsgAsyncEvent, SendMsgAsyncObject>(
        "ReceiverPluginVirtualChannel::sendMsgAsync: ", m_director, m_sessionNumber, m_channelId, message);
}

void ReceiverPluginVirtualChannel::sendMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
    static const char* const prefix = "ReceiverPluginVirtualChannel::sendMsgSync: ";
    // The GUI thread finds the channel; the Sender's answer is waited for on
    // this thread.
    const KvrCore::VirtualChannelSessionIntfPtr device =
        PluginGuiThreadCall::runOrThrow<SendMsgSyncEvent, SendMsgSyncObject>(prefix, m_director, m_sessionNumber,
                                                                              m_channelId)
            ->device;
    // The answer is collected in a local, so a remote call that throws has not touched the
    // caller's reply.
    Ice::ByteSeq answer;
    try {
        answer = device->sendMsgSync(Ice::ByteSeq(message.begin(), message.end()));
    } catch (const std::exception& e) {
        PluginGuiThreadCall::failed(prefix, e.what());
    }
    reply.assign(answer.begin(), answer.end());
}

void ReceiverPluginVirtualChannel::doSendMsgAsync(const std::vector<char>& message)
{
    try {
        listener()->onMsgAsync(message);
        return;
    } catch (...) {
        QX_LOG_ERROR("ReceiverPluginVirtualChannel::doSendMsgAsync");
    }
    throw KvrPlugin::PluginException();
}

// The listener writes straight into the caller's reply, so after a failure reply holds whatever
// the listener had put there.
void ReceiverPluginVirtualChannel::doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
    // Catching everything keeps a plug-in's own exception types from reaching the caller, who has
    // to handle PluginException alone.
    try {
        listener()->onMsgSync(message, reply);
        return;
    } catch (...) {
        QX_LOG_ERROR("ReceiverPluginVirtualChannel::doSendMsgSync");
    }
    throw KvrPlugin::PluginException();
}

void ReceiverPluginVirtualChannel::doReadyToSend()
{
    try {
        listener()->onReadyToSend();
        return;
    } catch (...) {
        QX_LOG_ERROR("ReceiverPluginVirtualChannel::doReadyToSend");
    }
    throw KvrPlugin::PluginException();
}

bool ReceiverPluginVirtualChannel::hasListener()
{
    // Atomic, so this can be asked from any thread without waiting for the mutex.
    return m_listenerAdded.load();
}

// Returns a counted copy: the listener stays alive through its callback even if addListener
// replaces it meanwhile, and the callback may itself call addListener because the lock is already
// released.
boost::shared_ptr<KvrPlugin::IVirtualChannelListener> ReceiverPluginVirtualChannel::listener() const
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    return m_listener;
}

} // namespace Receiver
