#include "plugins/ReceiverPluginSession.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "plugins/AddListenerEvent.h"
#include "plugins/AddListenerObject.h"
#include "plugins/CreateVirtualChannelEvent.h"
#include "plugins/CreateVirtualChannelObject.h"
#include "plugins/GetDisplayWindowEvent.h"
#include "plugins/GetDisplayWindowObject.h"
#include "plugins/GetVirtualChannelEvent.h"
#include "plugins/GetVirtualChannelIdsEvent.h"
#include "plugins/GetVirtualChannelIdsObject.h"
#include "plugins/GetVirtualChannelObject.h"
#include "plugins/IReceiverSessionListener.h"
#include "plugins/IVirtualChannel.h"
#include "plugins/IsConnectedEvent.h"
#include "plugins/IsConnectedObject.h"
#include "plugins/NullReceiverSessionListener.h"
#include "plugins/PluginGuiThreadCall.h"
#include "plugins/PluginSessionId.h"
#include "plugins/IDisplayWindow.h"
#include "session/IReceiverSession.h"

#include <boost/make_shared.hpp>

#include <exception>

namespace Receiver {

ReceiverPluginSession::ReceiverPluginSession(IPluginDirector* director, int sessionNumber)
    : m_slotChannelCreated(this, &ReceiverPluginSession::onChannelCreated),
      m_slotChannelDestroyed(this, &ReceiverPluginSession::onChannelDestroyed),
      m_slotConnected(this, &ReceiverPluginSession::slotConnected),
      m_slotDisconnected(this, &ReceiverPluginSession::slotDisconnected),
      m_slotReconnect(this, &ReceiverPluginSession::slotReconnect),
      m_slotReconnected(this, &ReceiverPluginSession::slotReconnected),
      m_director(director),
      m_sessionNumber(sessionNumber),
      m_listener(boost::make_shared<KvrPlugin::NullReceiverSessionListener>())
{
}

ReceiverPluginSession::~ReceiverPluginSession()
{
    // Before any member goes: each waits for an emission in progress on
    // another thread, and no notice reaches this object afterwards.
    m_slotChannelCreated.disconnectAll();
    m_slotChannelDestroyed.disconnectAll();
    m_slotConnected.disconnectAll();
    m_slotDisconnected.disconnectAll();
    m_slotReconnect.disconnectAll();
    m_slotReconnected.disconnectAll();
    m_slotVirtualChannelCreated.disconnectAll();
    m_slotVirtualChannelDestroyed.disconnectAll();
}

std::string ReceiverPluginSession::getSessionId()
{
    return PluginSessionId::format(m_sessionNumber);
}

std::vector<std::string> ReceiverPluginSession::getVirtualChannelIds() const
{
    try {
        auto work = Utilities::CustomEventObject::create<GetVirtualChannelIdsObject>(m_director, m_sessionNumber);
        PluginGuiThreadCall::run<GetVirtualChannelIdsEvent>(*work);
        return work->result;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSession::getVirtualChannelIds: " << e.what());
    }
    throw KvrPlugin::PluginException();
}

boost::shared_ptr<KvrPlugin::IVirtualChannel> ReceiverPluginSession::createVirtualChannel(const std::string& channelType)
{
    try {
        auto work = Utilities::CustomEventObject::create<CreateVirtualChannelObject>(m_director, m_sessionNumber,
                                                                                     channelType);
        PluginGuiThreadCall::run<CreateVirtualChannelEvent>(*work);
        return work->result;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSession::createVirtualChannel: " << e.what());
    }
    throw KvrPlugin::PluginException();
}

boost::shared_ptr<KvrPlugin::IVirtualChannel> ReceiverPluginSession::getVirtualChannel(const std::string& channelId) const
{
    try {
        auto work =
            Utilities::CustomEventObject::create<GetVirtualChannelObject>(m_director, m_sessionNumber, channelId);
        PluginGuiThreadCall::run<GetVirtualChannelEvent>(*work);
        return work->result;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSession::getVirtualChannel: " << e.what());
    }
    throw KvrPlugin::PluginException();
}

bool ReceiverPluginSession::isConnected()
{
    auto work = Utilities::CustomEventObject::create<IsConnectedObject>(m_director, m_sessionNumber);
    PluginGuiThreadCall::run<IsConnectedEvent>(*work);
    return work->result;
}

void ReceiverPluginSession::addListener(boost::shared_ptr<KvrPlugin::IReceiverSessionListener> listener)
{
    if (!listener)
        listener = boost::make_shared<KvrPlugin::NullReceiverSessionListener>();
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        m_listener.swap(listener);
    }
    listener.reset();
    try {
        auto work = Utilities::CustomEventObject::create<AddListenerObject>(m_director, m_sessionNumber, this);
        PluginGuiThreadCall::run<AddListenerEvent>(*work);
        return;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSession::addListener: " << e.what());
    }
    throw KvrPlugin::PluginException();
}

