// The Ice session servant: the address a client's Connect asks for, the
// connect results, the session's events and prompts on the client's
// call-back object, the GUI thread that never waits for a client, and the
// teardown.
#include "IceSessionFixture.h"

#include "automation/IceQxreceiverSession.h"
#include "automation/SessionEventSender.h"

#include <QTimer>

#include <climits>
#include <future>
#include <thread>

namespace QxAutomationTest {
namespace {

using namespace std::chrono_literals;
using KvrQxreceiver::IIceSessionPrx;

class IceQxreceiverSessionTest : public IceSessionFixture
{
protected:
    // A session with the client's call-back object installed.
    IIceSessionPrx sessionWithEvents(const RecordingSessionEventsPtr& events)
    {
        // The newest session in the director is now this one, which is why tests fetch the
        // scripted side with lastSession straight after this call.
        IIceSessionPrx session = createSession();
        session->AddEventHandler(addSessionEvents(events));
        return session;
    }

    void connect(const IIceSessionPrx& session, const std::string& host, int port)
    {
        // The servant passes Connect to the GUI thread, which is the thread the test runs on. A
        // direct call would block that thread and never be answered, so the call is made elsewhere
        // while events run. An exception from the call comes back to the caller, and the tests'
        // EXPECT_THROW relies on that.
        callWhileGuiRuns([&] { session->Connect(host, port); });
    }

