/*
 * Drives real ReceiverSession objects through their connect sequence against the scripted Sender,
 * then checks which calls arrived, which signals fired and what was left behind. A test first
 * scripts the Sender's answers or sets fixture fields, then makes a session and attaches
 * listeners, and last starts the connect and processes events until the session stops connecting.
 * Scripts that shape the sequence must be in place before that last step, because the sequence
 * runs during it. Call orders are read from the Sender's own log, so they show what arrived there.
 * Tests that loop over cases drop their sessions before the next round.
 */
#include "ConnectTestSupport.h"

#include "app/LogCapture.h"
#include "core/CSlot.h"

namespace QxSessionTest {
namespace {

using QxTest::OperationScript;
using QxTest::ScriptedSender;

// The two-way calls of the connect sequence on the Sender's main, display,
// codec and lens objects, in arrival order.
std::vector<std::string> twowayCalls(QxTest::ScriptedSender& sender)
{
    std::vector<std::string> calls;
    for (const auto& call : sender.log().calls()) {
        // Calls on other objects are skipped, so the exact comparisons below do not depend on
        // them.
        if (call.object != ScriptedSender::mainName && call.object != ScriptedSender::displayName &&
            call.object != ScriptedSender::codecName && call.object != ScriptedSender::lensName)
            continue;
        // How often and when these arrive is not part of the order under test; left in, they could
        // break an exact comparison.
        if (call.operation == "sync" || call.operation == "setSyncTimeout" || call.operation == "requestImageUpdate" ||
            call.operation == "ice_ping")
            continue;
        // Gives entries such as "Codec.setCodec", the form in which the expected lists are
        // written.
        calls.push_back(call.object + "." + call.operation);
    }
    return calls;
}

class ConnectSequenceTest : public ConnectFixture
{
};

// One row of the table: how the Sender is scripted and what the connect must then lead to.
struct Variant
{
    const char* name;
    // Runs on a fresh Sender before the session is made; an empty function leaves the default
    // answers.
    std::function<void(QxTest::ScriptedSender&)> script;
    // Also fixes the expected signals: true means one signalConnected and no mismatch, false the
    // reverse.
    bool connects;
    bool udp;
    // Compared whole and in order with twowayCalls, so an extra, missing or swapped call fails the
    // row.
    std::vector<std::string> calls;
};

TEST_F(ConnectSequenceTest, SenderVariantsGiveTheCallOrderAndTheEvent)
{
    // The order when the lens answers. An operation scripted as not existing still stands in the
    // list, since the attempt itself reaches the Sender and is logged.
    const std::vector<std::string> full = {
        "Main.getTransportCapabilities", "Display.getDisplayProperties", "Lens.isLensEnabled",
        "Lens.getLensViewport",          "Main.getSenderDeviceFactory",  "Codec.getSupportedCodecs",
        "Codec.setCodec",                "Main.getSyncTimeout",          "Main.connectionComplete"};
    const std::vector<Variant> variants = {
        {"tcp", [](ScriptedSender&) {}, true, false, full},
        {"udp and tcp",
         [](ScriptedSender& s) {
             s.script(ScriptedSender::mainName, "getTransportCapabilities",
                      OperationScript().answer("transportype:keloudp;transporttype:tcp"));
         },
         true, true, full},
        {"no capabilities operation",
         [](ScriptedSender& s) {
             // A missing operation must be told apart from an empty answer: this row still
             // connects, without UDP, while "empty capabilities" below ends after the first call.
             s.script(ScriptedSender::mainName, "getTransportCapabilities", OperationScript().notExist());
         },
         true, false, full},
        {"no codecs operation",
         [](ScriptedSender& s) {
             // Without a codec list the session must still go on to Codec.setCodec, as the full
             // list demands.
             s.script(ScriptedSender::codecName, "getSupportedCodecs", OperationScript().notExist());
         },
         true, false, full},
        {"no connectionComplete",
         [](ScriptedSender& s) {
             // The last call of the sequence may fail this way without undoing the connect.
             s.script(ScriptedSender::mainName, "connectionComplete", OperationScript().notExist());
         },
         true, false, full},
        {"no lens",
         [](ScriptedSender& s) { s.script(ScriptedSender::lensName, "isLensEnabled", OperationScript().notExist()); },
         true, false,
         {"Main.getTransportCapabilities", "Display.getDisplayProperties", "Lens.isLensEnabled",
          "Main.getSenderDeviceFactory", "Codec.getSupportedCodecs", "Codec.setCodec", "Main.getSyncTimeout",
          "Main.connectionComplete"}},
        {"empty capabilities",
         [](ScriptedSender& s) {
             // The operation exists but names no transport, which counts as a mismatch; nothing
             // after the first call may be sent.
             s.script(ScriptedSender::mainName, "getTransportCapabilities", OperationScript().answer(""));
         },
         false, false, {"Main.getTransportCapabilities"}},
        {"neither transport",
         [](ScriptedSender& s) {
             s.script(ScriptedSender::mainName, "getTransportCapabilities", OperationScript().answer("transporttype:sctp"));
         },
         false, false, {"Main.getTransportCapabilities"}},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        // A new Sender starts with an empty log and without the scripts of the row before. It must
        // be replaced before connecting, because the hand-over builds its proxies from the current
        // one.
        sender = std::make_unique<QxTest::ScriptedSender>();
        variant.script(*sender);
        Receiver::ReceiverSession& session = makeSession();
        int connectedSignals = 0, mismatches = 0;
        QObject::connect(&session, &Receiver::IReceiverSession::signalConnected, [&] { ++connectedSignals; });
        QObject::connect(&session, &Receiver::IReceiverSession::signalTransportProtocolMismatch,
                         [&] { ++mismatches; });
        // The security record is shared by all rows, so only the difference from this value says
        // something about the present session.
        const int deletedBefore = security->deleted;
        connectAndSettle(session);

        EXPECT_EQ(variant.connects, session.isConnected());
        EXPECT_EQ(variant.connects ? 1 : 0, connectedSignals);
        EXPECT_EQ(variant.connects ? 0 : 1, mismatches);
        EXPECT_EQ(variant.udp, session.isUdpTransport());
        EXPECT_EQ(variant.calls, twowayCalls(*sender));
        if (variant.connects) {
            EXPECT_FALSE(session.isConnectionPending());
            EXPECT_EQ(1024, session.getRemoteWidth());
            EXPECT_TRUE(session.getReceiverSessionIce()->isConnected());
            session.disconnect(Receiver::DisconnectLocal);
        } else {
            // The session still exists here, so the extra deletion shows that the failed connect
            // itself dropped the security context it owned.
            EXPECT_EQ(deletedBefore + 1, security->deleted); // cleaned up
            EXPECT_EQ(nullptr, session.getProxyContainer());
        }
        // Sessions go first, while the Sender their proxies point to is still running.
        sessions.clear();
        sender->shutdown();
    }
}

// When no transport matches, the Sender's own text ends up in the error log. The test sends line
// breaks and a very long tail and checks that the captured entries stay single, bounded lines.
TEST_F(ConnectSequenceTest, ASendersCapabilityStringCannotForgeALogLine)
{
    sender = std::make_unique<QxTest::ScriptedSender>();
    // The transport part makes the connect fail; what follows the first line break imitates a log
    // entry, and the 100000 filler characters test the length limit.
    const std::string forged =
        "transporttype:sctp\nERROR - ReceiverSession::connect - forged by the Sender\r\n" +
        std::string(100000, 'x');
    sender->script(ScriptedSender::mainName, "getTransportCapabilities", OperationScript().answer(forged));
    Receiver::ReceiverSession& session = makeSession();
    QxAppTest::LogCapture log(TRACE_ERROR);
    connectAndSettle(session);
    EXPECT_FALSE(session.isConnected());
    ASSERT_EQ(1, log.count("no common transport with the sender"));
    for (const std::string& entry : log.lines()) {
        // Each entry is one line of the log file: a newline only at its end.
        const size_t newline = entry.find('\n');
        EXPECT_TRUE(newline == std::string::npos || newline + 1 == entry.size()) << entry.substr(0, 200);
        EXPECT_EQ(std::string::npos, entry.find('\r'));
        // Far below the 100000 characters sent, so the text must have been cut.
        EXPECT_LT(entry.size(), 2000u);
        if (entry.find("no common transport") != std::string::npos) {
            // The doubled backslash looks for a backslash followed by the letter n: the break has
            // to be written out, not dropped.
            EXPECT_NE(std::string::npos, entry.find("sctp\\nERROR - ReceiverSession::connect - forged"));
        }
    }
    sessions.clear();
    sender->shutdown();
}

// A second connect on a connected session must neither announce connecting nor authenticate again.
TEST_F(ConnectSequenceTest, ConnectWhileConnectedOrConnectingDoesNothing)
{
    Receiver::ReceiverSession& session = makeSession();
    struct Counter
    {
        std::atomic<int> hits{0};
        void hit() { ++hits; }
    } connecting;
    KvrUtils::CSlot<Counter> onConnecting(&connecting, &Counter::hit);
    connectAndSettle(session);
    ASSERT_TRUE(session.isConnected());
    // Attached after the first connect has settled, so that hits can come from the second call
    // alone.
    session.m_onConnecting.connect(&onConnecting);
    session.connect("127.0.0.1", sender->port());
    EXPECT_FALSE(session.isConnecting());
    EXPECT_EQ(0, connecting.hits);
    // The fixture's one runner counts its authenticate calls; the 1 stems from the first connect.
    EXPECT_EQ(1, runners.front()->runs);
}

// One authentication result and the event it must cause.
struct ResultCase
{
    int code;
    // Carried along with the code; -42 in the row for code 9 is read back through
    // getNotAuthorizedReason.
    int reason;
    const char* signal;
    // Whether the security context must be gone when the connect has ended; code 9 is the one row
    // that keeps it.
    bool cleanedUp;
};

TEST_F(ConnectSequenceTest, AuthenticationResultCodesGiveTheirEvents)
{
    const ResultCase cases[] = {
        {1, 0, "unable", true},          {5, 0, "console", true},      {7, 0, "cancelled", true},
        {8, 0, "notAuthenticated", true}, {9, -42, "notAuthorized", false}, {10, 0, "dns", true},
        {11, 0, "timeout", true},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.code);
        // The runner reads this field when it authenticates, so it has to be set before
        // connectAndSettle.
        authenticationResult = Receiver::AuthenticationResult{c.code, c.reason};
        Receiver::ReceiverSession& session = makeSession();
        // Listeners connected without a context object run on the thread that emits the signal, so
        // the list needs a lock.
        std::mutex mutex;
        std::vector<std::string> reported;
        auto note = [&](const char* name) {
            std::lock_guard<std::mutex> lock(mutex);
            reported.push_back(name);
        };
        using S = Receiver::IReceiverSession;
        QObject::connect(&session, &S::signalUnableToConnect, [&] { note("unable"); });
        QObject::connect(&session, &S::signalVantorConsoleEnabledException, [&] { note("console"); });
        QObject::connect(&session, &S::signalAuthenticationCancelled, [&] { note("cancelled"); });
        QObject::connect(&session, &S::signalNotAuthenticatedException, [&] { note("notAuthenticated"); });
        QObject::connect(&session, &S::signalNotAuthorizedException, [&] { note("notAuthorized"); });
        QObject::connect(&session, &S::signalDnsLookupFailed, [&] { note("dns"); });
        QObject::connect(&session, &S::signalConnectTimeout, [&] { note("timeout"); });
        // The runner hands the session its objects even on failure here, so
        // that the clean-up can be seen.
        session.setAuthenticated(std::make_unique<TestSecurityContext>(security), "sender-1", callbacks,
                                 std::make_unique<TestProxyContainer>(*sender, communicator, "x", &keloSwitches));
        const int deletedBefore = security->deleted;
        connectAndSettle(session);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Comparing with a list of one checks both that the right signal came once and that
            // none of the other six did.
            EXPECT_EQ(std::vector<std::string>{c.signal}, reported);
        }
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(c.cleanedUp ? deletedBefore + 1 : deletedBefore, security->deleted);
        if (c.code == 9) {
            EXPECT_EQ(-42, session.getNotAuthorizedReason());
        }
        // The Sender is kept over all rows, so an empty result also means that no earlier row sent
        // a call of the sequence.
        EXPECT_TRUE(twowayCalls(*sender).empty());
        sessions.clear();
    }
}

