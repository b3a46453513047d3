/*
 * Follows a ReceiverSession through its life after the connect: connection status, reconnects,
 * image requests, the lens, virtual channels and the teardown. Most tests start from connected(),
 * drive the session through its public slots and calls, and check both the signals it emits and
 * what the scripted Sender received. Work happens on the session's and the Sender's threads as
 * well as the test's, so results that arrive later are polled for, and data that slots share with
 * the test is locked. Fixture settings such as the intervals are set before the session is made.
 */
#include "ConnectTestSupport.h"

#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "core/CSlot.h"
#include "core/CustomEventObject.h"
#include "core/Exception.h"
#include "session/VirtualChannelSession.h"

#include <KvrCore/ReceiverSessionIceIntf.h>
#include <climits>

namespace QxSessionTest {
namespace {

using QxTest::OperationScript;
using QxTest::ScriptedSender;

// Polls for up to 20 seconds without handling any Qt events, so work that needs the GUI thread
// makes no progress meanwhile. The condition runs on the test's thread and must do its own locking
// for data that other threads write.
template <class Condition> bool waitFor(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class SessionLifecycleTest : public ConnectFixture
{
protected:
    // Makes a new session at each call; the fixture keeps it, so the reference stays valid until
    // sessions is cleared. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    Receiver::ReceiverSession& connected()
    {
        Receiver::ReceiverSession& session = makeSession();
        connectAndSettle(session);
        EXPECT_TRUE(session.isConnected());
        return session;
    }
};

TEST_F(SessionLifecycleTest, StatusFollowsThePulsesOnTheSessionsClock)
{
    Receiver::ReceiverSession& session = connected();
    EXPECT_EQ(0, session.getConnectionStatus()); // no pulse yet: the Sender answers a ping
    session.markSyncPulse();
    // The check changes the session's state: 2500 ms after the pulse the first call still reports
    // 0, and the second, at the same clock time, reports 1. An extra call here would shift the
    // results.
    clock.advance(2500);
    EXPECT_EQ(0, session.getConnectionStatus()); // one late check is tolerated
    EXPECT_EQ(1, session.getConnectionStatus());
    session.setErrorTimeout(5000);
    // The last pulse is now 7500 ms old, beyond the error time-out of 5000, so the status goes
    // from warning to error. A single new pulse brings it back to 0.
    clock.advance(5000);
    EXPECT_EQ(2, session.getConnectionStatus());
    EXPECT_FALSE(session.isConnectionAlive());
    session.markSyncPulse();
    EXPECT_EQ(0, session.getConnectionStatus());
    EXPECT_TRUE(session.isConnectionAlive());
}

TEST_F(SessionLifecycleTest, SenderGoneIsAnErrorAndTheContextIsNotClosedOnIt)
{
    Receiver::ReceiverSession& session = connected();
    // No pulse has been marked, so the status rests on the ping, which a Sender that has shut down
    // cannot answer.
    sender->shutdown();
    EXPECT_EQ(2, session.getConnectionStatus());
    session.disconnect(Receiver::DisconnectConnectionError);
    EXPECT_TRUE(security->unreachableAtDeletion);
}

TEST_F(SessionLifecycleTest, WarningWithACookieAndARestartedSenderAsksForOneReconnect)
{
    // Frequent status checks bring the warning quickly, and also give a repeated warning or
    // reconnect request the chance to show up.
    statusInterval = 5ms;
    Receiver::ReceiverSession& session = makeSession();
    // The slots have no receiver object, so they run on whichever thread emits the signal; the
    // list needs the lock and the counter is atomic.
    std::mutex mutex;
    std::vector<std::string> cookies;
    std::atomic<int> warnings{0};
    QObject::connect(&session, &Receiver::IReceiverSession::signalReconnect,
                     [&](Receiver::IReceiverSession&, const std::string& cookie) {
                         std::lock_guard<std::mutex> lock(mutex);
                         cookies.push_back(cookie);
                     });
    QObject::connect(&session, &Receiver::IReceiverSession::signalConnectionWarning, [&] { ++warnings; });
    connectAndSettle(session);
    ASSERT_TRUE(session.isConnected());
    restartSender(session, "cookie-1");
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !cookies.empty();
    }));
    // The status is checked every few milliseconds, yet one outage may give one warning and one
    // cookie only.
    EXPECT_EQ(1, warnings);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(std::vector<std::string>{"cookie-1"}, cookies);
    }

    // The UI director answers with a reconnect.
    int reconnected = 0;
    QObject::connect(&session, &Receiver::IReceiverSession::signalReconnected, [&] { ++reconnected; });
    // Returns while the reconnect is still running. Events must be pumped, because the connecting
    // thread hands work to the GUI thread.
    session.reconnect("cookie-1");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session.isConnecting(); }, 30000));
    EXPECT_EQ(1, reconnected);
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(session.getReceiverSessionIce()->isConnected());
}

