/*
 * Lets a test hold both ends of an adapter: scripted objects sit behind the Ice servants, and
 * listener servants turn every callback into a line of text that can be compared. The fixture runs
 * two communicators in one process; serve() puts a servant on the receiver's side and returns a
 * proxy owned by the plug-in's communicator, and listen() prepares the way back over that proxy's
 * connection. A test therefore serves first, then listens, passes the identity to the proxy's
 * addListener(), and only then fires events through the scripted object. Test thread and Ice
 * dispatch threads meet in the listener slots and the ended flags, so these are locked or atomic.
 */
#pragma once
// A plug-in's link to the receiver for the adapter tests: the receiver's
// communicator with its plug-in adapter and a plug-in's communicator, both on
// anonymous SSL over the loopback interface as the plug-in host runs them;
// in-process objects scripted by the test; the plug-in's listeners, which
// record what reaches them.
#include "app/IcePropertiesBuilder.h"
#include "core/PluginException.h"
#include "plugins/IDisplayWindow.h"
#include "plugins/IDisplayWindowListener.h"
#include "plugins/IReceiverSession.h"
#include "plugins/IReceiverSessionListener.h"
#include "plugins/IReceiverSessionManager.h"
#include "plugins/IReceiverSessionManagerListener.h"
#include "plugins/IVirtualChannel.h"
#include "plugins/IVirtualChannelListener.h"
#include "plugins/IceHandOutTable.h"
#include "support/Gate.h"
#include "support/Journal.h"
#include "support/WaitUntil.h"

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>
#include <KvrPlugin/IIceDisplayWindowListener.h>
#include <KvrPlugin/IIceReceiverSessionListener.h>
#include <KvrPlugin/IIceReceiverSessionManagerListener.h>
#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QxPluginAdapterTest {

using namespace std::chrono_literals;

// Invocation time-out of the adapters under test, in milliseconds.
constexpr int kListenerTimeout = 5000;

// Writes two lowercase digits per byte, high half first and without separators, so the text length
// is twice the byte count: {9, 0xAB} gives "09ab" and an empty message gives an empty string.
inline std::string hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Goes through unsigned char because plain char may be signed: a char of -1 becomes 255 and prints
// as "ff", where indexing the digits with -1 >> 4 would read before the table.
inline std::string hex(const std::vector<char>& bytes)
{
    return hex(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// Holds the latest listener an object was given, as the plug-in objects do.
template <class Listener> class ListenerSlot
{
public:
    // Replaces the listener and counts the call, even when the same listener is given again.
    void set(boost::shared_ptr<Listener> listener)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The replaced listener loses this reference while the lock is held, so a listener's
        // destructor must not call back into the slot.
        m_listener = std::move(listener);
        ++m_added;
    }
    // Returns a copy, so the caller invokes the listener without the lock and keeps it alive even
    // if set() replaces it meanwhile. Null until the first set().
    boost::shared_ptr<Listener> get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listener;
    }
    // Number of set() calls, not of distinct listeners; a test reads it to see that an
    // addListener() got through to the object.
    int added() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_added;
    }

private:
    mutable std::mutex m_mutex;
    boost::shared_ptr<Listener> m_listener;
    int m_added = 0;
};

// Fails every call once ended, as an object whose session has gone does.
class Endable
{
public:
    // One way: there is no return to the working state, so a test that needs a live object again
    // makes a new one.
    void end() { m_ended = true; }

protected:
    // Called first in the operations that can fail, before they record or store anything, so a
    // refused call leaves no trace in the journal or the slot. Const because const overrides use
    // it too.
    void throwIfEnded() const
    {
        if (m_ended)
            throw KvrPlugin::PluginException("Session not found.");
    }

private:
    // Atomic because the test thread sets it while a dispatch thread may be reading it.
    std::atomic<bool> m_ended{false};
};

// Plays the far end of a virtual channel. What the plug-in sends ends up in `sent`; the doSend…
// calls and doReadyToSend() go the other way, to the latest listener.
class ScriptedChannel : public KvrPlugin::IVirtualChannel, public Endable
{
public:
    ScriptedChannel(std::string id, std::string type) : m_id(std::move(id)), m_type(std::move(type)) {}