    // Waits until the client has seen `count` events.
    static bool waitForEvents(const RecordingSessionEventsPtr& events, std::size_t count)
    {
        // At least `count`, not exactly: surplus events do not fail the wait, so callers compare
        // the whole list afterwards.
        return QxTest::waitUntil([&] { return events->count() >= count; }, 30s);
    }
};

TEST_F(IceQxreceiverSessionTest, ConnectAsksForTheCheckedAddressOrRefuses)
{
    // The port joins the address only when it is not 42966: "sender.example" with 5000 becomes
    // "sender.example:5000". Ports outside 1 to 65535 are refused, with 65536 as the first value
    // above the range, and so are a host of 256 bytes and one that contains a newline.
    const struct
    {
        const char* label;
        std::string host;
        int port;
        std::string address; // empty: refused before the director
    } cases[] = {
        {"default port", "sender.example", 42966, "sender.example"},
        {"other port", "sender.example", 5000, "sender.example:5000"},
        {"empty host", "", 42966, ""},
        {"port 0", "h", 0, "-"},
        {"port -5", "h", -5, "-"},
        {"port 65536", "h", 65536, "-"},
        {"INT_MIN", "h", INT_MIN, "-"},
        {"256-byte host", std::string(256, 'a'), 42966, "-"},
        {"newline", "a\nb", 42966, "-"},
    };
    IIceSessionPrx session = createSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, so that the comparison sees this call alone. The session is
        // shared, which also shows that a refused address does not spoil the next connect.
        director.log.clear();
        // The mark "-" stands for a call that must be refused before the director is asked. Any
        // other address is compared in full with what the director was given.
        if (c.address == "-") {
            EXPECT_THROW(connect(session, c.host, c.port), KvrQxreceiver::IIceInvalidArgumentException);
            EXPECT_TRUE(director.log.texts("connectToSender").empty());
        } else {
            connect(session, c.host, c.port);
            EXPECT_EQ(director.log.texts("connectToSender"),
                      std::vector<std::string>{"connectToSender " + c.address});
        }
    }
}

TEST_F(IceQxreceiverSessionTest, ConnectReportsARefusalAsPendingAndAnyOtherFailureAsFailed)
{
    IIceSessionPrx session = createSession();
    director.refuseConnect = true;
    // Pending tells the client that the director would not start a connect now, while failed
    // covers its other errors. The two switches are set one at a time so that each exception has a
    // single cause.
    EXPECT_THROW(connect(session, "h", 42966), KvrQxreceiver::IIcePendingException);
    director.refuseConnect = false;
    director.failConnect = true;
    EXPECT_THROW(connect(session, "h", 42966), KvrQxreceiver::IIceFailedException);
    director.failConnect = false;
    bool gui = false;
    // The entry looked up comes from the two unsuccessful calls above, as no connect has succeeded
    // yet. Starting `gui` as false makes true a value that was really read.
    ASSERT_TRUE(director.log.madeOnGui("connectToSender h", &gui));
    EXPECT_TRUE(gui);
    // Neither failure leaves the servant in a state that blocks a later connect.
    EXPECT_NO_THROW(connect(session, "h", 42966));
}

// One notification and what the client must see of it: `raise` emits the session's signal, and
// `event` is the text the recording call-back object keeps, the operation's name followed by its
// reason number where it has one.
struct EventCase
{
    const char* label;
    std::function<void(Receiver::IReceiverSession&)> raise;
    const char* event;
};

const std::vector<EventCase>& eventTable()
{
    using R = Receiver::IReceiverSession;
    // Shared by two tests, one of which picks entries by index. Several signals meet in one
    // operation and differ only in the number: six of them become OnConnectFailed. A connection
    // error is sent as OnDisconnect 4, not as a failed connect. Reason 7 lies outside the range 0
    // to 5, so it arrives as 0.
    static const std::vector<EventCase> table = {
        {"connecting", [](R& s) { s.m_onConnecting.emit(); }, "OnConnecting"},
        {"connected", [](R& s) { s.m_onConnected.emit(); }, "OnConnected"},
        {"authenticating", [](R& s) { s.m_onAuthenticating.emit(); }, "OnAuthenticating"},
        {"authenticated", [](R& s) { s.m_onAuthenticated.emit(); }, "OnAuthenticated"},
        {"authorizing", [](R& s) { s.m_onAuthorizing.emit(); }, "OnAuthorizing"},
        {"authorized", [](R& s) { s.m_onAuthorized.emit(); }, "OnAuthorized"},
        {"connection ok", [](R& s) { s.m_onConnectionOk.emit(); }, "OnConnectionOk"},
        {"connection warning", [](R& s) { s.m_onConnectionWarning.emit(); }, "OnConnectionWarning"},
        {"connection error", [](R& s) { s.m_onConnectionError.emit(); }, "OnDisconnect 4"},
        {"unable to connect", [](R& s) { s.m_onUnableToConnect.emit(); }, "OnConnectFailed 0"},
        {"not authenticated", [](R& s) { s.m_onNotAuthenticated.emit(); }, "OnConnectFailed 1"},
        {"not authorized", [](R& s) { s.m_onNotAuthorized.emit(); }, "OnConnectFailed 3"},
        {"console enabled", [](R& s) { s.m_onVantorConsoleEnabled.emit(); }, "OnConnectFailed 5"},
        {"DNS look-up", [](R& s) { s.m_onDnsLookupFailed.emit(); }, "OnConnectFailed 6"},
        {"connect time-out", [](R& s) { s.m_onConnectTimeout.emit(); }, "OnConnectFailed 7"},
        {"disconnect 0", [](R& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(0)); },
         "OnDisconnect 0"},
        {"disconnect 1", [](R& s) { s.m_onDisconnected.emit(Receiver::DisconnectReason1); }, "OnDisconnect 1"},
        {"disconnect 3", [](R& s) { s.m_onDisconnected.emit(Receiver::DisconnectLocal); }, "OnDisconnect 3"},
        {"disconnect 5", [](R& s) { s.m_onDisconnected.emit(Receiver::DisconnectConnectionError); },
         "OnDisconnect 5"},
        {"disconnect 7", [](R& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(7)); },
         "OnDisconnect 0"},
    };
    return table;
}

TEST_F(IceQxreceiverSessionTest, EachNotificationFromASessionThreadBecomesItsEvent)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    std::vector<std::string> expected;
    for (const EventCase& c : eventTable()) {
        // emitFromThread returns only when the emission is over, so the notifications are raised
        // strictly one after another and the expected order is known.
        session->emitFromThread([&](DirectorTest::ScriptedSession& s) { c.raise(s); });
        expected.push_back(c.event);
    }
    ASSERT_TRUE(waitForEvents(events, expected.size()));
    // Equality of the whole list also rules out doubled events and events in the wrong order.
    EXPECT_EQ(events->events(), expected);
}

