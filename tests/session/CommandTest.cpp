/*
 * Checks the commands that connect, disconnect and reconnect a session, then the activation and
 * counting rules of ActiveObj. The session tests take a session from the fixture, let
 * CommandFactory build a command for it and, except for the reconnect, dispatch it. They judge the
 * effect by signals, session state, the calls a recording media control noted, or the captured
 * log. A connect finishes only while Qt events are processed, so its test has to pump them before
 * it checks anything.
 */
#include "ConnectTestSupport.h"

#include "app/LogCapture.h"
#include "core/ActiveObj.h"
#include "core/ZindraRegistry.h"
#include "session/CommandFactory.h"
#include "session/ConnectCommand.h"
#include "session/IMediaControl.h"

#include <QCoreApplication>

#include <stdexcept>

namespace QxSessionTest {
namespace {

TEST(ConnectCommandTest, EndpointGivesHostAndPort)
{
    struct Case
    {
        std::string endpoint;
        std::string host;
        int port;
    };
    // Empty pieces between colons are skipped; the first piece left is the host, the second the
    // port, and later ones are ignored. So "::pc1::7" gives pc1 and 7, while ":5000" makes "5000"
    // the host. A port that is missing, not a number, too large to convert, or outside 1 to 65535
    // (0 and 70000 here) becomes 42966.
    for (const Case& c : std::vector<Case>{{"pc1", "pc1", 42966},
                                           {"pc1:5000", "pc1", 5000},
                                           {":5000", "5000", 42966},
                                           {"pc1:1:2", "pc1", 1},
                                           {"", "", 42966},
                                           {"pc1:abc", "pc1", 42966},
                                           {"pc1:99999999999999999999", "pc1", 42966},
                                           {"pc1:70000", "pc1", 42966},
                                           {"pc1:0", "pc1", 42966},
                                           {"::pc1::7", "pc1", 7}}) {
        // No session is needed, since the command is only parsed and read here, not dispatched.
        Receiver::ConnectCommand command(nullptr);
        command.setEndpoint(c.endpoint);
        EXPECT_EQ(command.getHost(), c.host) << c.endpoint;
        EXPECT_EQ(command.getPort(), c.port) << c.endpoint;
    }
}

class CommandTest : public ConnectFixture
{
protected:
    // The teardown test removes its control after each row; this also covers a row that an ASSERT
    // ends early.
    void TearDown() override { Zindra::ZindraRegistry::instance()->remove("MediaControl"); }
};

TEST_F(CommandTest, ConnectCommandConnectsTheSession)
{
    Receiver::ReceiverSession& session = makeSession();
    int connected = 0;
    QObject::connect(&session, &Receiver::IReceiverSession::signalConnected, [&](Receiver::IReceiverSession&) { ++connected; });
    Receiver::CommandFactory factory(&session);
    factory.createConnectCommand("127.0.0.1:" + std::to_string(sender->port()))->dispatch();
    // The wait ends whether the attempt succeeded or failed; the checks below tell which.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session.isConnecting(); }, 30000));
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(session.isConnected());
    // One connect has to create one authentication runner and run it once.
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0]->runs.load(), 1);
}

