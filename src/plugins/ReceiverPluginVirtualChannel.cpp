#include "plugins/ReceiverPluginVirtualChannel.h"

#include "core/Log.h"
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

#include <boost/make_shared.hpp>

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

void ReceiverPluginVirtualChannel::addListener(boost::shared_ptr<KvrPlugin::IVirtualChannelListener> listener)
{
    if (!listener)
        listener = boost::make_shared<KvrPlugin::NullVirtualChannelListener>();
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        m_listener.swap(listener);
        m_listenerAdded.store(true);
    }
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
    try {
        return PluginGuiThreadCall::runOrThrow<IsReadyToSendEvent, IsReadyToSendObject>(
                   "ReceiverPluginVirtualChannel::isReadyToSend: ", m_director, m_sessionNumber, m_channelId)
            ->result;
    } catch (const KvrPlugin::PluginException&) {
        // Logged.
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
    auto work = PluginGuiThreadCall::runOrThrow<SendMsgSyncEvent, SendMsgSyncObject>(
        "ReceiverPluginVirtualChannel::sendMsgSync: ", m_director, m_sessionNumber, m_channelId, message);
    reply.assign(work->result.begin(), work->result.end());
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

void ReceiverPluginVirtualChannel::doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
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
    return m_listenerAdded.load();
}

boost::shared_ptr<KvrPlugin::IVirtualChannelListener> ReceiverPluginVirtualChannel::listener() const
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    return m_listener;
}

} // namespace Receiver