boost::shared_ptr<KvrPlugin::IDisplayWindow> ReceiverPluginSession::getDisplayWindow()
{
    try {
        auto work = Utilities::CustomEventObject::create<GetDisplayWindowObject>(m_director, m_sessionNumber);
        PluginGuiThreadCall::run<GetDisplayWindowEvent>(*work);
        return work->result;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSession::getDisplayWindow: " << e.what());
    }
    throw KvrPlugin::PluginException();
}

void ReceiverPluginSession::connectTo(Receiver::IReceiverSession& session)
{
    session.m_onConnected.connect(&m_slotConnected);
    session.m_onDisconnected.connect(&m_slotDisconnected);
    session.m_onReconnect.connect(&m_slotReconnect);
    session.m_onReconnected.connect(&m_slotReconnected);
    session.m_onVirtualChannelCreated.connect(&m_slotChannelCreated);
    session.m_onVirtualChannelDestroyed.connect(&m_slotChannelDestroyed);
}

void ReceiverPluginSession::slotConnected()
{
    notify("slotConnected", [](KvrPlugin::IReceiverSessionListener& l) { l.onConnected(); });
}

void ReceiverPluginSession::slotDisconnected(EmbeddedDisconnectReason)
{
    // The disconnect that ends a reconnect was reported when the connection
    // was lost.
    if (m_reconnecting.exchange(false))
        return;
    notify("slotDisconnected", [](KvrPlugin::IReceiverSessionListener& l) { l.onDisconnected(); });
}

void ReceiverPluginSession::slotReconnect()
{
    notify("slotReconnect", [](KvrPlugin::IReceiverSessionListener& l) { l.onDisconnected(); });
    m_reconnecting.store(true);
}

void ReceiverPluginSession::slotReconnected()
{
    notify("slotReconnected", [](KvrPlugin::IReceiverSessionListener& l) { l.onConnected(); });
    m_reconnecting.store(false);
}

void ReceiverPluginSession::slotVirtualChannelCreated(const std::string& channelId, const std::string& channelType)
{
    notify("slotVirtualChannelCreated", [&](KvrPlugin::IReceiverSessionListener& l) {
        l.onVirtualChannelCreated(channelId, channelType);
    });
}

void ReceiverPluginSession::slotVirtualChannelDestroyed(const std::string& channelId)
{
    notify("slotVirtualChannelDestroyed",
           [&](KvrPlugin::IReceiverSessionListener& l) { l.onVirtualChannelDestroyed(channelId); });
}

void ReceiverPluginSession::onChannelCreated(std::string* channelId, std::string* channelType)
{
    if (channelId && channelType)
        slotVirtualChannelCreated(*channelId, *channelType);
}

void ReceiverPluginSession::onChannelDestroyed(std::string* channelId)
{
    if (channelId)
        slotVirtualChannelDestroyed(*channelId);
}

boost::shared_ptr<KvrPlugin::IReceiverSessionListener> ReceiverPluginSession::listener() const
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    return m_listener;
}

template <class Call> void ReceiverPluginSession::notify(const char* operation, Call call) const
{
    try {
        call(*listener());
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSession::" << operation << ": " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverPluginSession::" << operation << ": unknown exception");
    }
}

} // namespace Receiver
