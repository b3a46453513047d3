// The component session object and its virtual display, called as a
// client's threads call them, with a scripted receiver session that raises
// its notifications from threads of its own, against the component server's
// interface table.
#include "automation/CoQxreceiverSession.h"
#include "ComSessionDoubles.h"
#include "LogCapture.h"
#include "app/AutomationControls.h"
#include "app/IReceiverApplication.h"
#include "app/ConnectionFailureException.h"
#include "app/NullAutomationControls.h"
#include "automation/CoQxreceiverApp.h"
#include "automation/CoQxreceiverClassFactory.h"
#include "automation/CoQxreceiverSessionFactory.h"
#include "automation/ICoQxreceiverSessionFactory.h"
#include "automation/ComAutomationControls.h"
#include "core/CustomEventObject.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"

#include <Ice/Ice.h>
#include <Receiver/IReceiverIntf.h>
#include <Sender/ISenderDisplayIntf.h>

#include <QMetaObject>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Platform::ComPtr;
using QxComSessionTest::onClientThread;
using QxComSessionTest::RecordingSessionEvents;
using QxComSessionTest::ScriptedAutomationSession;
using QxComSessionTest::SessionDirector;
using Receiver::AutomationControls;
using Receiver::CoQxreceiverSession;

// A BSTR that frees itself; null stays null.
class Text
{
public:
    // Takes a pointer so that a table row can ask for a null BSTR, which an empty string could not
    // express.
    explicit Text(const std::string* utf8)
        : m_text(utf8 ? Platform::bstrFromUtf8(*utf8) : nullptr)
    {
    }
    // Takes the length explicitly, so a NUL inside the text is kept and does not end it.
    explicit Text(const OLECHAR* raw, UINT length) : m_text(SysAllocStringLen(raw, length)) {}
    // Freeing a null BSTR does nothing, so the null case needs no check.
    ~Text() { SysFreeString(m_text); }
    // A copy would free the same string twice.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // Lends the string. It must not be used after this object has gone, nor freed by the caller.
    BSTR get() const { return m_text; }

private:
    BSTR m_text = nullptr;
};

// Connects the session object to a scripted receiver session through a recording director. The
// director writes to the journal and is declared after it, so the journal is there first and goes
// last.
class CoQxreceiverSessionTest : public ::testing::Test
{
protected:
    QxComSessionTest::ComServerScope server;
    QxAppTest::LogCapture log;
    QxTest::Journal journal;
    SessionDirector director{journal};
    RecordingSessionEvents sink;

    ~CoQxreceiverSessionTest() override
    {
        // A test may end with the client still held inside an event. Opening the gate lets that
        // call finish and give up its reference, or the wait below would run out.
        if (sink.hold)
            sink.hold->open();
        EXPECT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, 30s))
            << "the sink is still held";
    }

    void SetUp() override
    {
        // A fatal failure here skips the test body, so counts left by an earlier test are not
        // blamed on this one.
        ASSERT_EQ(Platform::ComServerProcess::count(), 0u) << "objects of an earlier test live";
    }
    // Runs before the fixture's members are destroyed. Pointers local to the test body are
    // released by then, so a count above zero is a real leftover.
    void TearDown() override { EXPECT_EQ(Platform::ComServerProcess::count(), 0u) << "objects left behind"; }

    // Shortens the bounds for sending an event and for answering a prompt, so a test with a silent
    // client ends in a fraction of a second.
    static CoQxreceiverSession::Timeouts shortTimeouts()
    {
        CoQxreceiverSession::Timeouts timeouts;
        timeouts.event = 200ms;
        timeouts.prompt = 200ms;
        return timeouts;
    }

    // Made on the GUI thread, as the application object makes it.
    ComPtr<ICoQxreceiverSession> makeSession(CoQxreceiverSession::Timeouts timeouts = CoQxreceiverSession::Timeouts())
    {
        return ComPtr<ICoQxreceiverSession>(new CoQxreceiverSession(&director, timeouts));
    }

    // Adds the sink before handing the object out, so the first notification a test raises is
    // already heard.
    ComPtr<ICoQxreceiverSession> makeSessionWithSink(
        CoQxreceiverSession::Timeouts timeouts = CoQxreceiverSession::Timeouts())
    {
        ComPtr<ICoQxreceiverSession> session = makeSession(timeouts);
        EXPECT_EQ(session->AddEventHandler(&sink), S_OK);
        return session;
    }

    // Refers to the session the director made last, so a session object has to be made first.
    // After another one is made, this means the new one.
    ScriptedAutomationSession& scripted() { return *director.last; }

    // Waits for at least this many recorded calls. A surplus does not fail here, so tests compare
    // the exact list afterwards.
    bool sinkHasCalls(std::size_t count)
    {
        return QxTest::waitUntil([&] { return sink.count() >= count; }, 30s);
    }
};

