// The session manager's and the session's Ice servants as a plug-in reaches
// them over SSL on the loopback interface: failures reach the plug-in as its
// one exception, handed-out servants leave with their connection, listeners
// are called back over the plug-in's own connection.
#include "AdapterTestSupport.h"

#include "app/LogCapture.h"
#include "core/LogRepeatLimit.h"
#include "plugins/IceToReceiverSessionManagerAdapter.h"

#include <KvrPlugin/IIceReceiverSessionManager.h>

#include <functional>

namespace QxPluginAdapterTest {
namespace {

using KvrPlugin::IIcePluginException;
using KvrPlugin::IIceReceiverSessionManagerPrx;
using KvrPlugin::IIceReceiverSessionPrx;

// Two ways in: `manager` is the plug-in's proxy, so its calls cross the link, while `sessions` is
// the same scripted object the servant works on, held here so that a test can fire events, end a
// session or count listeners without going through Ice.
class IceSessionAdaptersTest : public PluginLinkFixture
{
protected:
    void SetUp() override
    {
        // The base's set-up comes first, since the servant made below is built on the base's
        // hand-out table and served through the base.
        PluginLinkFixture::SetUp();
        sessions = boost::make_shared<ScriptedSessionManager>();
        manager = serve<IIceReceiverSessionManagerPrx>(
            new KvrPlugin::IceToReceiverSessionManagerAdapter(sessions, table, kListenerTimeout));
    }

    boost::shared_ptr<ScriptedSessionManager> sessions;
    IIceReceiverSessionManagerPrx manager;
};

TEST_F(IceSessionAdaptersTest, SessionIdsThatNameNoSessionAreRefused)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    // Each id fails for its own reason: 2147483648 is one more than a signed 32-bit number holds,
    // "99" is well formed but names no session, and "0 " would name the existing session 0 if the
    // trailing blank were let pass.
    for (const char* id : {"abc", "", " 1", "+1", "1x", "-1", "2147483648", "99", "0 "}) {
        SCOPED_TRACE(std::string("id \"") + id + "\"");
        EXPECT_THROW(manager->getSession(id), IIcePluginException);
    }
    // The first lines are written; the rest waits for the next interval.
    EXPECT_EQ(int(LogRepeatLimit::kDefaultFirstLines),
              log.count("ERROR - IceToReceiverSessionManagerAdapter::getSession: Untyped exception."));
    // A refused call must not leave a servant behind in the hand-out table.
    EXPECT_EQ(0u, table->size());