TEST_F(SessionLifecycleTest, ImageRequestsKeepThePrefetchDepthOutstanding)
{
    Receiver::ReceiverSession& session = connected();
    // With a depth of 4, the start sends four requests at once and then waits for updates to come
    // in.
    session.setMaxImageUpdateRequests(4);
    session.startImageUpdates();
    ASSERT_TRUE(waitFor([&] { return sender->display().imageRequests().size() == 4; }));
    std::vector<bool> requests = sender->display().imageRequests();
    EXPECT_EQ(1, std::count(requests.begin(), requests.end(), true)); // only the first asks for a full image

    // One finished update frees one place, and the completion lets the session fill it: the total
    // goes from 4 to 5, not to 8.
    session.decrementOutstandingImageRequests(); // endImageUpdate
    session.slotUpdateComplete();                // bufferEnd
    ASSERT_TRUE(waitFor([&] { return sender->display().imageRequests().size() == 5; }));

    // After a change of resolution the next request has to ask for a full image again, so two of
    // the six requests are full ones.
    session.slotResolutionModified(800, 600);
    session.decrementOutstandingImageRequests();
    session.slotUpdateComplete();
    ASSERT_TRUE(waitFor([&] { return sender->display().imageRequests().size() == 6; }));
    requests = sender->display().imageRequests();
    EXPECT_EQ(2, std::count(requests.begin(), requests.end(), true));
}

// The graph monitor draws a video stream's pipeline: with image updates it
// stays closed, and the session says so once in the log.
TEST_F(SessionLifecycleTest, ImageUpdatesWithTheGraphMonitorOnSayOnceWhyItStaysClosed)
{
    const std::string why = "INFO  - ReceiverSession::startImageUpdates: the graph monitor stays closed";
    Receiver::ReceiverSession& session = connected();
    // Captured from here on, so lines logged during the connect do not count.
    QxAppTest::LogCapture log(TRACE_INFO);
    Receiver::setBoolProperty("IsMuvraMonitorEnabled", false);
    session.startImageUpdates();
    session.stopImageUpdates();
    EXPECT_EQ(0, log.count(why));
    Receiver::setBoolProperty("IsMuvraMonitorEnabled", true);
    // Started twice with the monitor on, the session may log the reason only at the first start.
    session.startImageUpdates();
    session.stopImageUpdates();
    session.startImageUpdates();
    // The property is not part of the session, so it is switched off again for the tests that
    // follow.
    Receiver::setBoolProperty("IsMuvraMonitorEnabled", false);
    session.stopImageUpdates();
    EXPECT_EQ(1, log.count(why));
}

TEST_F(SessionLifecycleTest, PrefetchIsNegotiatedWithTheSender)
{
    // A Sender without this operation cannot be asked for prefetching, so one request stays
    // outstanding although the maximum is set to 4.
    sender->script(ScriptedSender::displayName, "isImagePrefetchEnabled", OperationScript().notExist());
    Receiver::ReceiverSession& session = connected();
    session.setMaxImageUpdateRequests(4);
    session.startImageUpdates();
    ASSERT_TRUE(waitFor([&] { return sender->display().imageRequests().size() == 1; }));
    session.decrementOutstandingImageRequests();
    // From one outstanding request, two decrements would give -1 without the lower bound, leaving
    // room for two new requests instead of one.
    session.decrementOutstandingImageRequests(); // never below 0
    session.slotUpdateComplete();
    ASSERT_TRUE(waitFor([&] { return sender->display().imageRequests().size() == 2; }));
}