TEST_F(CommandTest, DisconnectReasonsChooseTheStreamTeardown)
{
    struct Case
    {
        Receiver::EmbeddedDisconnectReason reason;
        int connectionType; // 1: media streams
        std::string teardown;
    };
    // Only a local disconnect with media streams uses the teardown that talks to the Sender.
    // Connection type 0 expects no teardown from the command, whatever the session does itself.
    for (const Case& c : std::vector<Case>{{Receiver::DisconnectLocal, 1, "destroyAllStreams"},
                                           {Receiver::DisconnectBySender, 1, "destroyAllStreamsWithoutCommunication"},
                                           {Receiver::DisconnectConnectionError, 1,
                                            "destroyAllStreamsWithoutCommunication"},
                                           {Receiver::DisconnectLocal, 0, ""}}) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        // Set up before the session connects, so that the clearing done during the connect is
        // recorded too.
        auto control = Receiver::IMediaControl::create(new RecordingMediaControl);
        media->connectionType = c.connectionType;
        Receiver::ReceiverSession& session = makeSession();
        connectAndSettle(session);
        ASSERT_TRUE(session.isConnected());
        QxAppTest::LogCapture log;
        Receiver::CommandFactory(&session).createDisconnectCommand(c.reason)->dispatch();
        // No events are processed since the dispatch, so the disconnect has to be complete when
        // dispatch returns.
        EXPECT_FALSE(session.isConnected());
        EXPECT_TRUE(log.contains("CommandFactory::createDisconnectCommand - reason=" + std::to_string(c.reason)));
        // The session clears its own streams without a word to the Sender
        // before it sets a connection's streams up and when it disconnects;
        // the command's teardown comes first.
        const std::string id = " " + std::to_string(session.getSessionNumber());
        // For a session numbered 3, a local disconnect with type 1 expects
        // "destroyAllStreamsWithoutCommunication 3", "destroyAllStreams 3", then the first again;
        // with type 0 the middle call is absent.
        std::vector<std::string> expected{"destroyAllStreamsWithoutCommunication" + id};
        if (!c.teardown.empty())
            expected.push_back(c.teardown + id);
        expected.push_back("destroyAllStreamsWithoutCommunication" + id);
        EXPECT_EQ(static_cast<RecordingMediaControl&>(*control).calls(), expected);
        Zindra::ZindraRegistry::instance()->remove("MediaControl");
    }
}

TEST_F(CommandTest, DisconnectOfAnUnconnectedSessionDoesNothing)
{
    Receiver::ReceiverSession& session = makeSession();
    int disconnected = 0;
    QObject::connect(&session, &Receiver::IReceiverSession::signalDisconnected,
                     [&](Receiver::IReceiverSession&) { ++disconnected; });
    Receiver::CommandFactory(&session).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
    // Gives a queued signal the chance to arrive, so that a count of 0 means none was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnected, 0);
}

TEST_F(CommandTest, ReconnectCookieIsNeverLogged)
{
    Receiver::ReceiverSession& session = makeSession();
    QxAppTest::LogCapture log;
    auto command = Receiver::CommandFactory(&session).createReconnectCommand("secret-cookie-text");
    ASSERT_TRUE(command);
    // Shows that the line about the cookie was captured; without this, an empty log would pass the
    // next check.
    EXPECT_TRUE(log.contains("CommandFactory::createConnectCommand - cookie="));
    EXPECT_FALSE(log.contains("secret-cookie-text"));
}

class CountingActive : public Utilities::ActiveObj
{
public:
    int activations = 0;
    int deactivations = 0;
    int processed = 0;
    bool failActivation = false;

protected:
    void onActivate() override
    {
        // Throws before counting, so activations holds successful runs only.
        if (failActivation)
            throw std::runtime_error("refused");
        ++activations;
    }
    void onDeactivate() override { ++deactivations; }
    void onProcess() override { ++processed; }
};

TEST(ActiveObjTest, HooksRunOncePerStateChange)
{
    CountingActive object;
    // process runs its hook on an object that was never activated, whereas deactivate on an
    // inactive object runs none.
    object.process();
    EXPECT_EQ(object.processed, 1);
    object.deactivate();
    EXPECT_EQ(object.deactivations, 0);
    object.failActivation = true;
    EXPECT_THROW(object.activate(), std::runtime_error);
    // A hook that throws leaves the object inactive, which is why the next activate runs the hook
    // again.
    EXPECT_FALSE(object.isActive());
    object.failActivation = false;
    object.activate();
    object.activate();
    EXPECT_EQ(object.activations, 1);
    EXPECT_TRUE(object.isActive());
    object.deactivate();
    object.deactivate();
    EXPECT_EQ(object.deactivations, 1);
    EXPECT_FALSE(object.isActive());
}

TEST(ActiveObjTest, ReferenceCountReturnsThePreviousValueAndDeletesNothing)
{
    CountingActive object;
    Utilities::IIntrusiveRefCount& count = object;
    // Both calls return the count from before the change: it goes 0, 1, 2 and back to 0. The
    // object lives on the stack, so reaching 0 must not delete it.
    EXPECT_EQ(count.addRef(), 0);
    EXPECT_EQ(count.addRef(), 1);
    EXPECT_EQ(count.release(), 2);
    EXPECT_EQ(count.release(), 1);
    EXPECT_EQ(count.getRefCount(), 0);
}

} // namespace
} // namespace QxSessionTest