TEST_F(IceQxreceiverSessionTest, AThousandMixedEventsArriveInOrder)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    const auto& table = eventTable();
    std::vector<std::string> expected;
    // Ten rounds of a hundred, each from a thread of its own, one after the
    // other; each round waits until the client has caught up, so the queue
    // never overflows.
    for (int round = 0; round < 10; ++round) {
        session->emitFromThread([&](DirectorTest::ScriptedSession& s) {
            for (int i = 0; i < 100; ++i) {
                // Steps through the table by sevens. It has 20 entries, and 7 shares no factor
                // with 20, so the indexes run 0, 7, 14, 1, 8 and so on and reach every entry
                // before repeating. A round of 100 goes through the table five times, with unlike
                // events next to each other.
                const EventCase& c = table[(round * 100 + i) * 7 % table.size()];
                c.raise(s);
                // Written by the raising thread while the test thread waits in emitFromThread, so
                // the two never touch the list together and no lock is needed.
                expected.push_back(c.event);
            }
        });
        ASSERT_TRUE(waitForEvents(events, expected.size()));
    }
    EXPECT_EQ(events->events(), expected);
}

TEST_F(IceQxreceiverSessionTest, WithoutAHandlerNothingIsSentAndPromptsLeaveTheVariables)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    IIceSessionPrx proxy = sessionWithEvents(events);
    // From here the servant has no call-back object, though the client's object itself still
    // exists and would record anything sent to it.
    proxy->RemoveEventHandler();
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    // True on purpose. With no handler the prompt must leave even this flag alone, unlike a prompt
    // that was sent and failed, which sets it to false.
    bool ok = true;
    std::string user = "user before";
    std::string password = "password before";
    std::string response = "response before";
    session->emitFromThread([&](DirectorTest::ScriptedSession& s) {
        s.m_onConnecting.emit();
        s.m_onGetUsernamePassword.emit(&ok, &user, &password);
        Receiver::PamMessage message{Receiver::PamMessageStyle(1), "Token:"};
        s.m_onGetPamResponse.emit(message, &response);
    });
    // A handler installed afterwards gets only what is raised afterwards.
    proxy->AddEventHandler(addSessionEvents(events));
    session->emitFromThread([](DirectorTest::ScriptedSession& s) { s.m_onConnected.emit(); });
    ASSERT_TRUE(waitForEvents(events, 1));
    // OnConnecting is missing: events raised without a handler are dropped, not kept for the next
    // one.
    EXPECT_EQ(events->events(), std::vector<std::string>{"OnConnected"});
    EXPECT_TRUE(ok);
    EXPECT_EQ(user, "user before");
    EXPECT_EQ(password, "password before");
    EXPECT_EQ(response, "response before");
}

TEST_F(IceQxreceiverSessionTest, HandlerMarkAndDialogFlagFollowTheClient)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    IIceSessionPrx proxy = createSession();
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    // Starts as the opposite of the expected answer, so that the check proves the reply was
    // written.
    bool installed = true;
    proxy->IsEventHandlerInstalled(installed);
    EXPECT_FALSE(installed);
    // A refused handler must not set the mark on the session, which is checked after each of the
    // two refusals.
    EXPECT_THROW(proxy->AddEventHandler(nullptr), KvrQxreceiver::IIceInvalidArgumentException);
    EXPECT_FALSE(session->eventHandler);
    // A call-back object that is not on this computer.
    auto remote = KvrQxreceiver::IIceSessionEventsPrx::uncheckedCast(
        client->stringToProxy("events:tcp -h 192.0.2.7 -p 4000"));
    // The unchecked cast above made the proxy without contacting anything, so it is up to
    // AddEventHandler to refuse it.
    EXPECT_THROW(proxy->AddEventHandler(remote), KvrQxreceiver::IIceInvalidArgumentException);
    EXPECT_FALSE(session->eventHandler);

    proxy->AddEventHandler(addSessionEvents(events));
    proxy->IsEventHandlerInstalled(installed);
    EXPECT_TRUE(installed);
    // The mark on the session object and the servant's own answer to the client must agree, both
    // after adding and after removing.
    EXPECT_TRUE(session->eventHandler);
    // The flag is read directly after each call returns, with no events run in between, so the
    // servant must have set it by then.
    proxy->HideAuthenticationDialogs();
    EXPECT_FALSE(session->dialogsShown);
    proxy->ShowAuthenticationDialogs();
    EXPECT_TRUE(session->dialogsShown);
    proxy->RemoveEventHandler();
    EXPECT_FALSE(session->eventHandler);
    // The first removal has cleared the handler, so there is nothing left to remove.
    EXPECT_THROW(proxy->RemoveEventHandler(), KvrQxreceiver::IIceFailedException);
}