    void addListener(boost::shared_ptr<KvrPlugin::IVirtualChannelListener> listener) override
    {
        throwIfEnded();
        listeners.set(std::move(listener));
    }
    // Id and type stay readable after end(), unlike the operations that check first.
    std::string getId() override { return m_id; }
    std::string getType() override { return m_type; }
    bool isReadyToSend() const override
    {
        throwIfEnded();
        return true;
    }
    // Sends: recorded in hex; a synchronous one is answered with the bytes
    // reversed.
    void sendMsgAsync(const std::vector<char>& message) override
    {
        throwIfEnded();
        sent.add("async " + hex(message));
    }
    void sendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override
    {
        throwIfEnded();
        sent.add("sync " + hex(message));
        // Replaces whatever the caller left in reply: {1, 2, 3} is answered with {3, 2, 1}, which
        // an echo of the request could not pass for.
        reply.assign(message.rbegin(), message.rend());
    }
    // Runs the listener on the calling thread, so its exceptions reach the test directly. A
    // listener must have been added before, as the slot is null until then; end() does not stop
    // these calls.
    void doSendMsgAsync(const std::vector<char>& message) override { listeners.get()->onMsgAsync(message); }
    void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override
    {
        listeners.get()->onMsgSync(message, reply);
    }
    void doReadyToSend() override { listeners.get()->onReadyToSend(); }
    // Rests on the count of additions, so it stays true once a listener has been added.
    bool hasListener() override { return listeners.added() > 0; }

    ListenerSlot<KvrPlugin::IVirtualChannelListener> listeners;
    QxTest::Journal sent;

private:
    const std::string m_id;
    const std::string m_type;
};

// Answers from its public fields, which a test sets directly. They are not locked, so set them
// before making the call that reads them, not while one is running.
class ScriptedWindow : public KvrPlugin::IDisplayWindow, public Endable
{
public:
    void addListener(boost::shared_ptr<KvrPlugin::IDisplayWindowListener> listener) override
    {
        throwIfEnded();
        listeners.set(std::move(listener));
    }
    int32_t getWindowId() override
    {
        throwIfEnded();
        return windowId;
    }
    bool isVisible() override
    {
        throwIfEnded();
        return true;
    }
    KvrPlugin::WindowRect getGeometry() override
    {
        throwIfEnded();
        return geometry;
    }
    KvrPlugin::WindowScaleFactors getScaleFactors() override
    {
        throwIfEnded();
        return scale;
    }

    ListenerSlot<KvrPlugin::IDisplayWindowListener> listeners;
    // Positive by default, 44040199 in decimal; a test may overwrite it with zero or negative
    // values.
    int32_t windowId = 0x2a00007;
    KvrPlugin::WindowRect geometry;
    KvrPlugin::WindowScaleFactors scale;
};

// Creates channels on request and keeps them for later lookup. Ending the session ends neither its
// window nor its channels; each has its own flag.
class ScriptedSession : public KvrPlugin::IReceiverSession, public Endable
{
public:
    explicit ScriptedSession(std::string id)
        : window(boost::make_shared<ScriptedWindow>()), m_id(std::move(id))
    {
    }

    std::string getSessionId() override { return m_id; }
    std::vector<std::string> getVirtualChannelIds() const override
    {
        throwIfEnded();
        std::lock_guard<std::mutex> lock(m_mutex);
        // The ids come in the map's order, sorted as strings, not in the order of creation.
        std::vector<std::string> ids;
        for (const auto& channel : m_channels)
            ids.push_back(channel.first);
        return ids;
    }
    boost::shared_ptr<KvrPlugin::IVirtualChannel>
    createVirtualChannel(const std::string& channelType) override
    {
        throwIfEnded();
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string id = IceUtil::generateUUID();
        // The fresh UUID means no existing channel is overwritten. The assignment yields the
        // stored pointer, which is returned as the interface type.
        return m_channels[id] = boost::make_shared<ScriptedChannel>(id, channelType);
    }
    // An unknown id and an ended session raise the same exception type; only the text tells them
    // apart.
    boost::shared_ptr<KvrPlugin::IVirtualChannel>
    getVirtualChannel(const std::string& channelId) const override
    {
        throwIfEnded();
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_channels.find(channelId);
        if (it == m_channels.end())
            throw KvrPlugin::PluginException("Virtual channel not found.");
        return it->second;
    }
    // Ends the way the plug-in session does: not caught by its adapter.
    bool isConnected() override
    {
        throwIfEnded();
        return true;
    }
    // Left empty, and createVirtualChannel() does not notify either: a test that wants a channel
    // event fires it through `listeners`.
    void slotVirtualChannelCreated(const std::string&, const std::string&) override {}
    void slotVirtualChannelDestroyed(const std::string&) override {}
    void addListener(boost::shared_ptr<KvrPlugin::IReceiverSessionListener> listener) override
    {
        throwIfEnded();
        listeners.set(std::move(listener));
    }
    boost::shared_ptr<KvrPlugin::IDisplayWindow> getDisplayWindow() override
    {
        throwIfEnded();
        return window;
    }

    // The test's own access to a channel by its concrete type, to reach its journal and listener
    // slot. Returns null for an unknown id instead of throwing, and works after end().
    boost::shared_ptr<ScriptedChannel> channel(const std::string& id) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_channels.find(id);
        return it == m_channels.end() ? boost::shared_ptr<ScriptedChannel>() : it->second;
    }

    ListenerSlot<KvrPlugin::IReceiverSessionListener> listeners;
    const boost::shared_ptr<ScriptedWindow> window;