// Half the Sender's time-out is held between 100 and 1000 ms: 30000 gives 15000 and is cut to
// 1000, 1000 gives 500, and 1 gives 0 and is raised to 100. A Sender without the operation gets
// 1000.
TEST_F(SessionLifecycleTest, SyncPulseIntervalIsHalfTheSendersTimeoutWithinBounds)
{
    struct Case
    {
        std::function<void(QxTest::ScriptedSender&)> script;
        int interval;
    };
    const Case cases[] = {
        {[](ScriptedSender& s) { s.script(ScriptedSender::mainName, "getSyncTimeout", OperationScript().answer(Ice::Int(30000))); }, 1000},
        {[](ScriptedSender& s) { s.script(ScriptedSender::mainName, "getSyncTimeout", OperationScript().answer(Ice::Int(1000))); }, 500},
        {[](ScriptedSender& s) { s.script(ScriptedSender::mainName, "getSyncTimeout", OperationScript().answer(Ice::Int(1))); }, 100},
        {[](ScriptedSender& s) { s.script(ScriptedSender::mainName, "getSyncTimeout", OperationScript().notExist()); }, 1000},
    };
    for (const Case& c : cases) {
        // The script must be in place before the connect, in which the session asks for the
        // time-out.
        c.script(*sender);
        Receiver::ReceiverSession& session = connected();
        EXPECT_EQ(c.interval, session.getSyncPulseInterval());
        if (c.interval == 100) // the pulses reach the Sender
            EXPECT_TRUE(sender->log().waitFor(ScriptedSender::mainName, "sync", 2, 60s));
        // Ends this round's session before the Sender's answer is changed for the next one.
        sessions.clear();
    }
}

TEST_F(SessionLifecycleTest, DisconnectTearsDownInOrderAndCanConnectAgain)
{
    Receiver::ReceiverSession& session = connected();
    const int number = session.getSessionNumber();
    // The slots run directly within disconnect(), so the list records the order in which the
    // teardown emits its signals.
    std::vector<std::string> steps;
    QObject::connect(&session, &Receiver::IReceiverSession::signalDisconnecting, [&] { steps.push_back("disconnecting"); });
    QObject::connect(&session, &Receiver::IReceiverSession::signalLensModified, [&] { steps.push_back("lens"); });
    QObject::connect(&session, &Receiver::IReceiverSession::signalDisconnected, [&] { steps.push_back("disconnected"); });
    // Returns 1 when there was a connection to end and 0 when there was none, as the second call
    // below shows.
    EXPECT_EQ(1, session.disconnect(Receiver::DisconnectLocal));
    EXPECT_EQ((std::vector<std::string>{"disconnecting", "lens", "disconnected"}), steps);
    // The Sender still runs at a local disconnect, so its security context can be closed there.
    // After a disconnect by the Sender or a connection error the context is told that the Sender
    // is unreachable.
    EXPECT_FALSE(security->unreachableAtDeletion);
    EXPECT_EQ(1, callbacks->prepared);
    EXPECT_FALSE(session.getReceiverSessionIce());
    EXPECT_EQ(nullptr, session.getProxyContainer());
    // The Sender logs the notice on a thread of its own, possibly after disconnect() has returned.
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::sessionName, "disconnectRemoteSession", 1, 60s));
    EXPECT_EQ(0, session.disconnect(Receiver::DisconnectLocal)); // not connected any more

    // The same object connects again and keeps its session number, since the number belongs to the
    // object and not to the connection.
    connectAndSettle(session);
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(number, session.getSessionNumber());
    session.disconnect(Receiver::DisconnectBySender);
    EXPECT_TRUE(security->unreachableAtDeletion);
}

