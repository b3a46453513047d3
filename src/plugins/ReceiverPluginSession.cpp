/*
 * Turns a plug-in's calls on one session into work for the GUI thread, and the session's signals
 * into calls on the plug-in's listener. Most operations are a single runOrThrow with an event and
 * its work object; creating a channel takes two such trips with the opening in between. Signals
 * arrive through the CSlot members once connectTo has joined them to a session. The connection
 * slots share m_reconnecting, which keeps one lost connection from being reported twice. The
 * listener is copied under m_listenerMutex and called after the lock is released.
 */
#include "plugins/ReceiverPluginSession.h"

#include "plugins/AddListenerEvent.h"
#include "plugins/AddListenerObject.h"
#include "plugins/AdoptVirtualChannelEvent.h"
#include "plugins/CreateVirtualChannelEvent.h"
#include "plugins/CreateVirtualChannelObject.h"
#include "plugins/GetDisplayWindowEvent.h"
#include "plugins/GetDisplayWindowObject.h"
#include "plugins/GetVirtualChannelEvent.h"
#include "plugins/GetVirtualChannelIdsEvent.h"
#include "plugins/GetVirtualChannelIdsObject.h"
#include "plugins/GetVirtualChannelObject.h"
#include "plugins/IDisplayWindow.h"
#include "plugins/IReceiverSessionListener.h"
#include "plugins/IVirtualChannel.h"
#include "plugins/IsConnectedEvent.h"
#include "plugins/IsConnectedObject.h"
#include "plugins/NullReceiverSessionListener.h"
#include "plugins/PluginGuiThreadCall.h"
#include "plugins/PluginListenerCall.h"
#include "plugins/PluginSessionId.h"
#include "session/IReceiverSession.h"
#include "session/VirtualChannelOpener.h"

#include <boost/make_shared.hpp>

#include <exception>
#include <memory>

namespace Receiver {

// The slots are bound to this object here but joined to no session until connectTo runs, so no
// notice can arrive before m_listener is set.
ReceiverPluginSession::ReceiverPluginSession(IPluginDirector* director, int sessionNumber)
    : m_slotChannelCreated(this, &ReceiverPluginSession::onChannelCreated),
      m_slotChannelDestroyed(this, &ReceiverPluginSession::onChannelDestroyed),
      m_slotConnected(this, &ReceiverPluginSession::slotConnected),
      m_slotDisconnected(this, &ReceiverPluginSession::slotDisconnected),
      m_slotReconnect(this, &ReceiverPluginSession::slotReconnect),
      m_slotReconnected(this, &ReceiverPluginSession::slotReconnected), m_director(director),
      m_sessionNumber(sessionNumber), m_listener(boost::make_shared<KvrPlugin::NullReceiverSessionListener>())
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
    // This class does not declare these two slots; they come from its base. They are cut here as
    // well because the base destructor runs only after this class's members, the listener among
    // them, are gone.
    m_slotVirtualChannelCreated.disconnectAll();
    m_slotVirtualChannelDestroyed.disconnectAll();
}

std::string ReceiverPluginSession::getSessionId()
{
    // Built from the stored number alone, so it still answers after the session has ended.
    return PluginSessionId::format(m_sessionNumber);
}

std::vector<std::string> ReceiverPluginSession::getVirtualChannelIds() const
{
    return PluginGuiThreadCall::runOrThrow<GetVirtualChannelIdsEvent, GetVirtualChannelIdsObject>(
               "ReceiverPluginSession::getVirtualChannelIds: ", m_director, m_sessionNumber)
        ->result;
}

boost::shared_ptr<KvrPlugin::IVirtualChannel>
ReceiverPluginSession::createVirtualChannel(const std::string& channelType)
{
    static const char* const prefix = "ReceiverPluginSession::createVirtualChannel: ";
    // The GUI thread takes the session's opener; the Sender is asked, and the
    // channel paired with its side, on this thread; the GUI thread then hands
    // the channel to the session, which drops it when it disconnected meanwhile.
    const std::shared_ptr<VirtualChannelOpener> opener =
        PluginGuiThreadCall::runOrThrow<CreateVirtualChannelEvent, CreateVirtualChannelObject>(
            prefix, m_director, m_sessionNumber)
            ->opener;
    // Declared outside the try blocks because both the adoption and the discard after a failed
    // adoption need it.
    KvrCore::VirtualChannelSessionIntfPtr channel;
    try {
        channel = opener->open(channelType);
    } catch (const std::exception& e) {
        // Turns the opener's exception into the plug-in interface's own kind, keeping its text.
        // The code below relies on this call not returning; otherwise an empty channel would go on
        // to be adopted.
        PluginGuiThreadCall::failed(prefix, e.what());
    }
    try {
        // The session may have ended while the Sender was being asked, so it is looked up again by
        // number; nothing found on the first trip is taken as still valid except the opener, which
        // is held by shared pointer.
        return PluginGuiThreadCall::runOrThrow<AdoptVirtualChannelEvent, AdoptVirtualChannelObject>(
                   prefix, m_director, m_sessionNumber, opener, channel, channelType)
            ->result;
    } catch (...) {
        // The channel is already open at this point, so a failed adoption must give it up, or it
        // would stay open with no plug-in object using it. Catching everything covers exceptions
        // of other types too, and the bare throw passes on the same exception.
        opener->discard(channel);
        throw;
    }
}