// Each row is one connect from a client thread. A refused row must leave the journal empty, which
// proves that the check comes before the director is asked.
TEST_F(CoQxreceiverSessionTest, ConnectComposesTheAddressOrRefusesIt)
{
    const std::string host = "sender.example";
    const std::string longHost(256, 'a');
    const std::string newline = "host\nname";
    // Five units with a NUL in the middle. Converted as a C string, it would shrink to "ho", a
    // valid name for another host.
    const OLECHAR withNul[] = {u'h', u'o', 0, u's', u't'};
    struct Row
    {
        const char* label;
        const std::string* host;
        LONG port;
        HRESULT result;
        const char* address; // what the director is asked for; null: not asked
    };
    // Port 42966 is the default and is left out of the address, while 5000 is appended after a
    // colon. A null host counts as an empty one and is passed on; ports outside 1 to 65535 are
    // refused.
    const Row rows[] = {
        {"default port", &host, 42966, S_OK, "sender.example"},
        {"other port", &host, 5000, S_OK, "sender.example:5000"},
        {"null host", nullptr, 42966, S_OK, ""},
        {"port 0", &host, 0, E_INVALIDARG, nullptr},
        {"port -5", &host, -5, E_INVALIDARG, nullptr},
        {"port 65536", &host, 65536, E_INVALIDARG, nullptr},
        {"port INT_MIN", &host, INT_MIN, E_INVALIDARG, nullptr},
        {"256-byte host", &longHost, 42966, E_INVALIDARG, nullptr},
        {"newline in host", &newline, 42966, E_INVALIDARG, nullptr},
    };
    ComPtr<ICoQxreceiverSession> session = makeSession();
    for (const Row& row : rows) {
        // Drops the entries of the row before, and on the first turn the session's creation.
        journal.clear();
        Text text(row.host);
        EXPECT_EQ(onClientThread([&] { return session->Connect(text.get(), row.port); }), row.result) << row.label;
        const std::vector<std::string> expected =
            row.address ? std::vector<std::string>{std::string("connectToSender ") + row.address}
                        : std::vector<std::string>{};
        EXPECT_EQ(journal.entries(), expected) << row.label;
    }
    journal.clear();
    // The length of 5 carries the part after the NUL along, so the refusal can only come from the
    // object's own check.
    Text nul(withNul, 5);
    EXPECT_EQ(onClientThread([&] { return session->Connect(nul.get(), 5000); }), E_INVALIDARG);
    EXPECT_TRUE(journal.entries().empty()) << "a host cut short at its NUL reached the director";
    // The connects came from client threads, yet the director was called on the GUI thread alone.
    EXPECT_FALSE(director.offGuiThread.load());
}

// An exception thrown by the director must reach the client as a result code, since a C++
// exception may not cross a component interface.
TEST_F(CoQxreceiverSessionTest, ConnectMapsTheDirectorsFailures)
{
    struct Row
    {
        const char* label;
        std::function<void()> failure;
        HRESULT result;
    };
    // std::bad_alloc is itself a std::exception, so a handler for the general case placed before
    // it would answer E_FAIL where E_OUTOFMEMORY is expected.
    const Row rows[] = {
        {"refused", [] { throw Utilities::ConnectionFailureException(); }, E_PENDING},
        {"anything else", [] { throw std::runtime_error("broken"); }, E_FAIL},
        {"memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
    };
    ComPtr<ICoQxreceiverSession> session = makeSession();
    const std::string host = "h";
    Text text(&host);
    for (const Row& row : rows) {
        director.connectFailure = row.failure;
        EXPECT_EQ(onClientThread([&] { return session->Connect(text.get(), 5000); }), row.result) << row.label;
    }
    // Cleared so that the pending result below can come only from the shutdown.
    director.connectFailure = nullptr;

    // The hand-over gives up once shutdown has begun: pending, the director
    // never asked.
    journal.clear();
    // The flag is shared by the whole process and is set back at the end, or later hand-overs
    // would give up as well.
    Utilities::CustomEventObject::setShutdownStarted(true);
    HRESULT result = E_UNEXPECTED;
    // The join blocks the GUI thread, which therefore serves no hand-over. A connect that waited
    // for it regardless of the shutdown would hang here.
    std::thread client([&] { result = session->Connect(text.get(), 5000); });
    client.join();
    EXPECT_EQ(result, E_PENDING);
    EXPECT_TRUE(journal.entries().empty());
    Utilities::CustomEventObject::setShutdownStarted(false);
}

// Raises one notification at a time from a foreign thread and checks the event it turns into, then
// the two notifications that must turn into none.
TEST_F(CoQxreceiverSessionTest, EachNotificationBecomesItsEvent)
{
    using S = ScriptedAutomationSession;
    struct Row
    {
        std::function<void(S&)> raise;
        const char* event;
    };
    // Several notifications share one event and differ in its number, such as OnConnectFailed(7)
    // for the connect time-out. A disconnect reason passes unchanged for 0, 1, 3 and 5, while 6
    // and 7 are reported as 0.
    const Row rows[] = {
        {[](S& s) { s.m_onConnecting.emit(); }, "OnConnecting"},
        {[](S& s) { s.m_onConnected.emit(); }, "OnConnected"},
        {[](S& s) { s.m_onAuthenticating.emit(); }, "OnAuthenticating"},
        {[](S& s) { s.m_onAuthenticated.emit(); }, "OnAuthenticated"},
        {[](S& s) { s.m_onAuthorizing.emit(); }, "OnAuthorizing"},
        {[](S& s) { s.m_onAuthorized.emit(); }, "OnAuthorized"},
        {[](S& s) { s.m_onConnectionOk.emit(); }, "OnConnectionOk"},
        {[](S& s) { s.m_onConnectionWarning.emit(); }, "OnConnectionWarning"},
        {[](S& s) { s.m_onConnectionError.emit(); }, "OnDisconnect(4)"},
        {[](S& s) { s.m_onUnableToConnect.emit(); }, "OnConnectFailed(0)"},
        {[](S& s) { s.m_onNotAuthenticated.emit(); }, "OnConnectFailed(1)"},
        {[](S& s) { s.m_onNotAuthorized.emit(); }, "OnConnectFailed(3)"},
        {[](S& s) { s.m_onVantorConsoleEnabled.emit(); }, "OnConnectFailed(5)"},
        {[](S& s) { s.m_onDnsLookupFailed.emit(); }, "OnConnectFailed(6)"},
        {[](S& s) { s.m_onConnectTimeout.emit(); }, "OnConnectFailed(7)"},
        {[](S& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(0)); }, "OnDisconnect(0)"},
        {[](S& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(1)); }, "OnDisconnect(1)"},
        {[](S& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(3)); }, "OnDisconnect(3)"},
        {[](S& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(5)); }, "OnDisconnect(5)"},
        {[](S& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(6)); }, "OnDisconnect(0)"},
        {[](S& s) { s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(7)); }, "OnDisconnect(0)"},
    };
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        scripted().raiseFromThread(row.raise);
        expected.push_back(row.event);
        // Waiting after each row keeps the events apart, so a missing one is reported with its own
        // name.
        ASSERT_TRUE(sinkHasCalls(expected.size())) << row.event;
    }
    EXPECT_EQ(sink.calls(), expected);
    EXPECT_FALSE(sink.calledOnGuiThread.load());
    // The transport mismatch and reconnections are not the client's business.
    scripted().raiseFromThread([](S& s) {
        s.m_onReconnect.emit();
        s.m_onTransportProtocolMismatch.emit();
        s.m_onConnected.emit();
    });
    // Events keep their order, so once the last of the three has arrived, an event for either of
    // the first two would have arrived before it. The exact count then shows there was none.
    ASSERT_TRUE(sinkHasCalls(expected.size() + 1));
    EXPECT_EQ(sink.calls().back(), "OnConnected");
    EXPECT_EQ(sink.count(), expected.size() + 1);
}