TEST_F(IceQxreceiverSessionTest, APromptAnswerReachesTheSessionExactly)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    events->answerUser = "ann\xc3\xa9";
    // The length is given because the string holds a zero byte: built from the literal alone it
    // would end after "pa". The comparison below then shows that all five bytes arrive. The user
    // name checks bytes outside ASCII in the same way.
    events->answerPassword = std::string("pa\0ss", 5);
    events->answerResponse = "424242";
    sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);

    bool ok = false;
    std::string user;
    std::string password;
    session->emitFromThread([&](DirectorTest::ScriptedSession& s) { s.m_onGetUsernamePassword.emit(&ok, &user, &password); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(user, events->answerUser);
    EXPECT_EQ(password, events->answerPassword);

    events->answerOk = false;
    // Set back to true, so that false can only come from the client's answer. The strings are not
    // checked for a declined prompt.
    ok = true;
    session->emitFromThread([&](DirectorTest::ScriptedSession& s) { s.m_onGetUsernamePassword.emit(&ok, &user, &password); });
    EXPECT_FALSE(ok);

    // Each style must reach the client under its own number. The string is new on each turn, so an
    // answer left over from the turn before cannot pass.
    for (int style : {0, 3, 1}) {
        std::string response;
        session->emitFromThread([&](DirectorTest::ScriptedSession& s) {
            s.m_onGetPamResponse.emit(Receiver::PamMessage{Receiver::PamMessageStyle(style), "Code?"}, &response);
        });
        EXPECT_EQ(response, "424242");
    }
    const std::vector<std::string> seen = events->events();
    // Two user name prompts come first, at indexes 0 and 1, and the three response prompts follow
    // from index 2 in the order of the loop.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2], "OnPromptPamResponse 0 Code?");
    EXPECT_EQ(seen[3], "OnPromptPamResponse 3 Code?");
    EXPECT_EQ(seen[4], "OnPromptPamResponse 1 Code?");
}

// Both conversions are static and need no session or server, so this test does without the
// fixture.
TEST(IceQxreceiverSessionValuesTest, ReasonsAndStylesOutsideTheirRangeAreSentAsZero)
{
    using KvrQxreceiver::IceQxreceiverSession;
    // Reasons 0 to 5 keep their number and styles 0 to 3 theirs. The values just above, 6 and 4,
    // are the first to fall back to 0, and negative ones do the same.
    for (int reason = 0; reason <= 5; ++reason)
        EXPECT_EQ(static_cast<int>(IceQxreceiverSession::disconnectReasonOf(reason)), reason);
    for (int reason : {6, 9, -1, INT_MAX})
        EXPECT_EQ(static_cast<int>(IceQxreceiverSession::disconnectReasonOf(reason)), 0) << reason;
    for (int style = 0; style <= 3; ++style)
        EXPECT_EQ(static_cast<int>(IceQxreceiverSession::pamStyleOf(style)), style);
    for (int style : {4, 7, -1})
        EXPECT_EQ(static_cast<int>(IceQxreceiverSession::pamStyleOf(style)), 0) << style;
}

TEST_F(IceQxreceiverSessionTest, AFailingPromptLeavesTheStringsAndAnswersFalse)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    // The client's object receives each prompt and then fails it, so the call does reach the
    // client, unlike in the test without a handler.
    events->failPrompts = true;
    sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    bool ok = true;
    std::string user = "kept user";
    std::string password = "kept password";
    std::string response = "kept response";
    session->emitFromThread([&](DirectorTest::ScriptedSession& s) {
        s.m_onGetUsernamePassword.emit(&ok, &user, &password);
        s.m_onGetPamResponse.emit(Receiver::PamMessage{Receiver::PamMessageStyle(0), "Code?"}, &response);
    });
    // A failed prompt counts as declined: the flag goes to false, while the strings keep what the
    // caller had put in them.
    EXPECT_FALSE(ok);
    EXPECT_EQ(user, "kept user");
    EXPECT_EQ(password, "kept password");
    EXPECT_EQ(response, "kept response");
    // The session goes on: the next event reaches the same client.
    session->emitFromThread([](DirectorTest::ScriptedSession& s) { s.m_onConnected.emit(); });
    // Three, because the recording object notes both prompts before it fails them; the third is
    // OnConnected.
    ASSERT_TRUE(waitForEvents(events, 3));
    EXPECT_EQ(events->events().back(), "OnConnected");
}