boost::shared_ptr<KvrPlugin::IVirtualChannel>
ReceiverPluginSession::getVirtualChannel(const std::string& channelId) const
{
    // The const covers only this object. The call changes which object is attached to the channel,
    // so two callers asking for the same id do not share one.
    return PluginGuiThreadCall::runOrThrow<GetVirtualChannelEvent, GetVirtualChannelObject>(
               "ReceiverPluginSession::getVirtualChannel: ", m_director, m_sessionNumber, channelId)
        ->result;
}

bool ReceiverPluginSession::isConnected()
{
    // A session that is gone gives an exception here, not false, so callers need a handler as well
    // as the result.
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
    // Releases the previous listener outside the lock, so its destructor may call back into this
    // object. A failure in the step below does not bring it back.
    listener.reset();
    PluginGuiThreadCall::runOrThrow<AddListenerEvent, AddListenerObject>(
        "ReceiverPluginSession::addListener: ", m_director, m_sessionNumber, this);
}

boost::shared_ptr<KvrPlugin::IDisplayWindow> ReceiverPluginSession::getDisplayWindow()
{
    return PluginGuiThreadCall::runOrThrow<GetDisplayWindowEvent, GetDisplayWindowObject>(
               "ReceiverPluginSession::getDisplayWindow: ", m_director, m_sessionNumber)
        ->result;
}

void ReceiverPluginSession::connectTo(Receiver::IReceiverSession& session)
{
    // Connects by the address of slot members, so this object must not go away while still
    // connected; the destructor's disconnectAll calls see to that.
    session.m_onConnected.connect(&m_slotConnected);
    session.m_onDisconnected.connect(&m_slotDisconnected);
    session.m_onReconnect.connect(&m_slotReconnect);
    session.m_onReconnected.connect(&m_slotReconnected);
    session.m_onVirtualChannelCreated.connect(&m_slotChannelCreated);
    session.m_onVirtualChannelDestroyed.connect(&m_slotChannelDestroyed);
}

void ReceiverPluginSession::slotConnected()
{
    notify("ReceiverPluginSession::slotConnected",
           [](KvrPlugin::IReceiverSessionListener& l) { l.onConnected(); });
}

// The exchange reads and clears the flag in one step, so one reconnect silences one disconnect and
// the next is reported again. The reason is not passed on, as onDisconnected takes no argument.
void ReceiverPluginSession::slotDisconnected(EmbeddedDisconnectReason)
{
    // The disconnect that ends a reconnect was reported when the connection
    // was lost.
    if (m_reconnecting.exchange(false))
        return;
    notify("ReceiverPluginSession::slotDisconnected",
           [](KvrPlugin::IReceiverSessionListener& l) { l.onDisconnected(); });
}

// When a connection is lost, the listener gets onDisconnected here and the flag becomes true. If
// the connection returns, slotReconnected sends onConnected and clears the flag, so a later
// disconnect is reported. If it does not, slotDisconnected finds true, clears it and stays silent:
// one loss, one onDisconnected.
void ReceiverPluginSession::slotReconnect()
{
    notify("ReceiverPluginSession::slotReconnect",
           [](KvrPlugin::IReceiverSessionListener& l) { l.onDisconnected(); });
    m_reconnecting.store(true);
}

void ReceiverPluginSession::slotReconnected()
{
    notify("ReceiverPluginSession::slotReconnected",
           [](KvrPlugin::IReceiverSessionListener& l) { l.onConnected(); });
    m_reconnecting.store(false);
}

void ReceiverPluginSession::slotVirtualChannelCreated(const std::string& channelId,
                                                      const std::string& channelType)
{
    // The lambda refers to the caller's strings, so it must run before this method returns and
    // must not be kept for later.
    notify("ReceiverPluginSession::slotVirtualChannelCreated", [&](KvrPlugin::IReceiverSessionListener& l) {
        l.onVirtualChannelCreated(channelId, channelType);
    });
}

void ReceiverPluginSession::slotVirtualChannelDestroyed(const std::string& channelId)
{
    notify("ReceiverPluginSession::slotVirtualChannelDestroyed",
           [&](KvrPlugin::IReceiverSessionListener& l) { l.onVirtualChannelDestroyed(channelId); });
}

void ReceiverPluginSession::onChannelCreated(std::string* channelId, std::string* channelType)
{
    // The texts come as pointers and may be null, while the slot takes references. A notice
    // lacking either text is dropped whole, so the listener never sees a channel without its id or
    // type.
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
    // A copy, so the listener outlives a call in progress even when addListener swaps it out on
    // another thread.
    return m_listener;
}

template <class Call> void ReceiverPluginSession::notify(const char* operation, Call call) const
{
    // listener() has released the mutex before the plug-in's code runs, so a listener may replace
    // itself from within a notice without deadlocking on it.
    PluginListenerCall::notify(operation, listener(), call);
}

} // namespace Receiver