// Mixes events with and without numbers, so both a swapped pair and a wrong argument would show in
// the comparison.
TEST_F(CoQxreceiverSessionTest, ThousandMixedEventsKeepTheirOrder)
{
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    std::vector<std::string> expected;
    scripted().raiseFromThread([&](ScriptedAutomationSession& s) {
        // The list and the sink's count are compared only at the start of a turn, when the list
        // already holds all events raised so far. The unsigned difference therefore cannot fall
        // below zero, and it stays clear of the queue's 256 places.
        for (int i = 0; i < 1000; ++i) {
            // Never more than the queue holds outstanding.
            ASSERT_TRUE(QxTest::waitUntil([&] { return expected.size() - sink.count() < 200; }, 30s));
            switch (i % 4) {
            case 0:
                s.m_onConnectionOk.emit();
                expected.push_back("OnConnectionOk");
                break;
            case 1:
                s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(i % 7));
                // Reason 6 is reported as 0: i = 5 gives OnDisconnect(5), while i = 13, with 13 %
                // 7 = 6, gives OnDisconnect(0).
                expected.push_back("OnDisconnect(" + std::to_string(i % 7 <= 5 ? i % 7 : 0) + ")");
                break;
            case 2:
                s.m_onConnectTimeout.emit();
                expected.push_back("OnConnectFailed(7)");
                break;
            default:
                s.m_onAuthorized.emit();
                expected.push_back("OnAuthorized");
            }
        }
    });
    ASSERT_TRUE(sinkHasCalls(1000));
    EXPECT_EQ(sink.calls(), expected);
    // The counter belongs to the class and not to the component interface, hence the cast.
    EXPECT_EQ(static_cast<CoQxreceiverSession*>(session.get())->droppedEvents(), 0u);
}

TEST_F(CoQxreceiverSessionTest, AFullQueueDropsAndCountsWhatDoesNotFit)
{
    // The closed gate holds the client inside its first call, so nothing leaves the queue while
    // the test fills it.
    sink.hold = std::make_shared<QxTest::Gate>();
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    scripted().raiseFromThread([](ScriptedAutomationSession& s) { s.m_onConnecting.emit(); });
    // The first event must have left the queue before the others are raised. Otherwise it would
    // still take one of the 256 places and one more event would be dropped.
    ASSERT_TRUE(sink.started.wait());
    // One being sent; 256 fit in the queue; 44 more are dropped.
    scripted().raiseFromThread([](ScriptedAutomationSession& s) {
        for (int i = 0; i < 300; ++i)
            s.m_onConnectionOk.emit();
    });
    EXPECT_EQ(static_cast<CoQxreceiverSession*>(session.get())->droppedEvents(), 44u);
    // 44 drops lead to a single log line, so a stalled client does not flood the log.
    EXPECT_EQ(log.count("event queue full"), 1);
    sink.hold->open();
    // OnConnecting and the 256 queued events make 257.
    ASSERT_TRUE(sinkHasCalls(257));
    EXPECT_EQ(sink.calls().front(), "OnConnecting");
    EXPECT_EQ(sink.calls().size(), 257u);
}