TEST_F(IceQxreceiverSessionTest, ASilentClientIsLeftAtTheTimeOutAndItsLateAnswerWritesNothing)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    // Keeps the client inside its call-back until `release` is opened, so the prompt can only end
    // by its time-out.
    events->hold = true;
    events->answerUser = "late";
    sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    // The variables live in the raising thread's frame only.
    std::atomic<bool> okSeen{true};
    std::string userSeen;
    // The frame's values are copied out once the prompt has returned, because the variables
    // themselves are gone when this function ends. That emitFromThread returns at all, with the
    // client still held, shows that the prompt gave up waiting.
    session->emitFromThread([&](DirectorTest::ScriptedSession& s) {
        bool ok = true;
        std::string user = "frame";
        std::string password = "frame";
        s.m_onGetUsernamePassword.emit(&ok, &user, &password);
        okSeen = ok;
        userSeen = user;
    });
    EXPECT_FALSE(okSeen);
    EXPECT_EQ(userSeen, "frame");
    // Now the client answers; the frame has gone (ASan would see a write).
    ASSERT_TRUE(events->entered.wait());
    // Cleared before the gate opens, so that the client does not stop again at the next event.
    events->hold = false;
    events->release.open();
    session->emitFromThread([](DirectorTest::ScriptedSession& s) { s.m_onConnected.emit(); });
    // The prompt and OnConnected. The second arrives only if the late answer left the sender
    // working.
    ASSERT_TRUE(waitForEvents(events, 2));
}

TEST_F(IceQxreceiverSessionTest, AClientGoneMidPromptCancelsIt)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    // The client closes its connection while it is handling the prompt, so no answer can come
    // back.
    events->dropConnectionOnPrompt = true;
    events->answerUser = "never";
    sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    bool ok = true;
    std::string user = "u";
    std::string password = "p";
    // The prompt time-out here is far longer than the test's own limit would
    // allow if the lost connection were not seen as a cancel.
    session->emitFromThread(
        [&](DirectorTest::ScriptedSession& s) { s.m_onGetUsernamePassword.emit(&ok, &user, &password); });
    // A lost connection has the same result as a declined prompt: false, with both strings
    // untouched.
    EXPECT_FALSE(ok);
    EXPECT_EQ(user, "u");
    EXPECT_EQ(password, "p");
    // The prompt is listed once, so it was not sent a second time after the connection was lost.
    EXPECT_EQ(events->events(), std::vector<std::string>{"OnPromptUsernamePassword"});
}