private:
    const std::string m_id;
    // Guards m_channels alone; mutable so that the const lookups can take it.
    mutable std::mutex m_mutex;
    std::map<std::string, boost::shared_ptr<ScriptedChannel>> m_channels;
};

// Knows the sessions "0" and "2" and nothing else.
class ScriptedSessionManager : public KvrPlugin::IReceiverSessionManager
{
public:
    ScriptedSessionManager()
    {
        sessions["0"] = boost::make_shared<ScriptedSession>("0");
        sessions["2"] = boost::make_shared<ScriptedSession>("2");
    }
    // A fixed list that does not follow later changes to `sessions`.
    std::vector<std::string> getAvailableSessionIds() const override { return {"0", "2"}; }
    void addListener(boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> listener) override
    {
        listeners.set(std::move(listener));
    }
    // An ended session is still handed out and fails only when it is used. The map is read without
    // a lock, so change it only while no call can be running.
    boost::shared_ptr<KvrPlugin::IReceiverSession> getSession(const std::string& sessionId) const override
    {
        const auto it = sessions.find(sessionId);
        if (it == sessions.end())
            throw KvrPlugin::PluginException("Session not found.");
        return it->second;
    }

    ListenerSlot<KvrPlugin::IReceiverSessionManagerListener> listeners;
    std::map<std::string, boost::shared_ptr<ScriptedSession>> sessions;
};

// What reaches the plug-in's listeners: every event is recorded; a
// synchronous message is answered with its bytes reversed. While `held` is
// shut, each call waits on it (a plug-in that no longer reads). The for…
// operations give the plug-in's servant of each listener interface.
class PluginListener : public std::enable_shared_from_this<PluginListener>
{
public:
    // A deaf listener starts with the gate shut, so its first event blocks until the test calls
    // held.open().
    explicit PluginListener(bool deaf = false) : held(!deaf) {}

    void record(const std::string& event)
    {
        // Waiting comes before recording: a blocked event is not in the journal yet, and it keeps
        // its dispatch thread occupied.
        held.wait();
        events.add(event);
    }
    // Needed because a one-way event may arrive after the sending call has returned. The count
    // covers everything in the journal since it was last cleared; the result is false if it is not
    // reached within 30 seconds.
    bool waitForEvents(std::size_t count)
    {
        return QxTest::waitUntil([&] { return events.entries().size() >= count; }, 30s);
    }

    // Defined after the servant classes, which these functions construct and which themselves call
    // record().
    Ice::ObjectPtr forManager();
    Ice::ObjectPtr forSession();
    Ice::ObjectPtr forChannel();
    Ice::ObjectPtr forWindow();

    QxTest::Journal events;
    QxTest::Gate held;
};

// Runs on the plug-in's dispatch threads. Like the other listener servants it shares ownership of
// the PluginListener, which therefore lives as long as an adapter still holds the servant.
class ManagerListenerServant : public KvrPlugin::IIceReceiverSessionManagerListener
{
public:
    explicit ManagerListenerServant(std::shared_ptr<PluginListener> to) : m_to(std::move(to)) {}
    void onSessionCreated(const std::string& id, const Ice::Current&) override
    {
        m_to->record("created " + id);
    }
    void onSessionDestroyed(const std::string& id, const Ice::Current&) override
    {
        m_to->record("destroyed " + id);
    }

private:
    std::shared_ptr<PluginListener> m_to;
};

class SessionListenerServant : public KvrPlugin::IIceReceiverSessionListener
{
public:
    explicit SessionListenerServant(std::shared_ptr<PluginListener> to) : m_to(std::move(to)) {}
    void onConnected(const Ice::Current&) override { m_to->record("connected"); }
    void onDisconnected(const Ice::Current&) override { m_to->record("disconnected"); }
    void onVirtualChannelCreated(const std::string& id, const std::string& type, const Ice::Current&) override
    {
        // The journal entry has the form "channel <id> <type>"; the matching removal is "gone
        // <id>".
        m_to->record("channel " + id + " " + type);
    }
    void onVirtualChannelDestroyed(const std::string& id, const Ice::Current&) override
    {
        m_to->record("gone " + id);
    }

private:
    std::shared_ptr<PluginListener> m_to;
};

class ChannelListenerServant : public KvrPlugin::IIceVirtualChannelListener
{
public:
    explicit ChannelListenerServant(std::shared_ptr<PluginListener> to) : m_to(std::move(to)) {}
    void onReadyToSend(const Ice::Current&) override { m_to->record("ready"); }
    void onMsgAsync(const Ice::ByteSeq& msg, const Ice::Current&) override
    {
        m_to->record("async " + hex(msg));
    }
    void onMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current&) override
    {
        // Recording comes first, so a shut gate also withholds the answer and the caller waits
        // until its own time-out.
        m_to->record("sync " + hex(msg));
        response.assign(msg.rbegin(), msg.rend());
    }