    // The refusals do not spoil the connection: the same proxy still gets a session whose id
    // exists.
    const IIceReceiverSessionPrx session = manager->getSession("2");
    EXPECT_EQ("2", session->getSessionId());
    EXPECT_EQ((Ice::StringSeq{"0", "2"}), manager->getAvailableSessionIds());
}

TEST_F(IceSessionAdaptersTest, HandedOutServantsLeaveWithTheConnectionThatAskedForThem)
{
    std::vector<Ice::Identity> handedOut;
    // Only the identities are kept. Even turns ask for session 2 and odd ones for session 0, so
    // each session is asked for 5000 times, and the 10000 entries below show that a repeated
    // request gets a servant of its own.
    for (int i = 0; i < 10000; ++i)
        handedOut.push_back(manager->getSession(i % 2 ? "0" : "2")->ice_getIdentity());
    ASSERT_EQ(10000u, table->size());
    EXPECT_NE(handedOut.front(), handedOut.back());

    // The servants go some time after the close, not within this call, so the test waits for both
    // the table and the adapter to let go of them.
    manager->ice_getConnection()->close(Ice::ConnectionCloseGracefully);
    // The servants leave the adapter in the order they came.
    ASSERT_TRUE(
        QxTest::waitUntil([&] { return table->size() == 0 && !adapter->find(handedOut.back()); }, 30s));
    // No further wait is needed here: the last identity handed out is already gone from the
    // adapter, and the earlier ones left before it.
    for (const Ice::Identity& identity : handedOut)
        ASSERT_FALSE(adapter->find(identity)) << identity.name;

    // The manager itself stays and serves a new connection.
    EXPECT_EQ("0", manager->getSession("0")->getSessionId());
    // The count is one for the new session alone; the manager's own servant is not in the hand-out
    // table.
    EXPECT_EQ(1u, table->size());
}

TEST_F(IceSessionAdaptersTest, ListenersAreCalledBackOverThePluginsConnection)
{
    const auto listener = std::make_shared<PluginListener>();
    // The plug-in's adapter has no endpoints: the events can only come back
    // over the connection the plug-in opened.
    manager->addListener(listen(manager, listener->forManager()));
    const IIceReceiverSessionPrx session = manager->getSession("0");
    session->addListener(listen(session, listener->forSession()));
    // Both registrations must have reached the scripted objects before events are fired, as
    // `listeners.get()` below relies on them.
    ASSERT_EQ(1, sessions->listeners.added());
    ASSERT_EQ(1, sessions->sessions["0"]->listeners.added());

    // The events start at the scripted objects, as the receiver would raise them, and take turns
    // between the manager's listener and the session's.
    sessions->listeners.get()->onSessionCreated("3");
    sessions->sessions["0"]->listeners.get()->onConnected();
    sessions->sessions["0"]->listeners.get()->onVirtualChannelCreated("c1", "t");
    sessions->sessions["0"]->listeners.get()->onVirtualChannelDestroyed("c1");
    sessions->sessions["0"]->listeners.get()->onDisconnected();
    sessions->listeners.get()->onSessionDestroyed("3");
    // Delivery runs on other threads, so the record is compared only once all six events have
    // arrived.
    ASSERT_TRUE(listener->waitForEvents(6));
    // Both listener roles write to one record, so this checks the order across the two objects as
    // well as within each.
    const std::vector<std::string> expected = {"created 3", "connected",    "channel c1 t",
                                               "gone c1",   "disconnected", "destroyed 3"};
    EXPECT_EQ(expected, listener->events.entries());
}

TEST_F(IceSessionAdaptersTest, SessionEventsToAGonePluginAreLoggedAndDropped)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    const auto listener = std::make_shared<PluginListener>();
    manager->addListener(listen(manager, listener->forManager()));
    const IIceReceiverSessionPrx session = manager->getSession("0");
    session->addListener(listen(session, listener->forSession()));
    manager->ice_getConnection()->close(Ice::ConnectionCloseGracefully);
    // An empty table shows that the server's side has dealt with the closed connection; events
    // fired earlier could still reach the plug-in.
    ASSERT_TRUE(QxTest::waitUntil([&] { return table->size() == 0; }, 30s));

    // The scripted objects still hold the listener adapters although the servants are gone. A
    // failed callback has to end inside the adapter, or it would reach the code that raised the
    // event.
    EXPECT_NO_THROW(sessions->listeners.get()->onSessionCreated("3"));
    EXPECT_NO_THROW(sessions->sessions["0"]->listeners.get()->onConnected());
    EXPECT_EQ(1, log.count("ERROR - IceReceiverSessionManagerListenerAdapter::onSessionCreated "));
    EXPECT_EQ(1, log.count("ERROR - IceReceiverSessionListenerAdapter::onConnected: "));
    EXPECT_TRUE(listener->events.entries().empty());
}

TEST_F(IceSessionAdaptersTest, AnUnusableListenerIdentityIsRefused)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    const IIceReceiverSessionPrx session = manager->getSession("0");
    // A default identity has an empty name, and no proxy can be made of that.
    EXPECT_THROW(manager->addListener(Ice::Identity()), IIcePluginException);
    EXPECT_THROW(session->addListener(Ice::Identity()), IIcePluginException);
    EXPECT_EQ(1, log.count("ERROR - IceToReceiverSessionManagerAdapter::addListener: "));
    EXPECT_EQ(1, log.count("ERROR - IceToReceiverSessionAdapter::addListener: Untyped exception."));
    // The refusal comes before the session manager is touched, so it holds no half-made listener.
    EXPECT_EQ(0, sessions->listeners.added());
}

