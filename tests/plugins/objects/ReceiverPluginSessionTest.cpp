/*
 * Tests the session object handed to plug-ins: connection notices, virtual channels, failure
 * reporting and release during notification. A scripted session numbered 12 is registered with a
 * fake director, and the object under test finds it by that number. Events start at the scripted
 * session's signals, often on another thread, and end as texts in a recording listener; requests
 * go the other way through onPluginThread. Most failures are expected as a PluginException plus a
 * log line that names the operation, but isConnected lets the director's own exception through.
 * The last test drops objects while a second thread keeps raising signals.
 */
#include "PluginObjectDoubles.h"

#include "core/LogCapture.h"
#include "core/PluginException.h"
#include "plugins/ReceiverPluginSession.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"

#include <boost/make_shared.hpp>

#include <functional>
#include <thread>

namespace QxPluginTest {
namespace {

using Strings = std::vector<std::string>;

class ReceiverPluginSessionTest : public ::testing::Test
{
protected:
    ReceiverPluginSessionTest() { director.addSession(&session); }
    ~ReceiverPluginSessionTest() override
    {
        Utilities::CustomEventObject::setShutdownStarted(false);
        runDeferredDeletes();
    }

    // A plug-in session object with a recording listener.
    boost::shared_ptr<Receiver::ReceiverPluginSession> listened()
    {
        auto object = boost::make_shared<Receiver::ReceiverPluginSession>(&director, 12);
        // Registers whatever the listener member holds at this moment, so a test that wants a
        // fresh listener must replace the member before calling this.
        onPluginThread([&] { object->addListener(listener); });
        return object;
    }