// The prompt is a notification with pointers into the raising thread's variables. The rows show
// what is written there for each kind of answer.
TEST_F(CoQxreceiverSessionTest, APromptAnswerReachesTheSessionsVariables)
{
    struct Row
    {
        const char* label;
        HRESULT result;
        LONG ok;
        bool expectedOk;
        const char* expectedUser;
        const char* expectedPassword;
    };
    // With S_OK the name and password are copied even when the client's ok is 0. With a failure
    // code, ok becomes false whatever the client set, and the two texts keep their old values.
    const Row rows[] = {
        {"answered", S_OK, 1, true, "alice", "s3cret"},
        {"ok 0", S_OK, 0, false, "alice", "s3cret"},
        {"failing sink", E_FAIL, 1, false, "before", "before"},
        {"other negative result", static_cast<HRESULT>(0x80010108), 1, false, "before", "before"},
    };
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    sink.answerUser = "alice";
    sink.answerPassword = "s3cret";
    for (const Row& row : rows) {
        sink.result = row.result;
        sink.answerOk = row.ok;
        // Starts as true, so a false afterwards must have been written by the object.
        bool ok = true;
        std::string user = "before";
        std::string password = "before";
        // Returns only after the prompt has ended, so the variables can be read without further
        // waiting.
        scripted().raiseFromThread(
            [&](ScriptedAutomationSession& s) { s.m_onGetUsernamePassword.emit(&ok, &user, &password); });
        EXPECT_EQ(ok, row.expectedOk) << row.label;
        EXPECT_EQ(user, row.expectedUser) << row.label;
        EXPECT_EQ(password, row.expectedPassword) << row.label;
    }
    // Looks through the log of all rows, the failed ones included, because an error path could
    // print the answer too.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << "a password reached the log: " << line;
}

// The prompt's style and text have to reach the client, and the response has to come back unless
// the call fails.
TEST_F(CoQxreceiverSessionTest, APamPromptCarriesTheMappedStyleAndTheAnswer)
{
    struct Row
    {
        int style;
        HRESULT result;
        const char* expectedCall;
        const char* expectedResponse;
    };
    // The style arrives under the same number it was raised with. The last row fails, so its
    // response stays as it was although the client had an answer ready.
    const Row rows[] = {
        {0, S_OK, "OnPromptPamResponse(0,Password: )", "1234"},
        {3, S_OK, "OnPromptPamResponse(3,Password: )", "1234"},
        {2, S_OK, "OnPromptPamResponse(2,Password: )", "1234"},
        {1, E_FAIL, "OnPromptPamResponse(1,Password: )", "before"},
    };
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    sink.answerResponse = "1234";
    for (const Row& row : rows) {
        // Each row is compared with a list of exactly one call, so the calls before it must go.
        sink.journal.clear();
        sink.result = row.result;
        Receiver::PamMessage message;
        message.style = static_cast<Receiver::PamMessageStyle>(row.style);
        message.text = "Password: ";
        std::string response = "before";
        scripted().raiseFromThread(
            [&](ScriptedAutomationSession& s) { s.m_onGetPamResponse.emit(message, &response); });
        EXPECT_EQ(sink.calls(), std::vector<std::string>{row.expectedCall});
        EXPECT_EQ(response, row.expectedResponse) << row.style;
    }
}

// With nobody to ask, the variables are left alone, so whatever the caller set before stands.
TEST_F(CoQxreceiverSessionTest, WithoutASinkNoPromptIsAskedAndTheVariablesStay)
{
    ComPtr<ICoQxreceiverSession> session = makeSession();
    bool ok = true;
    std::string user = "before";
    std::string password = "before";
    std::string response = "before";
    Receiver::PamMessage message;
    message.style = Receiver::PromptEchoOff;
    message.text = "Password: ";
    scripted().raiseFromThread([&](ScriptedAutomationSession& s) {
        s.m_onGetUsernamePassword.emit(&ok, &user, &password);
        s.m_onGetPamResponse.emit(message, &response);
        s.m_onConnected.emit();
    });
    // Still true: a missing sink differs from a cancelled prompt, which writes false.
    EXPECT_TRUE(ok);
    EXPECT_EQ(user, "before");
    EXPECT_EQ(password, "before");
    EXPECT_EQ(response, "before");
    EXPECT_EQ(sink.count(), 0u);
}