TEST_F(IceSessionAdaptersTest, ChannelsAndWindowsAreHandedOutAsNewServants)
{
    const IIceReceiverSessionPrx session = manager->getSession("2");
    // The types cover nothing, an ordinary word and 65536 characters; each has to come back
    // unchanged.
    const std::string bigType(64 * 1024, 't');
    for (const std::string& type : {std::string(), std::string("clipboard"), bigType}) {
        SCOPED_TRACE(type.size());
        const KvrPlugin::IIceVirtualChannelPrx channel = session->createVirtualChannel(type);
        EXPECT_EQ(type, channel->getType());
        const std::string id = channel->getId();
        const KvrPlugin::IIceVirtualChannelPrx again = session->getVirtualChannel(id);
        // Looking a channel up makes a second servant for the same channel: the identities differ
        // while the channel id stays equal.
        EXPECT_NE(channel->ice_getIdentity(), again->ice_getIdentity());
        EXPECT_EQ(id, again->getId());
    }
    // Three channels, although six channel servants were handed out for them.
    EXPECT_EQ(3u, session->getVirtualChannelIds().size());
    // Another session's channel is not this session's.
    const IIceReceiverSessionPrx other = manager->getSession("0");
    EXPECT_THROW(other->getVirtualChannel(session->getVirtualChannelIds().front()), IIcePluginException);
    const KvrPlugin::IIceDisplayWindowPrx window = session->getDisplayWindow();
    // The call inside this line hands out the second window servant, which the total at the end
    // includes.
    EXPECT_NE(window->ice_getIdentity(), session->getDisplayWindow()->ice_getIdentity());
    EXPECT_TRUE(session->isConnected());
    // Two sessions, three channels twice, two windows.
    EXPECT_EQ(10u, table->size());
}

TEST_F(IceSessionAdaptersTest, CallsAfterTheSessionEndedFailWithoutHarm)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    const IIceReceiverSessionPrx session = manager->getSession("0");
    const auto listener = std::make_shared<PluginListener>();
    // The listener is registered with Ice while the session still lives, so the later
    // `addListener` is refused because of the ended session and not because of a bad identity.
    const Ice::Identity listenerIdentity = listen(session, listener->forSession());
    sessions->sessions["0"]->end();

    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* logged;
    };
    const Case cases[] = {
        {"createVirtualChannel", [&] { session->createVirtualChannel("t"); },
         "IceToReceiverSessionAdapter::createVirtualChannel: Untyped exception."},
        {"getVirtualChannel", [&] { session->getVirtualChannel("x"); },
         "IceToReceiverSessionAdapter::getVirtualChannel: Untyped exception."},
        {"getDisplayWindow", [&] { session->getDisplayWindow(); },
         "IceToReceiverSessionAdapter::getDisplayWindow: Untyped exception."},
        {"addListener", [&] { session->addListener(listenerIdentity); },
         "IceToReceiverSessionAdapter::addListener: Untyped exception."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.call(), IIcePluginException);
        EXPECT_EQ(1, log.count(c.logged));
    }
    // Not mapped: the run time answers with its unknown exception.
    EXPECT_THROW(session->isConnected(), Ice::UnknownException);
    // The session servant outlives its session: calls that need the session fail, while the id
    // below is still answered.
    EXPECT_THROW(session->getVirtualChannelIds(), Ice::UnknownException);
    EXPECT_EQ("0", session->getSessionId());
    // Only the session was handed out.
    EXPECT_EQ(1u, table->size());
}

} // namespace
} // namespace QxPluginAdapterTest