    FakePluginDirector director;
    ChannelSession session{12};
    boost::shared_ptr<RecordingSessionListener> listener = boost::make_shared<RecordingSessionListener>();
    QxTest::LogCapture log;
};

TEST_F(ReceiverPluginSessionTest, SessionNoticesReachTheListenerAsAPluginSeesThem)
{
    using Emission = std::function<void(ChannelSession&)>;
    const Emission reconnect = [](ChannelSession& s) { s.m_onReconnect.emit(); };
    const Emission reconnected = [](ChannelSession& s) { s.m_onReconnected.emit(); };
    const Emission connected = [](ChannelSession& s) { s.m_onConnected.emit(); };
    const Emission disconnected = [](ChannelSession& s) {
        s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason());
    };
    const Emission channelGone = [](ChannelSession& s) {
        std::string id = "channel-12-7";
        // The signal carries a pointer to a local string, which is valid only until the emission
        // returns. A receiver that needs the id for longer has to copy it.
        s.m_onVirtualChannelDestroyed.emit(&id);
    };
    struct Case
    {
        const char* name;
        std::vector<Emission> script;
        Strings seen;
    };
    // A plug-in sees a lost connection as a disconnect at once, so the later final disconnect must
    // not be announced again: reconnect then disconnected gives one onDisconnected. A connect in
    // between ends that state, which is why the third script, with four signals, gives three
    // notices and its last disconnect is heard.
    const std::vector<Case> cases = {
        {"lost and restored", {reconnect, reconnected}, {"onDisconnected", "onConnected"}},
        {"lost and given up", {reconnect, disconnected}, {"onDisconnected"}},
        {"lost, given up, connected again and ended",
         {reconnect, disconnected, connected, disconnected},
         {"onDisconnected", "onConnected", "onDisconnected"}},
        {"ended without a reconnect", {disconnected}, {"onDisconnected"}},
        {"connected", {connected}, {"onConnected"}},
        {"a channel removed", {channelGone}, {"onVirtualChannelDestroyed(channel-12-7)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own listener and session object, so that a script ending in a lost
        // connection cannot affect the next one.
        listener = boost::make_shared<RecordingSessionListener>();
        auto object = listened();
        // As the status thread raises them.
        session.emitFromThread([&](DirectorTest::ScriptedSession&) {
            for (const Emission& emission : c.script)
                emission(session);
        });
        EXPECT_EQ(listener->calls.texts(), c.seen);
    }
}

TEST_F(ReceiverPluginSessionTest, OnlyTheSendersChannelsAreAnnounced)
{
    // Creating a channel needs a connected session; the failure test further down makes the same
    // call without this and gets an exception.
    session.connected = true;
    auto object = listened();
    auto own = onPluginThread([&] { return object->createVirtualChannel("plug-in type"); });
    ASSERT_TRUE(own);
    const std::string senders = session.openSenderChannel("sender type");

    // The plug-in's own channel was created while the listener was already registered, so a list
    // with only the sender's channel shows that the plug-in's own creation is not announced.
    EXPECT_EQ(listener->calls.texts(), Strings{"onVirtualChannelCreated(" + senders + ",sender type)"});
    EXPECT_EQ(own->getType(), "plug-in type");
    // Both kinds of channel are listed, here in the order in which they were opened.
    EXPECT_EQ(onPluginThread([&] { return object->getVirtualChannelIds(); }),
              (Strings{own->getId(), senders}));
    // The new object is the one the channel's device session talks to.
    EXPECT_EQ(session.deviceOf(own->getId())->attached(), own);
}

TEST_F(ReceiverPluginSessionTest, ASecondListenerReplacesTheFirst)
{
    auto object = listened();
    auto second = boost::make_shared<RecordingSessionListener>();
    onPluginThread([&] { object->addListener(second); });
    session.emitFromThread([](DirectorTest::ScriptedSession& s) { s.m_onConnected.emit(); });
    EXPECT_TRUE(listener->calls.texts().empty());
    EXPECT_EQ(second->calls.texts(), Strings{"onConnected"});
}

TEST_F(ReceiverPluginSessionTest, ASecondGetVirtualChannelTakesTheInboundMessages)
{
    const std::string id = session.openSenderChannel("type");
    Receiver::ReceiverPluginSession object(&director, 12);
    auto first = onPluginThread([&] { return object.getVirtualChannel(id); });
    auto second = onPluginThread([&] { return object.getVirtualChannel(id); });
    ASSERT_TRUE(first && second);
    // Two requests for one id give two objects. The channel delivers to the one obtained last,
    // even though the first still exists and has a listener of its own.
    EXPECT_NE(first, second);
    EXPECT_EQ(second->getType(), "type");
    auto firstListener = boost::make_shared<RecordingChannelListener>();
    auto secondListener = boost::make_shared<RecordingChannelListener>();
    onPluginThread([&] { first->addListener(firstListener); });
    onPluginThread([&] { second->addListener(secondListener); });

    // Sent only after both listeners are registered, so the first one's silence is not a matter of
    // timing.
    session.deviceOf(id)->doSendMsgAsync({'h', 'i'});
    EXPECT_TRUE(firstListener->messages().empty());
    EXPECT_EQ(secondListener->messages(), (std::vector<std::vector<char>>{{'h', 'i'}}));
}

TEST_F(ReceiverPluginSessionTest, ConnectionStateIsReadOnTheGuiThread)
{
    Receiver::ReceiverPluginSession object(&director, 12);
    EXPECT_EQ(object.getSessionId(), "12");
    EXPECT_FALSE(onPluginThread([&] { return object.isConnected(); }));
    // Changed after the object was made and already asked once, so the second answer shows that
    // the state is read anew and not remembered.
    session.connected = true;
    EXPECT_TRUE(onPluginThread([&] { return object.isConnected(); }));
}

TEST_F(ReceiverPluginSessionTest, FailuresAreLoggedWithTheOperationsPrefix)
{
    Receiver::ReceiverPluginSession object(&director, 12);
    // The session is registered but not connected, so it is the creation that fails here and not
    // the search for the session.
    EXPECT_THROW(onPluginThread([&] { return object.createVirtualChannel("type"); }),
                 KvrPlugin::PluginException);
    EXPECT_TRUE(QxTest::LogCapture::contains(
        "ERROR - ReceiverPluginSession::createVirtualChannel: Utilities::Exception"));
    EXPECT_THROW(onPluginThread([&] { return object.getVirtualChannel("no such channel"); }),
                 KvrPlugin::PluginException);
    EXPECT_TRUE(QxTest::LogCapture::contains(
        "ERROR - ReceiverPluginSession::getVirtualChannel: "
        "ReceiverSession::getVirtualChannelSession: Virtual channel not found."));
}

TEST_F(ReceiverPluginSessionTest, AnEndedSessionFailsCleanly)
{
    Receiver::ReceiverPluginSession object(&director, 12);
    // The object is made first and then loses its session. The scripted session itself still
    // exists; only the director's lookup by number fails from here on.
    director.removeSession(12);
    const std::string gone = "UIDirector::getSession: Session not found.";
    struct Case
    {
        const char* prefix;
        std::function<void()> call;
    };
    // The four calls share one cause, so their log lines differ only in the prefix that names the
    // operation.
    const std::vector<Case> cases = {
        {"ReceiverPluginSession::getVirtualChannelIds: ", [&] { object.getVirtualChannelIds(); }},
        {"ReceiverPluginSession::createVirtualChannel: ", [&] { object.createVirtualChannel("type"); }},
        {"ReceiverPluginSession::getVirtualChannel: ", [&] { object.getVirtualChannel("channel"); }},
        {"ReceiverPluginSession::addListener: ", [&] { object.addListener(listener); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_THROW(onPluginThread(c.call), KvrPlugin::PluginException);
        EXPECT_TRUE(QxTest::LogCapture::contains(std::string("ERROR - ") + c.prefix + gone));
    }
    // isConnected passes the director's failure on as it is.
    try {
        onPluginThread([&] { return object.isConnected(); });
        // Reached only if nothing was thrown. Either answer, true or false, would be wrong for a
        // session that the director no longer knows.
        ADD_FAILURE() << "isConnected answered for an ended session";
    } catch (const KvrPlugin::PluginException&) {
        ADD_FAILURE() << "isConnected turned the director's failure into a plug-in failure";
    } catch (const Utilities::Exception& e) {
        EXPECT_EQ(std::string(e.what()), gone);
    }
}

TEST_F(ReceiverPluginSessionTest, SessionObjectsGoWhileTheStatusThreadNotifies)
{
    session.connected = true;
    QxTest::Gate done;
    std::thread statusThread([&] {
        // Signals are raised without pause until the gate opens, so a release in the loop below
        // can fall before, during or after a notification.
        while (!done.isOpen()) {
            session.m_onReconnect.emit();
            session.m_onReconnected.emit();
        }
    });
    // Repeated because the overlap of release and notification depends on timing, and a single
    // round could easily miss it.
    for (int round = 0; round < 50; ++round) {
        auto object = boost::make_shared<Receiver::ReceiverPluginSession>(&director, 12);
        auto roundListener = boost::make_shared<RecordingSessionListener>();
        const bool notified = onPluginThread([&] {
            object->addListener(roundListener);
            // The status thread reaches the object, and goes on notifying it
            // while the last reference goes on the plug-in's thread.
            const bool notified = QxTest::waitUntil([&] { return !roundListener->calls.texts().empty(); },
                                                    std::chrono::seconds(30));
            // The lambda captures the pointer by reference, so this drops the test's own reference
            // on the plug-in's thread. The listener is held separately and can still be read
            // afterwards.
            object.reset();
            return notified;
        });
        // A fatal assertion would return from the test with statusThread still joinable, and
        // destroying such a std::thread ends the process. The failure is therefore recorded and
        // the loop left by break, which also avoids waiting up to 30 seconds in each of the
        // remaining rounds.
        EXPECT_TRUE(notified);
        if (!notified)
            break;
    }
    // Must come before the join, since the status thread leaves its loop only when the gate is
    // open.
    done.open();
    statusThread.join();
}

} // namespace
} // namespace QxPluginTest