// The raising thread must get away after the time-out while the client is still inside its call.
// The answer that comes afterwards has nowhere to go and must not be written.
TEST_F(CoQxreceiverSessionTest, ASilentClientReleasesThePromptAtTheTimeOutAndItsLateAnswerWritesNothing)
{
    sink.hold = std::make_shared<QxTest::Gate>();
    sink.answerUser = "late";
    sink.answerPassword = "late";
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink(shortTimeouts());
    // The variables live on the heap so that they can be freed before the late answer comes. A
    // write through a kept pointer is then a use after free, which AddressSanitizer reports.
    auto ok = std::make_unique<bool>(true);
    auto user = std::make_unique<std::string>("before");
    auto password = std::make_unique<std::string>("before");
    scripted().raiseFromThread(
        [&](ScriptedAutomationSession& s) { s.m_onGetUsernamePassword.emit(ok.get(), user.get(), password.get()); });
    // The time-out counts as a refusal: ok turns false and the texts stay.
    EXPECT_FALSE(*ok);
    EXPECT_EQ(*user, "before");
    EXPECT_EQ(*password, "before");
    EXPECT_EQ(log.count("OnPromptUsernamePassword"), 1) << "one WARN line names the cancelled event";
    // The raising frame's variables are gone when the answer comes (ASan).
    ok.reset();
    user.reset();
    password.reset();
    // Only now does the client's call return, with the answer "late".
    sink.hold->open();
    // The handler is still installed, so the count settles at two and not at zero.
    ASSERT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 2; }, 30s));
}

// A removal has to wake the thread that waits in the prompt, and must not wait for the client
// itself.
TEST_F(CoQxreceiverSessionTest, RemovingTheHandlerMidPromptCancelsItAtOnce)
{
    sink.hold = std::make_shared<QxTest::Gate>();
    bool ok = true;
    std::string user = "before";
    std::string password = "before";
    std::atomic<bool> returned{false};
    // A prompt bound far beyond the test's reach: only the removal ends it.
    CoQxreceiverSession::Timeouts timeouts = shortTimeouts();
    timeouts.prompt = std::chrono::hours(1);
    ComPtr<ICoQxreceiverSession> held = makeSession(timeouts);
    ASSERT_EQ(held->AddEventHandler(&sink), S_OK);
    ScriptedAutomationSession& heldSession = scripted();
    // Raised on a thread of the test's own, because the test has to go on while the prompt is
    // still open.
    std::thread raiser([&] {
        heldSession.m_onGetUsernamePassword.emit(&ok, &user, &password);
        returned = true;
    });
    // Makes sure that the client is inside the prompt. A removal before that would test nothing.
    ASSERT_TRUE(sink.started.wait());
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(held->RemoveEventHandler(), S_OK);
    // Comes back only if the removal ended the prompt: the gate is still closed and the bound is
    // an hour away.
    raiser.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(sink.hold->isOpen()) << "the client never answered";
    EXPECT_FALSE(ok);
    EXPECT_EQ(user, "before");
    // Nothing is installed any more, so a second removal fails and does not pass silently.
    EXPECT_EQ(held->RemoveEventHandler(), E_FAIL);
    LONG installed = 1;
    EXPECT_EQ(held->IsEventHandlerInstalled(&installed), S_OK);
    EXPECT_EQ(installed, 0);
    // The receiver session is told as well, since it keeps its own note of whether a handler is
    // installed.
    EXPECT_FALSE(heldSession.eventHandler.load());
}

// Here the prompt is ended by the last release of the object. The teardown must cancel it before
// it detaches from the signal that is still being emitted.
TEST_F(CoQxreceiverSessionTest, ReleasingTheObjectMidPromptCancelsItAtOnce)
{
    sink.hold = std::make_shared<QxTest::Gate>();
    // A prompt bound far beyond the test's reach: only the release ends it.
    CoQxreceiverSession::Timeouts timeouts = shortTimeouts();
    timeouts.prompt = std::chrono::hours(1);
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink(timeouts);
    // Used by the raising thread after the object has gone. This works because the display made
    // below keeps the receiver session alive.
    ScriptedAutomationSession& s = scripted();
    // The display keeps the receiver session after its object has gone.
    ComPtr<ICoQxreceiverVirtualDisplay> display;
    ASSERT_EQ(session->CreateVirtualDisplay(display.put()), S_OK);
    bool ok = true;
    std::string user = "before";
    std::string password = "before";
    std::atomic<bool> returned{false};
    std::thread raiser([&] {
        s.m_onGetUsernamePassword.emit(&ok, &user, &password);
        returned = true;
    });
    ASSERT_TRUE(sink.started.wait());
    // Leaving the notifications must not wait for the prompt's signal.
    onClientThread([&] {
        session.reset();
        return S_OK;
    });
    raiser.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(sink.hold->isOpen()) << "the client never answered";
    EXPECT_FALSE(ok);
    EXPECT_EQ(user, "before");
    EXPECT_EQ(password, "before");
    // The last holder goes, and the receiver session is deleted once the GUI thread processes its
    // events.
    display.reset();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return director.lastDeleted.load(); }, 30000));
}