private:
    std::shared_ptr<PluginListener> m_to;
};

class WindowListenerServant : public KvrPlugin::IIceDisplayWindowListener
{
public:
    explicit WindowListenerServant(std::shared_ptr<PluginListener> to) : m_to(std::move(to)) {}
    void onShow(const Ice::Current&) override { m_to->record("show"); }
    void onHide(const Ice::Current&) override { m_to->record("hide"); }
    void onResize(const Ice::Current&) override { m_to->record("resize"); }
    void onMove(const Ice::Current&) override { m_to->record("move"); }
    void onRescale(const Ice::Current&) override { m_to->record("rescale"); }

private:
    std::shared_ptr<PluginListener> m_to;
};

// shared_from_this() requires the PluginListener to be owned by a std::shared_ptr, so tests create
// it with make_shared. The new servant is owned by the returned Ice handle, which counts
// references.
inline Ice::ObjectPtr PluginListener::forManager()
{
    return new ManagerListenerServant(shared_from_this());
}
inline Ice::ObjectPtr PluginListener::forSession()
{
    return new SessionListenerServant(shared_from_this());
}
inline Ice::ObjectPtr PluginListener::forChannel()
{
    return new ChannelListenerServant(shared_from_this());
}
inline Ice::ObjectPtr PluginListener::forWindow()
{
    return new WindowListenerServant(shared_from_this());
}

// `server` stands for the receiver and `client` for the plug-in. A test may replace either, but
// must then recreate the object adapter that belonged to it, and serve again.
class PluginLinkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = makeCommunicator({});
        // Port 0 lets the system pick a free port, so test processes do not collide; the chosen
        // port travels inside the proxies that serve() creates.
        adapter = server->createObjectAdapterWithEndpoints("Plugins", "ssl -h 127.0.0.1 -p 0");
        adapter->activate();
        client = makeCommunicator({});
        // An adapter without a name or endpoints accepts no connections. It is reached only
        // through connections it is attached to, which listen() does.
        pluginAdapter = client->createObjectAdapter("");
        // A new adapter holds its requests until it is activated.
        pluginAdapter->activate();
    }
    void TearDown() override
    {
        // The null check covers a SetUp() that failed half way. destroy() waits for running
        // dispatches, so a test must open the gate of a deaf listener before it ends.
        for (const Ice::CommunicatorPtr& communicator : {client, server}) {
            if (communicator)
                communicator->destroy();
        }
    }

    static Ice::CommunicatorPtr makeCommunicator(const std::map<std::string, std::string>& extra)
    {
        Ice::InitializationData data;
        data.properties = Ice::createProperties();
        Receiver::IcePropertiesBuilder::setAnonymousLoopbackSsl(data.properties);
        // One minute, so a call that is never answered fails the test instead of hanging it. The
        // extra properties are applied afterwards and can override it.
        data.properties->setProperty("Ice.Default.InvocationTimeout", "60000");
        for (const auto& entry : extra)
            data.properties->setProperty(entry.first, entry.second);
        return Ice::initialize(data);
    }

    // Serves servant in the receiver's adapter and returns the plug-in's
    // proxy to it. What it hands out leaves with the plug-in's connection.
    template <class Prx> Prx serve(const Ice::ObjectPtr& servant)
    {
        const Ice::ObjectPrx proxy = adapter->addWithUUID(servant);
        // A proxy is bound to the communicator that made it, so it crosses to the plug-in's side
        // as a string. uncheckedCast asks the servant nothing: Prx must match its interface, and
        // no connection is opened yet.
        return Prx::uncheckedCast(client->stringToProxy(server->proxyToString(proxy)));
    }

    // Serves listener on the plug-in's side over the connection of via, and
    // returns its identity.
    Ice::Identity listen(const Ice::ObjectPrx& via, const Ice::ObjectPtr& listener)
    {
        const Ice::Identity identity = pluginAdapter->addWithUUID(listener)->ice_getIdentity();
        // ice_getConnection() opens the connection if there is none. The adapter is attached to
        // this one connection only; after a reconnect, listen() is needed again. The receiver
        // learns of the listener only when the test passes the identity on.
        via->ice_getConnection()->setAdapter(pluginAdapter);
        return identity;
    }

    Ice::CommunicatorPtr server;
    Ice::CommunicatorPtr client;
    Ice::ObjectAdapterPtr adapter;
    Ice::ObjectAdapterPtr pluginAdapter;
    boost::shared_ptr<KvrPlugin::IceHandOutTable> table = boost::make_shared<KvrPlugin::IceHandOutTable>();
};

} // namespace QxPluginAdapterTest
