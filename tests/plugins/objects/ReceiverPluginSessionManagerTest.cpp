/*
 * Tests how the session manager lists sessions, looks them up by id and announces new ones to a
 * plug-in. Sessions are registered with a fake director, the manager is called through
 * onPluginThread, and results are checked together with the captured log. The two lookups fail
 * differently: getAvailableSessionIds gives an empty list, while getSession throws a
 * PluginException. Announcements are driven by emitting the director's sessionCreated signal, and
 * a separate test without the fixture destroys the manager before such an emission.
 */
#include "PluginObjectDoubles.h"

#include "core/LogCapture.h"
#include "core/PluginException.h"
#include "plugins/IReceiverSession.h"
#include "plugins/ReceiverPluginSessionManager.h"

#include <boost/make_shared.hpp>

namespace QxPluginTest {
namespace {

class ReceiverPluginSessionManagerTest : public ::testing::Test
{
protected:
    ~ReceiverPluginSessionManagerTest() override
    {
        // The flag is static and so outlives the test. Left set by the shutdown test, it would
        // make the manager calls of later tests in the same process fail.
        Utilities::CustomEventObject::setShutdownStarted(false);
        runDeferredDeletes();
    }

    void addSessions(const std::vector<int>& numbers)
    {
        for (int number : numbers) {
            // The director is given a raw pointer, so each session is allocated separately: its
            // address stays the same when the vector grows.
            sessions.push_back(std::make_unique<ChannelSession>(number));
            director.addSession(sessions.back().get());
        }
    }

    std::vector<std::string> ids()
    {
        return onPluginThread([this] { return manager.getAvailableSessionIds(); });
    }

    FakePluginDirector director;
    std::vector<std::unique_ptr<ChannelSession>> sessions;
    // Declared after the director it points to, and therefore destroyed before it.
    Receiver::ReceiverPluginSessionManager manager{&director};
    QxTest::LogCapture log;
};

TEST_F(ReceiverPluginSessionManagerTest, ListsTheDirectorsSessionsInAscendingNumber)
{
    EXPECT_TRUE(ids().empty());
    // Added out of order, so that a list in order of insertion would not pass.
    addSessions({3, 0, 2});
    EXPECT_EQ(ids(), (std::vector<std::string>{"0", "2", "3"}));
}

TEST_F(ReceiverPluginSessionManagerTest, GetsOnlySessionsNamedByTheirExactNumber)
{
    addSessions({0, 2, 3});
    struct Case
    {
        std::string id;
        bool found;
        std::string logged;
    };
    // The logged text shows how far an id got. "1" and "99" are well formed and reach the
    // director, which has no such session. The rest are refused earlier with the shorter text.
    // "+2", "2x" and "02" could all be read as 2, which exists, yet only the exact text "2" is
    // accepted. "2147483648" is one more than a 32-bit int can hold.
    const std::vector<Case> cases = {
        {"0", true, ""},
        {"2", true, ""},
        {"3", true, ""},
        {"1", false, "UIDirector::getSession: Session not found."},
        {"99", false, "UIDirector::getSession: Session not found."},
        {"abc", false, "Session not found."},
        {"", false, "Session not found."},
        {" 1", false, "Session not found."},
        {"+2", false, "Session not found."},
        {"2x", false, "Session not found."},
        {"-1", false, "Session not found."},
        {"02", false, "Session not found."},
        {"2147483648", false, "Session not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id \"" + c.id + "\"");
        // Several cases log the same text, so the count below holds only if earlier entries are
        // dropped first.
        QxTest::LogCapture::clear();
        boost::shared_ptr<KvrPlugin::IReceiverSession> session;
        bool refused = false;
        try {
            session = onPluginThread([&] { return manager.getSession(c.id); });
        } catch (const KvrPlugin::PluginException&) {
            refused = true;
        }
        EXPECT_EQ(refused, !c.found);
        if (c.found) {
            // A fatal check, since the next line dereferences the pointer.
            ASSERT_TRUE(session);
            EXPECT_EQ(session->getSessionId(), c.id);
        } else {
            EXPECT_EQ(
                QxTest::LogCapture::count("ERROR - ReceiverPluginSessionManager::getSession: " + c.logged),
                1u);
        }
    }
}

TEST_F(ReceiverPluginSessionManagerTest, EveryRequestMakesANewSessionObject)
{
    addSessions({0});
    auto first = onPluginThread([&] { return manager.getSession("0"); });
    auto second = onPluginThread([&] { return manager.getSession("0"); });
    ASSERT_TRUE(first && second);
    // Both objects are still held here, so different addresses cannot be a matter of reused
    // memory.
    EXPECT_NE(first.get(), second.get());
}

TEST_F(ReceiverPluginSessionManagerTest, FailingWorkOnTheGuiThreadIsLoggedWithThePrefix)
{
    addSessions({0});
    director.broken = "the session table is being rebuilt";
    // Session 0 is registered, so the empty list comes from the failure and not from a lack of
    // sessions.
    EXPECT_TRUE(ids().empty());
    EXPECT_THROW(onPluginThread([&] { return manager.getSession("0"); }), KvrPlugin::PluginException);
    EXPECT_TRUE(QxTest::LogCapture::contains(
        "ERROR - ReceiverPluginSessionManager::getAvailableSessionIds: the session table is being rebuilt"));
    EXPECT_TRUE(QxTest::LogCapture::contains(
        "ERROR - ReceiverPluginSessionManager::getSession: the session table is being rebuilt"));
}

TEST_F(ReceiverPluginSessionManagerTest, CallsFailOnceShutdownHasBegun)
{
    addSessions({0});
    // Set after the session is added, so that the flag alone explains why the calls below fail.
    Utilities::CustomEventObject::setShutdownStarted(true);
    EXPECT_TRUE(ids().empty());
    EXPECT_THROW(onPluginThread([&] { return manager.getSession("0"); }), KvrPlugin::PluginException);
}

TEST_F(ReceiverPluginSessionManagerTest, NewSessionsReachOnlyTheLastListenerOnce)
{
    auto first = boost::make_shared<RecordingManagerListener>();
    auto second = boost::make_shared<RecordingManagerListener>();
    // Emitted before there is a listener. Since the final list holds only session 5, an earlier
    // session is not announced later to a listener that joins.
    director.sessionCreated().emit(4);
    onPluginThread([&] { manager.addListener(first); });
    onPluginThread([&] { manager.addListener(second); });
    director.sessionCreated().emit(5);
    EXPECT_TRUE(first->calls.texts().empty());
    EXPECT_EQ(second->calls.texts(), (std::vector<std::string>{"onSessionCreated(5)"}));
}

TEST(ReceiverPluginSessionManagerLifetimeTest, AManagerGoneHearsNothing)
{
    FakePluginDirector director;
    auto listener = boost::make_shared<RecordingManagerListener>();
    {
        // The inner scope ends the manager while the director and the listener live on. The
        // listener could still record a call, so its empty list shows that the director's signal
        // no longer leads to it.
        Receiver::ReceiverPluginSessionManager manager(&director);
        manager.addListener(listener);
    }
    director.sessionCreated().emit(1);
    EXPECT_TRUE(listener->calls.texts().empty());
}

} // namespace
} // namespace QxPluginTest