// The removal is called from within the call-back that it would normally wait for. It has to
// notice this, or it would wait for itself.
TEST_F(CoQxreceiverSessionTest, AClientRemovesItsHandlerFromInsideAnEvent)
{
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    // E_UNEXPECTED marks that the removal has not returned yet, so the wait below can tell it from
    // a real result.
    std::atomic<HRESULT> removed{E_UNEXPECTED};
    sink.during = [&](const std::string& call) {
        if (call == "OnDisconnect(1)")
            removed = session->RemoveEventHandler();
    };
    // The third event is raised after the one that removes the handler, so it is there to show
    // that nothing is sent after the removal.
    scripted().raiseFromThread([](ScriptedAutomationSession& s) {
        s.m_onConnected.emit();
        s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(1));
        s.m_onConnectionOk.emit();
    });
    ASSERT_TRUE(QxTest::waitUntil([&] { return removed.load() != E_UNEXPECTED; }, 60s));
    EXPECT_EQ(removed.load(), S_OK);
    EXPECT_EQ(log.count("an event is still being sent"), 0) << "the removal waited for its own event";
    // The reference for the running call can go only when that call has returned, so the count may
    // need a moment to reach zero.
    ASSERT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, 30s));
    EXPECT_EQ(sink.calls(), (std::vector<std::string>{"OnConnected", "OnDisconnect(1)"}));
}

// A client stuck in an event must not freeze the receiver. Events raised on the GUI thread are
// queued, and a prompt raised there is refused, because waiting for its answer would block the
// thread.
TEST_F(CoQxreceiverSessionTest, TheGuiThreadNeverWaitsForTheClient)
{
    sink.hold = std::make_shared<QxTest::Gate>();
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    ScriptedAutomationSession& s = scripted();
    // On the GUI thread: the connect start, a disconnect and a prompt.
    s.m_onConnecting.emit();
    // From here on the client sits in OnConnecting and takes nothing further from the queue.
    ASSERT_TRUE(sink.started.wait());
    s.m_onDisconnected.emit(Receiver::EmbeddedDisconnectReason(1));
    bool ok = true;
    std::string user = "before";
    std::string password = "before";
    // This session has the default time-outs, so returning here does not depend on a shortened
    // bound.
    s.m_onGetUsernamePassword.emit(&ok, &user, &password);
    EXPECT_FALSE(ok) << "a prompt on the GUI thread is cancelled at once";
    EXPECT_EQ(user, "before");
    EXPECT_GE(log.count("OnPromptUsernamePassword"), 1);
    // The GUI thread still serves its queue while the client sits in an event.
    std::atomic<bool> ran{false};
    // A queued call runs only when the thread returns to its event loop, so it proves that the
    // loop still turns.
    QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return ran.load(); }, 30000));
    EXPECT_FALSE(sink.hold->isOpen());
    sink.hold->open();
    ASSERT_TRUE(sinkHasCalls(2));
    // The prompt is not in the list: it was cancelled without being sent to the client.
    EXPECT_EQ(sink.calls(), (std::vector<std::string>{"OnConnecting", "OnDisconnect(1)"}));
}

// Checks what the last release does and in which order, and then what a display that outlives its
// object can still do.
TEST_F(CoQxreceiverSessionTest, TheLastReleaseTearsDownInOrder)
{
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink();
    ScriptedAutomationSession& s = scripted();
    // The session must be connected, so that the teardown has a connection to end.
    s.connected = true;
    ComPtr<ICoQxreceiverVirtualDisplay> display;
    ASSERT_EQ(session->CreateVirtualDisplay(display.put()), S_OK);
    const ULONG count = Platform::ComServerProcess::count();
    // The session object and its display each hold the server process.
    EXPECT_EQ(count, 2u);
    journal.clear();
    onClientThread([&] {
        session.reset();
        return S_OK;
    });
    // The handler is withdrawn first, then the connection is ended, and the director forgets the
    // session last, when nothing uses it any more.
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"clearEventHandlerInstalled", "disconnect(1)", "destroySession"}));
    EXPECT_EQ(Platform::ComServerProcess::count(), count - 1);
    // The release happened on a client thread, yet the director was called on the GUI thread.
    EXPECT_FALSE(director.offGuiThread.load());
    EXPECT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, 30s));

    // The display keeps the receiver session; no notification reaches the
    // client any more, and the display answers pending until it goes.
    s.connected = true;
    s.raiseFromThread([](ScriptedAutomationSession& r) { r.m_onConnected.emit(); });
    // Zero calls also cover the teardown: its own disconnect was not reported to the client that
    // had just let go.
    EXPECT_EQ(sink.count(), 0u);
    LONG width = 7;
    LONG height = 8;
    // The scripted session says it is connected again, so the pending answer does not come from
    // that flag but from the object's end.
    EXPECT_EQ(display->GetResolution(&width, &height), E_PENDING);
    EXPECT_EQ(display->SetResolution(800, 600), E_PENDING);
    // A pending answer leaves the caller's output as it was.
    EXPECT_EQ(width, 7);
    EXPECT_FALSE(director.lastDeleted.load());
    display.reset();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return director.lastDeleted.load(); }, 30000));
}