TEST_F(SessionLifecycleTest, DisconnectDuringAReconnectEndsIt)
{
    pollInterval = 60s; // the reconnect thread would look for a new Sender for ten minutes
    Receiver::ReceiverSession& session = connected();
    int disconnected = 0;
    QObject::connect(&session, &Receiver::IReceiverSession::signalDisconnected, [&] { ++disconnected; });
    session.reconnect("cookie");
    ASSERT_TRUE(session.isConnecting());
    // The disconnect must interrupt the reconnect's 60 second poll, and connecting must be over by
    // the time it returns. The user sees a single disconnected signal for both.
    EXPECT_EQ(1, session.disconnect(Receiver::DisconnectLocal));
    EXPECT_FALSE(session.isConnecting());
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(1, disconnected);
}

TEST_F(SessionLifecycleTest, ProgressIsSilentWhileReconnectingButFailuresAreNot)
{
    // The long poll keeps the session reconnecting while the slots are called by hand below.
    pollInterval = 60s;
    Receiver::ReceiverSession& session = connected();
    std::vector<std::string> reported;
    using S = Receiver::IReceiverSession;
    QObject::connect(&session, &S::signalAuthenticating, [&] { reported.push_back("authenticating"); });
    QObject::connect(&session, &S::signalAuthorizing, [&] { reported.push_back("authorizing"); });
    QObject::connect(&session, &S::signalUnableToConnect, [&] { reported.push_back("unable"); });
    session.reconnect("cookie");
    ASSERT_TRUE(session.isConnecting());
    // These stand for the reports of a running authentication. During a reconnect they emit
    // nothing, while the failure after them still gets through.
    session.slotStatusAuthenticating();
    session.slotStatusAuthorizing();
    session.slotStatusAuthenticated();
    session.triggerSignalUnableToConnect();
    EXPECT_EQ(std::vector<std::string>{"unable"}, reported);
    // This ends the reconnect, so the same progress report is passed on again.
    session.disconnect(Receiver::DisconnectLocal);
    session.slotStatusAuthenticating();
    EXPECT_EQ((std::vector<std::string>{"unable", "authenticating"}), reported);
}

TEST_F(SessionLifecycleTest, WaitingThreadIsReleasedWhenShutdownBegins)
{
    Receiver::ReceiverSession& session = makeSession();
    // The provider is started by hand because connectAndSettle() would handle events, and this
    // test needs the connecting thread to stay blocked.
    session.getAuthenticationProvider()->start("127.0.0.1", sender->port());
    session.connect("127.0.0.1", sender->port());
    // The GUI thread handles no event: the connect thread waits for it.
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::codecName, "setCodec", 1, 20s));
    Utilities::CustomEventObject::setShutdownStarted(true);
    // Only the shutdown flag can release the thread here, since waitFor() handles no events.
    const bool released = waitFor([&] { return !session.isConnecting(); });
    // Reset before the ASSERT: the flag is static, and a failure that left it set would disturb
    // later tests.
    Utilities::CustomEventObject::setShutdownStarted(false);
    ASSERT_TRUE(released);
    // The condition never holds, so this simply handles events for 50 ms.
    QxTest::processEventsUntil([] { return false; }, 50); // the late delivery only frees the hand-over
    EXPECT_FALSE(session.isConnected());
}

TEST_F(SessionLifecycleTest, LensReportsOnlyChanges)
{
    const Sender::IIceLensRectSeq lens = {{10, 10, 100, 50}, {200, 5, 20, 20}};
    sender->script(ScriptedSender::lensName, "isLensEnabled", OperationScript().answer(true));
    sender->script(ScriptedSender::lensName, "getLensViewport", OperationScript().answer(lens));
    Receiver::ReceiverSession& session = connected();
    EXPECT_TRUE(session.isLensEnabled());
    EXPECT_EQ(lens, session.getLensRegions());
    // The bounds are the smallest rectangle around all regions: x runs from 10 to 220 and y from 5
    // to 60, which gives a width of 210 and a height of 55.
    const Sender::IIceLensRect bounds = session.getLensBounds();
    EXPECT_EQ((Sender::IIceLensRect{10, 5, 210, 55}), bounds);

    int modified = 0;
    QObject::connect(&session, &Receiver::IReceiverSession::signalLensModified, [&] { ++modified; });
    // The Sender already reported the lens as enabled with these regions, so neither call is a
    // change. Disabling it and emptying the list are one change each.
    session.enableLens();
    session.setLensRegions(lens);
    EXPECT_EQ(0, modified);
    session.disableLens();
    session.setLensRegions({});
    EXPECT_EQ(2, modified);
}