// The failed call makes the session ask for the Sender's id. The fixture keeps answering
// "sender-1", the id given at the hand-over, so no restarted Sender shows up and the session gives
// up after the tenth probe.
TEST_F(ConnectSequenceTest, IceFailureWithTheSameSenderTimesOutAfterTenProbes)
{
    sender->script(ScriptedSender::displayName, "getDisplayProperties", OperationScript().notExist());
    Receiver::ReceiverSession& session = makeSession();
    int timeouts = 0;
    QObject::connect(&session, &Receiver::IReceiverSession::signalConnectTimeout, [&] { ++timeouts; });
    connectAndSettle(session);
    EXPECT_EQ(1, timeouts);
    EXPECT_EQ(10, idProbes);
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(1, security->deleted);
}

TEST_F(ConnectSequenceTest, IceFailureWithANewSenderRetriesOnce)
{
    sender->script(ScriptedSender::displayName, "getDisplayProperties", OperationScript().notExist());
    // The fixture calls this with idMutex held and reads senderId afterwards, so the first probe
    // already answers "sender-2". Locking idMutex in here would deadlock.
    onProbe = [this](int) {
        senderId = "sender-2";
        // With the script removed the retry gets a normal answer and can complete.
        sender->scripts().remove(ScriptedSender::displayName, "getDisplayProperties");
    };
    Receiver::ReceiverSession& session = makeSession();
    connectAndSettle(session);
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(1, runners.front()->runs); // the retry reuses the first result
    // One call from the failed attempt and one from the retry.
    EXPECT_EQ(2u, sender->log().count(ScriptedSender::displayName, "getDisplayProperties"));
    session.disconnect(Receiver::DisconnectLocal);
}