// The client is held inside the first event and the second is queued. The release has to return
// regardless, and the queued event must not be sent later.
TEST_F(CoQxreceiverSessionTest, ReleasingWhileAnEventIsBeingSentWaitsForNothing)
{
    sink.hold = std::make_shared<QxTest::Gate>();
    ComPtr<ICoQxreceiverSession> session = makeSessionWithSink(shortTimeouts());
    scripted().raiseFromThread([](ScriptedAutomationSession& s) {
        s.m_onConnected.emit();
        s.m_onAuthorized.emit();
    });
    ASSERT_TRUE(sink.started.wait());
    // Released on the GUI thread itself, so the receiver session is deleted at once and no event
    // processing is needed before the next check.
    session.reset();
    EXPECT_TRUE(director.lastDeleted.load());
    EXPECT_FALSE(sink.hold->isOpen());
    sink.hold->open();
    // The call being sent keeps its own reference to the sink and gives it back after the gate has
    // opened.
    EXPECT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, 30s));
    EXPECT_EQ(sink.calls(), std::vector<std::string>{"OnConnected"}) << "queued events are dropped";
}

// Goes through the handler's states and the null arguments, and then the calls that need no
// handler.
TEST_F(CoQxreceiverSessionTest, TheEventHandlerComesAndGoes)
{
    ComPtr<ICoQxreceiverSession> session = makeSession();
    // Starts at 7, a value the method does not give, so that 0 and 1 are seen to be written.
    LONG installed = 7;
    EXPECT_EQ(session->AddEventHandler(nullptr), E_POINTER);
    EXPECT_EQ(session->RemoveEventHandler(), E_FAIL);
    EXPECT_EQ(session->IsEventHandlerInstalled(&installed), S_OK);
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(session->IsEventHandlerInstalled(nullptr), E_POINTER);
    EXPECT_EQ(session->IsConnected(nullptr), E_POINTER);
    EXPECT_EQ(session->CreateVirtualDisplay(nullptr), E_POINTER);
    EXPECT_EQ(session->AddEventHandler(&sink), S_OK);
    // Adding again is allowed and replaces the first registration. The single removal below brings
    // the count to zero, so no reference from the first one is left.
    EXPECT_EQ(session->AddEventHandler(&sink), S_OK);
    EXPECT_EQ(session->IsEventHandlerInstalled(&installed), S_OK);
    EXPECT_EQ(installed, 1);
    EXPECT_TRUE(scripted().eventHandler.load());
    EXPECT_EQ(session->RemoveEventHandler(), S_OK);
    EXPECT_EQ(sink.references.load(), 0);
    EXPECT_FALSE(scripted().eventHandler.load());

    // Without the component server no sink can be kept.
    AutomationControls::setInstance(new Receiver::NullAutomationControls());
    EXPECT_EQ(session->AddEventHandler(&sink), E_FAIL);

    // The dialog switches go to the receiver session and still work without the component server.
    EXPECT_EQ(session->HideAuthenticationDialogs(), S_OK);
    EXPECT_FALSE(scripted().dialogsShown.load());
    EXPECT_EQ(session->ShowAuthenticationDialogs(), S_OK);
    EXPECT_TRUE(scripted().dialogsShown.load());
    LONG connected = 7;
    EXPECT_EQ(session->IsConnected(&connected), S_OK);
    EXPECT_EQ(connected, 0);
    scripted().connected = true;
    EXPECT_EQ(session->IsConnected(&connected), S_OK);
    EXPECT_EQ(connected, 1);
    // Set back so that the release at the end of the test finds no connection to end.
    scripted().connected = false;
}

// The display keeps no size of its own: each call goes to the receiver session, and the result
// code follows from its state or from the exception it throws.
TEST_F(CoQxreceiverSessionTest, TheVirtualDisplayAsksTheSessionAndMapsTheSendersAnswer)
{
    ComPtr<ICoQxreceiverSession> session = makeSession();
    ScriptedAutomationSession& s = scripted();
    ComPtr<ICoQxreceiverVirtualDisplay> display;
    ASSERT_EQ(session->CreateVirtualDisplay(display.put()), S_OK);

    LONG width = 7;
    LONG height = 8;
    EXPECT_EQ(display->GetResolution(&width, &height), E_PENDING);
    EXPECT_EQ(display->SetResolution(800, 600), E_PENDING);
    EXPECT_EQ(width, 7);
    // The session is not connected here, yet the answer is E_POINTER: the arguments are checked
    // before the connection.
    EXPECT_EQ(display->GetResolution(nullptr, &height), E_POINTER);

    s.connected = true;
    // Connected, but the scripted session has no size yet. The call succeeds without writing, so a
    // client cannot take S_OK as proof of a new value.
    EXPECT_EQ(display->GetResolution(&width, &height), S_OK);
    EXPECT_EQ(width, 7) << "nothing read: the outputs stay as given";
    s.width = 1920;
    s.height = 1080;
    EXPECT_EQ(display->GetResolution(&width, &height), S_OK);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);

    struct Row
    {
        const char* label;
        LONG width;
        LONG height;
        std::function<void()> failure;
        HRESULT result;
    };
    // Sizes are passed on without a range check, since the decision is the Sender's. A refusal for
    // lack of rights becomes E_ACCESSDENIED, and the other failures become E_FAIL.
    const Row rows[] = {
        {"accepted", 1280, 1024, nullptr, S_OK},
        {"zero", 0, 0, nullptr, S_OK},
        {"negative", -1, -1, nullptr, S_OK},
        {"huge", INT_MAX, INT_MAX, nullptr, S_OK},
        {"not authorised", 800, 600, [] { throw Sender::DisplayResolutionNotAuthorizedException(); }, E_ACCESSDENIED},
        {"not supported", 800, 600, [] { throw Sender::DisplayResolutionNotSupportedException(); }, E_FAIL},
        {"anything else", 800, 600, [] { throw std::runtime_error("broken"); }, E_FAIL},
    };
    // The display's position is taken from the session and sent along with the new size, so the
    // first row asks for (-1920,5,1280,1024). A negative position must survive.
    s.x = -1920;
    s.y = 5;
    for (const Row& row : rows) {
        journal.clear();
        s.resolutionFailure = row.failure;
        EXPECT_EQ(display->SetResolution(row.width, row.height), row.result) << row.label;
        // Also compared in the failing rows, which shows that the request reached the session
        // before the failure came back.
        EXPECT_EQ(journal.entries(), std::vector<std::string>{"setDisplayResolution(-1920,5," +
                                                              std::to_string(row.width) + "," +
                                                              std::to_string(row.height) + ")"})
            << row.label;
    }
    s.resolutionFailure = nullptr;
    s.connected = false;
    EXPECT_EQ(display->SetResolution(800, 600), E_PENDING);
}