TEST_F(SessionLifecycleTest, LensBoundsAreClippedToTheRemoteDisplay)
{
    // The scripted Sender's desktop is 1024 x 768.
    struct Case
    {
        const char* name;
        Sender::IIceLensRectSeq lens;
        Sender::IIceLensRect bounds;
    };
    // Each rectangle is clipped to the desktop before the union is taken. At the right and bottom,
    // 1000 + 100 is cut to 1024 and 700 + 100 to 768, leaving 24 x 68. Rectangles that are empty,
    // negative in size or wholly outside add nothing, and all zeros means that none is left. The
    // INT_MAX rows need edges computed in more than 32 bits, as 100 + INT_MAX would overflow an
    // int.
    const std::vector<Case> cases = {
        {"inside", {{10, 10, 100, 50}, {200, 5, 20, 20}}, {10, 5, 210, 55}},
        {"partly right and below", {{1000, 700, 100, 100}}, {1000, 700, 24, 68}},
        {"partly above and left", {{-50, -20, 100, 40}, {900, 760, 10, 30}}, {0, 0, 910, 768}},
        {"one inside, one wholly outside", {{5, 6, 7, 8}, {2000, 2000, 10, 10}}, {5, 6, 7, 8}},
        {"wholly outside", {{1024, 0, 50, 50}, {-60, 800, 50, 50}}, {0, 0, 0, 0}},
        {"none", {}, {0, 0, 0, 0}},
        {"ends beyond 32 bits", {{100, 100, INT_MAX, INT_MAX}}, {100, 100, 924, 668}},
        {"starts far left, ends at 0", {{-INT_MAX, 5, INT_MAX, 10}}, {0, 0, 0, 0}},
        {"negative and empty sizes", {{500, 500, -10, 20}, {600, 600, 0, 5}, {40, 50, 1, 1}}, {40, 50, 1, 1}},
    };
    Receiver::ReceiverSession& session = connected();
    for (const Case& c : cases) {
        // Names the row in a failure message, as all rows share one check.
        SCOPED_TRACE(c.name);
        session.setLensRegions(c.lens);
        EXPECT_EQ(c.bounds, session.getLensBounds());
    }
}

TEST_F(SessionLifecycleTest, ALensListBeyondTheCapKeepsItsFirstRectanglesAndWarnsOnce)
{
    Receiver::ReceiverSession& session = connected();
    QxAppTest::LogCapture log(TRACE_WARN);
    const size_t cap = Receiver::ReceiverSession::kMaximumLensRegions;
    // The dropped rectangles would widen the bounds.
    Sender::IIceLensRectSeq lens(cap, Sender::IIceLensRect{10, 20, 30, 40});
    // The first rectangles up to the cap stay as they are; the ones added behind them lie
    // elsewhere, so a wrong cut shows in the bounds.
    lens.resize(60000, Sender::IIceLensRect{500, 500, 10, 10});
    session.setLensRegions(lens);
    EXPECT_EQ(Sender::IIceLensRectSeq(lens.begin(), lens.begin() + cap), session.getLensRegions());
    EXPECT_EQ((Sender::IIceLensRect{10, 20, 30, 40}), session.getLensBounds());
    EXPECT_EQ(1, log.count("lens rectangles"));

    // A list at the cap is kept whole, without a warning.
    lens.resize(cap);
    // The last rectangle within the cap must count: the right and lower edges move to 510, giving
    // 510 - 10 = 500 and 510 - 20 = 490.
    lens.back() = Sender::IIceLensRect{500, 500, 10, 10};
    session.setLensRegions(lens);
    EXPECT_EQ(lens, session.getLensRegions());
    EXPECT_EQ((Sender::IIceLensRect{10, 20, 500, 490}), session.getLensBounds());
    // Still the one warning from the longer list.
    EXPECT_EQ(1, log.count("lens rectangles"));
}