TEST_F(ConnectSequenceTest, SecondIceFailureEndsInAnOrderlyTimeout)
{
    sender->script(ScriptedSender::displayName, "getDisplayProperties", OperationScript().notExist());
    // The id changes but the script stays, so the retry is started and fails in the same way.
    onProbe = [this](int) { senderId = "sender-2"; };
    Receiver::ReceiverSession& session = makeSession();
    int timeouts = 0;
    QObject::connect(&session, &Receiver::IReceiverSession::signalConnectTimeout, [&] { ++timeouts; });
    connectAndSettle(session);
    EXPECT_EQ(1, timeouts);
    EXPECT_FALSE(session.isConnected());
    EXPECT_FALSE(session.isConnecting());
    // Two attempts and no third: a changed id earns a single retry.
    EXPECT_EQ(2u, sender->log().count(ScriptedSender::displayName, "getDisplayProperties"));
}

TEST_F(ConnectSequenceTest, TwoSessionsConnectOneAfterTheOther)
{
    // The delay stretches each sequence, so that overlapping ones would show in the log.
    sender->script(ScriptedSender::displayName, "getDisplayProperties", OperationScript().delay(50ms));
    Receiver::ReceiverSession& first = makeSession();
    Receiver::ReceiverSession& second = makeSession();
    // connectAndSettle would wait for the first session to finish, so its steps are spelled out
    // here to have both connects under way together.
    first.getAuthenticationProvider()->start("127.0.0.1", sender->port());
    second.getAuthenticationProvider()->start("127.0.0.1", sender->port());
    first.connect("127.0.0.1", sender->port());
    second.connect("127.0.0.1", sender->port());
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return !first.isConnecting() && !second.isConnecting(); }, 30000));
    ASSERT_TRUE(first.isConnected());
    ASSERT_TRUE(second.isConnected());
    // Each session's sequence runs on a connection of its own; the sequences
    // do not interleave at the Sender.
    std::vector<std::string> order;
    for (const auto& call : sender->log().calls())
        if (call.object == ScriptedSender::mainName && call.operation == "getTransportCapabilities")
            order.push_back(call.connection);
    ASSERT_EQ(2u, order.size());
    std::string lastConnection;
    int switches = 0;
    for (const auto& call : sender->log().calls()) {
        // Keeps the display calls and two main calls, from the start and the later part of a
        // sequence.
        if (call.object != ScriptedSender::displayName && call.operation != "getTransportCapabilities" &&
            call.operation != "getSenderDeviceFactory")
            continue;
        // The first kept call counts as a switch too: connections A A B B give 2, while A B A B
        // would give 4.
        if (call.connection != lastConnection) {
            ++switches;
            lastConnection = call.connection;
        }
    }
    EXPECT_EQ(2, switches);
}

} // namespace
} // namespace QxSessionTest