// The receiver's application as far as the application object uses it.
class StoppingApplication : public Receiver::IReceiverApplication
{
public:
    int main(int&, char**, const Ice::InitializationData&) override { return 0; }
    int run(int&, char**) override { return 0; }
    Receiver::IUiDirector* getUiDirector() override { return nullptr; }
    // Atomic, because the stop may come from another thread than the one that reads it.
    void stop() override { stops.fetch_add(1); }
    void exit() override {}

    std::atomic<int> stops{0};
};

// Puts the real application object, session factory and session object together over the scripted
// session, and follows a client from its first call to the stop of the receiver.
TEST_F(CoQxreceiverSessionTest, TheApplicationObjectMakesSessionObjectsForItsClient)
{
    StoppingApplication application;
    // The application and the session factory are installed before the application object is made,
    // so both are in place when the client asks for a session.
    Receiver::CoQxreceiverClassFactory::setApplication(&application);
    Receiver::ICoQxreceiverSessionFactory::install(std::make_shared<Receiver::CoQxreceiverSessionFactory>());
    AutomationControls::instance()->signalStarted();
    ComPtr<ICoQxreceiverApp> app(CoQxreceiverApp::create(&director, &application));

    // A client thread: session, sink, connect, the events, then every object
    // let go.
    const std::string host = "127.0.0.1";
    Text text(&host);
    ComPtr<ICoQxreceiverSession> session;
    EXPECT_EQ(onClientThread([&] { return app->CreateReceiverSession(session.put()); }), S_OK);
    ASSERT_TRUE(session);
    EXPECT_EQ(onClientThread([&] {
                  HRESULT result = session->AddEventHandler(&sink);
                  if (SUCCEEDED(result))
                      result = session->HideAuthenticationDialogs();
                  if (SUCCEEDED(result))
                      result = session->Connect(text.get(), 42966);
                  return result;
              }),
              S_OK);
    ScriptedAutomationSession& s = scripted();
    // The flag is set between the two events, as in a real connect. It also makes the later
    // release end the connection, which the journal shows as disconnect(1).
    s.raiseFromThread([](ScriptedAutomationSession& r) {
        r.m_onConnecting.emit();
        r.connected = true;
        r.m_onConnected.emit();
    });
    ASSERT_TRUE(sinkHasCalls(2));
    EXPECT_EQ(sink.calls(), (std::vector<std::string>{"OnConnecting", "OnConnected"}));
    LONG connected = 0;
    EXPECT_EQ(session->IsConnected(&connected), S_OK);
    EXPECT_EQ(connected, 1);

    // Both go from the client's thread, the session before the application object that made it.
    onClientThread([&] {
        session.reset();
        app.reset();
        return S_OK;
    });
    // The full history in order: one creation, one connect, and then the same three teardown steps
    // as for a session made directly.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"createSession", "connectToSender 127.0.0.1",
                                                           "clearEventHandlerInstalled", "disconnect(1)",
                                                           "destroySession"}));
    // Deleted on its own (the GUI) thread.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return director.lastDeleted.load(); }, 30000))
        << "the receiver session left with its object";
    // Two component objects went away, but only the last one may trigger the stop.
    EXPECT_EQ(application.stops.load(), 1) << "the last object gone stops the receiver";

    // Both registrations outlast this test, and the application is a local variable. Clearing them
    // keeps later tests from reaching an object that no longer exists.
    Receiver::ICoQxreceiverSessionFactory::install(nullptr);
    Receiver::CoQxreceiverClassFactory::setApplication(nullptr);
}

} // namespace