// Records channel signals for the test. The strings arrive as pointers and are copied at once,
// under a lock, because the Sender's calls are dispatched on another thread than the one that
// reads the lists.
struct ChannelListener
{
    std::mutex mutex;
    std::vector<std::string> created;
    std::vector<std::string> destroyed;
    void onCreated(std::string* id, std::string* type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        created.push_back(*id + "/" + *type);
    }
    void onDestroyed(std::string* id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        destroyed.push_back(*id);
    }
};

TEST_F(SessionLifecycleTest, ChannelsAreAnnouncedFoundAndEndedOncePerChannel)
{
    Receiver::ReceiverSession& session = connected();
    ChannelListener listener;
    KvrUtils::CSlot<ChannelListener, std::string*, std::string*> created(&listener, &ChannelListener::onCreated);
    KvrUtils::CSlot<ChannelListener, std::string*> destroyed(&listener, &ChannelListener::onDestroyed);
    session.m_onVirtualChannelCreated.connect(&created);
    session.m_onVirtualChannelDestroyed.connect(&destroyed);

    // The Sender can create channels only after it has received the session's proxy.
    ASSERT_TRUE(waitFor([&] { return sender->session().peer(); }));
    // Over a twoway proxy each call returns after the receiver has handled it, so the first and
    // second channels exist, in that order, before the third is made.
    auto receiver = KvrCore::ReceiverSessionIceIntfPrx::uncheckedCast(sender->session().peer()->ice_twoway());
    receiver->createVirtualChannel(sender->proxyString(ScriptedSender::channelName), "first");
    receiver->createVirtualChannel(sender->proxyString(ScriptedSender::channelName), "second");
    // A channel made at this end is returned directly and not announced as created, yet its end is
    // announced like the others.
    Receiver::VirtualChannelSession* own = session.createVirtualChannelSession("third");
    ASSERT_NE(nullptr, own);

    const std::vector<Receiver::VirtualChannelSession*> channels = session.getVirtualChannelSessions();
    ASSERT_EQ(3u, channels.size());
    std::vector<std::string> ids;
    for (auto* channel : channels)
        ids.push_back(channel->getSessionId());
    EXPECT_EQ(channels[1], session.getVirtualChannelSession(ids[1]));
    try {
        session.getVirtualChannelSession("unknown");
        FAIL() << "no exception";
    } catch (const Utilities::Exception& e) {
        EXPECT_STREQ("ReceiverSession::getVirtualChannelSession: Virtual channel not found.", e.what());
    }
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        EXPECT_EQ((std::vector<std::string>{ids[0] + "/first", ids[1] + "/second"}), listener.created);
    }

    // A channel a plug-in call still uses outlives the session's end of it.
    const std::shared_ptr<Receiver::VirtualChannelSession> held = session.shareVirtualChannelSession(ids[2]);
    ASSERT_EQ(own, held.get());
    // The shared list is a temporary and lets go of its references at the end of this statement,
    // so it does not add to the use count checked below.
    EXPECT_EQ(3u, session.shareVirtualChannelSessions().size());

    session.disconnect(Receiver::DisconnectLocal);
    std::lock_guard<std::mutex> lock(listener.mutex);
    // Each channel ends exactly once, in the order of creation.
    EXPECT_EQ(ids, listener.destroyed);
    EXPECT_TRUE(session.getVirtualChannelSessions().empty());
    // The session has given up its share, so the test is the last owner and can still read the
    // channel's type and id.
    EXPECT_EQ(1, held.use_count());
    EXPECT_EQ("third", held->getType());
    EXPECT_EQ(ids[2], held->getSessionId());
}

TEST_F(SessionLifecycleTest, SessionNumbersCountUp)
{
    Receiver::ReceiverSession& first = makeSession();
    Receiver::ReceiverSession& second = makeSession();
    // Numbers are given out when a session is made, so two made in a row differ by one without any
    // connect.
    EXPECT_EQ(first.getSessionNumber() + 1, second.getSessionNumber());
    // A session without a connection answers with null instead of throwing.
    EXPECT_EQ(nullptr, first.createVirtualChannelSession("x")); // not connected
    first.destroyThreads();
}

} // namespace
} // namespace QxSessionTest