TEST_F(IceQxreceiverSessionTest, TheGuiThreadNeverWaitsForABlockedClient)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    events->hold = true;
    sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    // This thread is the GUI thread: each emission returns at once.
    session->m_onConnecting.emit();
    // From here the client is held inside OnConnecting, and whatever follows has to queue behind
    // it.
    ASSERT_TRUE(events->entered.wait());
    session->m_onUnableToConnect.emit();
    session->m_onDisconnected.emit(Receiver::DisconnectReason1);
    bool ok = true;
    std::string user = "u";
    std::string password = "p";
    // A prompt needs an answer before it can return, and waiting here would stop the GUI. It is
    // therefore cancelled without being queued, which is why the final list has no prompt in it.
    session->m_onGetUsernamePassword.emit(&ok, &user, &password);
    EXPECT_FALSE(ok) << "a prompt on the GUI thread is cancelled at once";
    EXPECT_EQ(user, "u");
    // A functor queued to the GUI thread runs while the client is blocked.
    std::atomic<bool> ran{false};
    // The timer runs only from the event loop, so it shows that this thread is free while the
    // sender is still busy with the client.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(pumpUntil([&] { return ran.load(); }));
    // Only the held event has been delivered; the other two are still in the queue and arrive, in
    // order, once the gate opens.
    EXPECT_EQ(events->count(), 1u);
    events->hold = false;
    events->release.open();
    ASSERT_TRUE(waitForEvents(events, 3));
    EXPECT_EQ(events->events(),
              (std::vector<std::string>{"OnConnecting", "OnConnectFailed 0", "OnDisconnect 1"}));
}

TEST_F(IceQxreceiverSessionTest, DisconnectRunsOnTheGuiThreadWithReasonOne)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    IIceSessionPrx proxy = sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    // Before any connect too.
    callWhileGuiRuns([&] { proxy->Disconnect(); });
    bool gui = false;
    // The 1 is the reason the servant gives to the session. The session's own notification carries
    // it back to the client as OnDisconnect 1.
    ASSERT_TRUE(director.log.madeOnGui("disconnect 1", &gui));
    EXPECT_TRUE(gui);
    ASSERT_TRUE(waitForEvents(events, 1));
    EXPECT_EQ(events->events(), std::vector<std::string>{"OnDisconnect 1"});
}

TEST_F(IceQxreceiverSessionTest, DestroyTearsDownInOrderOnTheGuiThread)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    IIceSessionPrx proxy = sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    session->connected = true;
    // Drops the entries from creating the session, so that the log holds the teardown alone and
    // its length can be checked.
    director.log.clear();
    callWhileGuiRuns([&] { proxy->Destroy(); });
    // The deletion is the last step, so the whole sequence is in the log once this entry appears.
    // After that `session` points to a deleted object and must not be used.
    ASSERT_TRUE(pumpUntil([&] { return director.log.has("session deleted"); }));
    const std::vector<DirectorTest::CallLog::Entry> entries = director.log.entries();
    ASSERT_EQ(entries.size(), 3u);
    // The order matters: the connection is ended while the director still owns the session, then
    // the session is handed back, and only then deleted.
    EXPECT_EQ(entries[0].text, "disconnect 1");
    EXPECT_EQ(entries[1].text, "destroySession");
    EXPECT_EQ(entries[2].text, "session deleted");
    EXPECT_TRUE(entries[0].gui);
    EXPECT_TRUE(entries[1].gui);
    EXPECT_TRUE(entries[2].gui);
    // The slots were disconnected first: the disconnect's own notification
    // never reached the client.
    EXPECT_TRUE(events->events().empty());
    bool connected = false;
    EXPECT_THROW(proxy->IsConnected(connected), Ice::ObjectNotExistException);
}

TEST_F(IceQxreceiverSessionTest, OnceShutdownHasBegunTheSessionIsLeftToTheDirector)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    KvrQxreceiver::IceQxreceiverSession::Timeouts timeouts;
    // The servant is made without an adapter and called directly, so this handle is its owner, and
    // clearing it stands in for the server letting go. The plain emptyCurrent takes the place of a
    // request.
    IceUtil::Handle<KvrQxreceiver::IceQxreceiverSession> servant =
        new KvrQxreceiver::IceQxreceiverSession(nullptr, &director, token, timeouts);
    servant->AddEventHandler(addSessionEvents(events), Ice::emptyCurrent);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    session->connected = true;
    director.log.clear();
    // This flag belongs to the whole process, so it is taken back right after the release; left
    // on, it would change how later tests behave.
    Utilities::CustomEventObject::setShutdownStarted(true);
    // The last reference goes on a thread other than the GUI thread, as when
    // the server is stopped.
    std::thread([&] { servant = nullptr; }).join();
    Utilities::CustomEventObject::setShutdownStarted(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The handler mark is cleared even so: the servant takes itself off the session, and only the
    // disconnect and the hand-back are left out.
    EXPECT_FALSE(session->eventHandler);
    // No disconnect (the application disconnects every session itself), the
    // director still knows the session and deletes it itself.
    EXPECT_TRUE(director.log.entries().empty());
    EXPECT_EQ(director.lastSession(), session);
}

// The server torn down on the GUI thread, which joins the server's threads,
// while a dispatch thread still holds a session servant: its last release
// there gives up the hand-overs to the GUI thread once the adapter is
// deactivated (no shutdown begun), and the director keeps the session.
TEST_F(IceQxreceiverSessionTest, OnceTheServersAdapterIsDeactivatedTheSessionIsLeftToTheDirector)
{
    // An adapter without a name or endpoints. It is there only so that the servant has one whose
    // deactivation it can notice.
    Ice::ObjectAdapterPtr adapter = client->createObjectAdapter("");
    KvrQxreceiver::IceQxreceiverSession::Timeouts timeouts;
    IceUtil::Handle<KvrQxreceiver::IceQxreceiverSession> servant =
        new KvrQxreceiver::IceQxreceiverSession(adapter, &director, token, timeouts);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    session->connected = true;
    director.log.clear();
    // Must come before the release, since the deactivated adapter is the servant's only sign here
    // that the GUI thread may no longer answer.
    adapter->deactivate();
    // This (the GUI) thread runs no events meanwhile, as while it joins.
    std::promise<void> released;
    std::future<void> done = released.get_future();
    // Captures the test's locals by reference, so the thread has to be joined on every path before
    // the function ends.
    std::thread releaser([&] {
        servant = nullptr;
        released.set_value();
    });
    // Waits with a limit and without running events. A release that depended on this thread then
    // shows as a failed check instead of a test that hangs.
    const bool returned = done.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the release waited for the GUI thread";
    // Reached only when the check has already failed: running events lets the blocked release
    // finish, so that the join below can return.
    if (!returned)
        pumpUntil([&] { return done.wait_for(0s) == std::future_status::ready; });
    releaser.join();
    // Delivers whatever the release may have queued to this thread. Without this, a hand-over
    // posted by mistake would not yet show in the log checked below.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Neither disconnected nor handed back: the director still knows the
    // session and deletes it itself.
    EXPECT_TRUE(director.log.entries().empty());
    EXPECT_EQ(director.lastSession(), session);
    // The adapter was created from the client's communicator, which the fixture owns, so the test
    // removes it itself.
    adapter->destroy();
}

TEST_F(IceQxreceiverSessionTest, DestroyWhileAnEventIsBeingSentDoesNotWaitForTheClient)
{
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    events->hold = true;
    IIceSessionPrx proxy = sessionWithEvents(events);
    AutomationSession* session = director.lastSession();
    ASSERT_NE(session, nullptr);
    // Both emissions return although the client is held on the first, because events are queued
    // for the sender and not sent by the raising thread.
    session->emitFromThread([](DirectorTest::ScriptedSession& s) {
        s.m_onConnecting.emit();
        s.m_onConnected.emit();
    });
    ASSERT_TRUE(events->entered.wait());
    callWhileGuiRuns([&] { proxy->Destroy(); });
    // The deletion completes while the client is still inside its call-back, so the teardown does
    // not wait for the call in progress.
    ASSERT_TRUE(pumpUntil([&] { return director.log.has("session deleted"); }));
    EXPECT_EQ(events->count(), 1u);
    events->hold = false;
    events->release.open();
    // The queued event was dropped with the object; the sender ends by itself.
    ASSERT_TRUE(QxTest::waitUntil([] { return Receiver::SessionEventSender::liveThreads() == 0; }, 30s));
    EXPECT_EQ(events->events(), std::vector<std::string>{"OnConnecting"});
}

} // namespace
} // namespace QxAutomationTest
