// Wire contract of the automation interface: the four interfaces the receiver
// serves and the two event interfaces of the automation client, with minimal
// test servants on one communicator and the caller on another.
#include "slice/OperationContract.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <KvrQxreceiver/IIceApp.h>
#include <KvrQxreceiver/IIceAppEvents.h>
#include <KvrQxreceiver/IIceControlPanel.h>
#include <KvrQxreceiver/IIceException.h>
#include <KvrQxreceiver/IIceSession.h>
#include <KvrQxreceiver/IIceSessionEvents.h>
#include <KvrQxreceiver/IIceVirtualDisplay.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace KvrQxreceiver;

namespace {

// Objects made by a factory operation remove themselves on Destroy; the ones a
// test registers itself stay, so that a table can call every operation.
class TestVirtualDisplay : public IIceVirtualDisplay
{
public:
    // The flag defaults to false, so a servant built directly by a test outlives a Destroy call,
    // while CreateVirtualDisplay passes true.
    explicit TestVirtualDisplay(bool created = false) : m_created(created) {}
    void Destroy(const Ice::Current& current) override
    {
        // The servant finds its own entry through the identity of the request being served, so it
        // need not store the UUID it was added under. After the removal, calls to that identity
        // end in Ice::ObjectNotExistException.
        if (m_created) {
            current.adapter->remove(current.id);
        }
    }
    void GetResolution(Ice::Int& width, Ice::Int& height, const Ice::Current&) override
    {
        // Width and height differ, so a swap of the two out parameters on the way to the caller
        // would show.
        width = 1920;
        height = 1080;
    }
    void SetResolution(Ice::Int width, Ice::Int, const Ice::Current&) override
    {
        // Only the width decides: 4096 is still accepted, 8192 is refused, and the height is
        // ignored.
        if (width > 4096) {
            throw IIceNotAuthorizedException();
        }
    }

private:
    bool m_created;
};

// Receiver session stub whose only state is a connected flag. Connect checks its arguments but
// opens no network connection, so tests can name any host and port.
class TestSession : public IIceSession
{
public:
    explicit TestSession(bool created = false) : m_created(created) {}
    void Destroy(const Ice::Current& current) override
    {
        if (m_created) {
            current.adapter->remove(current.id);
        }
    }
    void Connect(const std::string& host, Ice::Int port, const Ice::Current&) override
    {
        // A refused call throws before the flag is set and so leaves the earlier state alone. An
        // empty host, port 0 and negative ports are refused; there is no upper limit on the port.
        if (host.empty() || port <= 0) {
            throw IIceInvalidArgumentException();
        }
        m_connected = true;
    }
    void Disconnect(const Ice::Current&) override { m_connected = false; }
    void AddEventHandler(const IIceSessionEventsPrx&, const Ice::Current&) override {}
    void RemoveEventHandler(const Ice::Current&) override {}
    // The answer is constantly false because AddEventHandler above drops the proxy it is given.
    // TestApp is the servant that really keeps a handler.
    void IsEventHandlerInstalled(bool& installed, const Ice::Current&) override { installed = false; }
    void ShowAuthenticationDialogs(const Ice::Current&) override {}
    void HideAuthenticationDialogs(const Ice::Current&) override {}
    void IsConnected(bool& connected, const Ice::Current&) override { connected = m_connected; }
    void CreateVirtualDisplay(IIceVirtualDisplayPrx& display, const Ice::Current& current) override
    {
        // The new servant gets a fresh UUID identity, and the adapter's entry is what keeps it
        // alive, until its Destroy removes it. uncheckedCast only changes the static proxy type
        // and makes no remote call, which is enough here because the type of the servant is known.
        display =
            IIceVirtualDisplayPrx::uncheckedCast(current.adapter->addWithUUID(new TestVirtualDisplay(true)));
    }

private:
    bool m_created;
    // Atomic because Ice dispatches requests on its own pool threads, and successive calls need
    // not run on the same one.
    std::atomic<bool> m_connected{false};
};

// Destroy does nothing here, unlike in the session and the display, so a panel made by
// CreateControlPanel stays registered with its adapter after that call.
class TestControlPanel : public IIceControlPanel
{
public:
    void Destroy(const Ice::Current&) override {}
    void Show(const Ice::Current&) override {}
    void Hide(const Ice::Current&) override {}
    void ShowErrorDialogs(const Ice::Current&) override {}
    void HideErrorDialogs(const Ice::Current&) override {}
};

// Root object of the stub receiver: sessions and control panels are reached through its factory
// operations. Stop and GetProperty also act as sources of exceptions for the test of declared and
// undeclared classes.
class TestApp : public IIceApp
{
public:
    void GetVersion(std::string& version, const Ice::Current&) override { version = "9.8.7"; }
    void Start(const Ice::Current&) override {}
    // Fails unconditionally, so a test can see a declared exception without setting up any state
    // first.
    void Stop(const Ice::Current&) override { throw IIcePendingException(); }
    void GetProperty(const std::string& name, std::string& value, const Ice::Current&) override
    {
        // The name selects the outcome: an empty one gives a declared exception, "undeclared"
        // gives one outside the operation's exception list, and any other is echoed, so
        // "Display.Width" returns "Display.Width=value".
        if (name.empty()) {
            throw IIceInvalidArgumentException();
        }
        if (name == "undeclared") {
            throw IIceFailedException(); // not declared by GetProperty
        }
        value = name + "=value";
    }
    void SetProperty(const std::string&, const std::string&, const Ice::Current&) override {}
    void LoadProperties(const std::string&, const Ice::Current&) override {}
    void SaveProperties(const std::string&, const Ice::Current&) override {}
    void CreateReceiverSession(IIceSessionPrx& session, const Ice::Current& current) override
    {
        // Passing true makes the session remove itself on Destroy, just as a created display does.
        session = IIceSessionPrx::uncheckedCast(current.adapter->addWithUUID(new TestSession(true)));
    }
    void AddEventHandler(const IIceAppEventsPrx& handler, const Ice::Current&) override
    {
        // A null proxy is a legal value on the wire and arrives here as null, so the servant has
        // to refuse it itself. The check comes before the lock, and an earlier handler stays
        // installed.
        if (!handler) {
            throw IIceInvalidArgumentException();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = handler;
    }
    void RemoveEventHandler(const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clearing is harmless when no handler is installed; IsEventHandlerInstalled then reports
        // false.
        m_handler = nullptr;
    }
    void IsEventHandlerInstalled(bool& installed, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        installed = static_cast<bool>(m_handler);
    }
    void CreateControlPanel(IIceControlPanelPrx& panel, const Ice::Current& current) override
    {
        panel = IIceControlPanelPrx::uncheckedCast(current.adapter->addWithUUID(new TestControlPanel));
    }
    void DisableSplash(const Ice::Current&) override {}

private:
    // Guards m_handler: Ice handles may not be read in one thread while another assigns them, and
    // dispatches can overlap when the pool has several threads.
    std::mutex m_mutex;
    IIceAppEventsPrx m_handler;
};

class TestAppEvents : public IIceAppEvents
{
public:
    void OnExit(const Ice::Current&) override { ++exits; }
    std::atomic<int> exits{0};
};

// Records each event by name, with the argument's ordinal where there is one.
class TestSessionEvents : public IIceSessionEvents
{
public:
    void OnConnecting(const Ice::Current&) override { record("OnConnecting"); }
    void OnConnectFailed(IIceConnectFailedReason reason, const Ice::Current&) override
    {
        // The enumerator converts to its integer value, so the thirteenth ordinal is recorded as
        // "OnConnectFailed 13", and tests compare plain strings.
        record("OnConnectFailed " + std::to_string(reason));
    }
    void OnConnected(const Ice::Current&) override { record("OnConnected"); }
    void OnAuthenticating(const Ice::Current&) override { record("OnAuthenticating"); }
    void OnAuthenticated(const Ice::Current&) override { record("OnAuthenticated"); }
    void OnAuthorizing(const Ice::Current&) override { record("OnAuthorizing"); }
    void OnAuthorized(const Ice::Current&) override { record("OnAuthorized"); }
    void OnDisconnect(IIceDisconnectReason reason, const Ice::Current&) override
    {
        record("OnDisconnect " + std::to_string(reason));
    }
    void OnConnectionOk(const Ice::Current&) override { record("OnConnectionOk"); }
    void OnConnectionWarning(const Ice::Current&) override { record("OnConnectionWarning"); }
    // The two prompt operations answer through out parameters and record nothing, so they leave no
    // entry in events().
    void OnPromptUsernamePassword(bool& supplied, std::string& userName, std::string& password,
                                  const Ice::Current&) override
    {
        supplied = true;
        userName = "operator";
        password = "pw";
    }
    void OnPromptPamResponse(IIcePamMessageStyle style, const std::string& message, std::string& response,
                             const Ice::Current&) override
    {
        // Joining the style's ordinal and the message into one string lets a single comparison
        // prove that both arguments arrived: style 3 with "Token:" gives "3:Token:".
        response = std::to_string(style) + ":" + message;
    }

    // Returns a copy taken under the lock, so the test thread can poll it while a dispatch thread
    // is still adding events.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
};
using TestSessionEventsPtr = IceUtil::Handle<TestSessionEvents>;

// Slice type ids as Ice reports them: fully scoped, with a leading "::". They are spelled out by
// hand so that a renamed module or interface fails the test.
const std::string appId = "::KvrQxreceiver::IIceApp";
const std::string appEventsId = "::KvrQxreceiver::IIceAppEvents";
const std::string controlPanelId = "::KvrQxreceiver::IIceControlPanel";
const std::string sessionId = "::KvrQxreceiver::IIceSession";
const std::string sessionEventsId = "::KvrQxreceiver::IIceSessionEvents";
const std::string virtualDisplayId = "::KvrQxreceiver::IIceVirtualDisplay";
// Must stay below the six ids. Namespace-scope objects with dynamic initialization are built in
// order of definition within a source file, so placed higher up the list would copy strings that
// are not constructed yet.
const std::vector<std::string> allIds = {appId,     appEventsId,     controlPanelId,
                                         sessionId, sessionEventsId, virtualDisplayId};

// Gives the ids that a proxy of the given type must not claim, in the order of allIds. One of the
// six known ids leaves five; an id not in the list would leave all six.
std::vector<std::string> othersThan(const std::string& id)
{
    std::vector<std::string> others;
    for (const std::string& other : allIds) {
        if (other != id) {
            others.push_back(other);
        }
    }
    return others;
}

// The highest enumerator travels as one byte; one past it is refused when read.
// (Writing it cannot be tried from C++: such a value is outside the enum's range.)
template <class E> void expectEnumeratorRange(const Ice::CommunicatorPtr& communicator, int count)
{
    // Adds the count to any failure message, which tells apart the enum types that run through the
    // same lines.
    SCOPED_TRACE(count);
    // The 1.0 encoding is named explicitly because the byte layout under test belongs to it and
    // should not follow the communicator's default. For a count of 14, the write must yield the
    // single byte 13, reading it back must give 13, and a byte of 14 must be refused.
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.write(static_cast<E>(count - 1));
    std::vector<Ice::Byte> bytes;
    out.finished(bytes);
    EXPECT_EQ(std::vector<Ice::Byte>{static_cast<Ice::Byte>(count - 1)}, bytes);
    E value;
    // The stream may be a temporary because the value is fully read before the statement ends, and
    // the bytes it refers to live on in the function.
    Ice::InputStream(communicator, Ice::Encoding_1_0, bytes).read(value);
    EXPECT_EQ(count - 1, static_cast<int>(value));

    // The stream refers to the vector without copying it: keep it alive.
    const std::vector<Ice::Byte> tooLarge = {static_cast<Ice::Byte>(count)};
    Ice::InputStream in(communicator, Ice::Encoding_1_0, tooLarge);
    EXPECT_THROW(in.read(value), Ice::MarshalException);
}

} // namespace

// Each interface derives directly from Ice::Object, so its list of ids has exactly two entries.
// The last list in each row names operations that belong to other interfaces, such as Connect for
// IIceApp. A new interface needs an id in allIds as well as a row here.
TEST(KvrQxreceiverContract, TypeIdsAndDispatchTables)
{
    QxTest::IceTestPair ice;
    const std::vector<QxTest::TypeIdContract> rows = {
        {"IIceApp",
         ice.add(new TestApp),
         {"::Ice::Object", appId},
         appId,
         othersThan(appId),
         {"Destroy", "Connect", "OnExit"}},
        {"IIceAppEvents",
         ice.add(new TestAppEvents),
         {"::Ice::Object", appEventsId},
         appEventsId,
         othersThan(appEventsId),
         {"GetVersion", "OnConnecting"}},
        {"IIceControlPanel",
         ice.add(new TestControlPanel),
         {"::Ice::Object", controlPanelId},
         controlPanelId,
         othersThan(controlPanelId),
         {"GetVersion", "Connect", "GetResolution"}},
        {"IIceSession",
         ice.add(new TestSession),
         {"::Ice::Object", sessionId},
         sessionId,
         othersThan(sessionId),
         {"Show", "GetResolution", "OnConnected", "CreateControlPanel"}},
        {"IIceSessionEvents",
         ice.add(new TestSessionEvents),
         {"::Ice::Object", sessionEventsId},
         sessionEventsId,
         othersThan(sessionEventsId),
         {"OnExit", "Connect"}},
        {"IIceVirtualDisplay",
         ice.add(new TestVirtualDisplay),
         {"::Ice::Object", virtualDisplayId},
         virtualDisplayId,
         othersThan(virtualDisplayId),
         {"Connect", "Show"}},
    };
    for (const auto& row : rows) {
        QxTest::expectTypeIdContract(row);
    }
}

TEST(KvrQxreceiverContract, OperationModes)
{
    // Setting Ice.Warn.Dispatch to 0 stops Ice from logging warnings about failed dispatches,
    // which would otherwise clutter the test output.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    // The mode travels with every request and the servant side checks it, so changing it in the
    // Slice definition breaks callers built against the old one. Here the operations that only
    // report something are idempotent. SetProperty and SetResolution are normal although repeating
    // them might look harmless, so a mode cannot be guessed from behaviour.
    const Ice::OperationMode normal = Ice::Normal;
    const Ice::OperationMode idempotent = Ice::Idempotent;
    QxTest::expectModesChecked("IIceApp", ice.add(new TestApp),
                               {{"GetVersion", idempotent},
                                {"Start", normal},
                                {"Stop", normal},
                                {"GetProperty", idempotent},
                                {"SetProperty", normal},
                                {"LoadProperties", normal},
                                {"SaveProperties", normal},
                                {"CreateReceiverSession", normal},
                                {"AddEventHandler", normal},
                                {"RemoveEventHandler", normal},
                                {"IsEventHandlerInstalled", idempotent},
                                {"CreateControlPanel", normal},
                                {"DisableSplash", normal}});
    QxTest::expectModesChecked("IIceAppEvents", ice.add(new TestAppEvents), {{"OnExit", normal}});
    QxTest::expectModesChecked("IIceControlPanel", ice.add(new TestControlPanel),
                               {{"Destroy", normal},
                                {"Show", normal},
                                {"Hide", normal},
                                {"ShowErrorDialogs", normal},
                                {"HideErrorDialogs", normal}});
    QxTest::expectModesChecked("IIceSession", ice.add(new TestSession),
                               {{"Destroy", normal},
                                {"Connect", normal},
                                {"Disconnect", normal},
                                {"AddEventHandler", normal},
                                {"RemoveEventHandler", normal},
                                {"IsEventHandlerInstalled", idempotent},
                                {"ShowAuthenticationDialogs", normal},
                                {"HideAuthenticationDialogs", normal},
                                {"IsConnected", idempotent},
                                {"CreateVirtualDisplay", normal}});
    QxTest::expectModesChecked("IIceSessionEvents", ice.add(new TestSessionEvents),
                               {{"OnConnecting", normal},
                                {"OnConnectFailed", normal},
                                {"OnConnected", normal},
                                {"OnAuthenticating", normal},
                                {"OnAuthenticated", normal},
                                {"OnAuthorizing", normal},
                                {"OnAuthorized", normal},
                                {"OnDisconnect", normal},
                                {"OnConnectionOk", normal},
                                {"OnConnectionWarning", normal},
                                {"OnPromptUsernamePassword", normal},
                                {"OnPromptPamResponse", normal}});
    QxTest::expectModesChecked(
        "IIceVirtualDisplay", ice.add(new TestVirtualDisplay),
        {{"Destroy", normal}, {"GetResolution", idempotent}, {"SetResolution", normal}});
}

TEST(KvrQxreceiverContract, EnumeratorsTravelAsOneByteWithinTheirCount)
{
    // The streams encode and decode in memory, so a bare communicator without adapter or proxy is
    // enough.
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator();
    // Each number is the count of enumerators, one more than the highest ordinal: 14 means 0 to
    // 13. Adding an enumerator to the Slice definition means raising the count here.
    expectEnumeratorRange<IIceConnectFailedReason>(communicator, 14);
    expectEnumeratorRange<IIceDisconnectReason>(communicator, 6);
    expectEnumeratorRange<IIcePamMessageStyle>(communicator, 4);
    // Ice wants a communicator destroyed explicitly before its last handle goes. Failed EXPECT
    // checks in the helper do not leave the function, so this line is still reached after them.
    communicator->destroy();
}

TEST(KvrQxreceiverContract, DeclaredExceptionsKeepTheirClassUndeclaredOnesDoNot)
{
    QxTest::IceTestPair ice;
    auto app = ice.addAs<IIceAppPrx>(new TestApp);
    EXPECT_THROW(app->Stop(), IIcePendingException);
    std::string value;
    EXPECT_THROW(app->GetProperty("", value), IIceInvalidArgumentException);
    EXPECT_THROW(app->AddEventHandler(nullptr), IIceInvalidArgumentException);
    // An exception outside the operation's list reaches the caller as Ice::UnknownUserException,
    // with only the type id left as text. A plain EXPECT_THROW could not check that text, hence
    // the try block. FAIL returns from the test if the call succeeds unexpectedly.
    try {
        app->GetProperty("undeclared", value);
        FAIL() << "no exception";
    } catch (const Ice::UnknownUserException& e) {
        EXPECT_EQ("::KvrQxreceiver::IIceFailedException", e.unknown);
    }

    auto display = ice.addAs<IIceVirtualDisplayPrx>(new TestVirtualDisplay);
    try {
        // The width of 8192 is above the servant's limit of 4096. Catching by the base class and
        // asking for the virtual ice_id shows that the derived class survived the trip.
        display->SetResolution(8192, 4320);
        FAIL() << "no exception";
    } catch (const IIceException& e) {
        EXPECT_EQ("::KvrQxreceiver::IIceNotAuthorizedException", e.ice_id());
    }
}

TEST(KvrQxreceiverContract, CreatedObjectsTravelAsProxiesUntilDestroyed)
{
    QxTest::IceTestPair ice;
    auto app = ice.addAs<IIceAppPrx>(new TestApp);
    std::string version;
    app->GetVersion(version);
    EXPECT_EQ("9.8.7", version);
    std::string value;
    app->GetProperty("Display.Width", value);
    EXPECT_EQ("Display.Width=value", value);

    // Starts as true so that the expected false can only come from the call; the later out
    // variables likewise start at values that differ from the expected ones.
    bool installed = true;
    app->IsEventHandlerInstalled(installed);
    EXPECT_FALSE(installed);
    app->AddEventHandler(ice.addAs<IIceAppEventsPrx>(new TestAppEvents));
    app->IsEventHandlerInstalled(installed);
    EXPECT_TRUE(installed);

    IIceSessionPrx session;
    app->CreateReceiverSession(session);
    // ASSERT rather than EXPECT, because the calls below would go through a null proxy if the
    // factory had returned none.
    ASSERT_TRUE(session);
    // The refused call comes first, which shows that a failed Connect does not keep the session
    // from connecting afterwards.
    EXPECT_THROW(session->Connect("", 42966), IIceInvalidArgumentException);
    session->Connect("127.0.0.1", 42966);
    bool connected = false;
    session->IsConnected(connected);
    EXPECT_TRUE(connected);

    IIceVirtualDisplayPrx display;
    session->CreateVirtualDisplay(display);
    ASSERT_TRUE(display);
    Ice::Int width = 0;
    Ice::Int height = 0;
    display->GetResolution(width, height);
    EXPECT_EQ(1920, width);
    EXPECT_EQ(1080, height);
    // A twoway call returns only after the servant has finished, so the display is already out of
    // the adapter when the next line calls it. Session and display are separate entries:
    // destroying the session would not remove the display.
    display->Destroy();
    EXPECT_THROW(display->GetResolution(width, height), Ice::ObjectNotExistException);
    session->Destroy();
    EXPECT_THROW(session->IsConnected(connected), Ice::ObjectNotExistException);

    IIceControlPanelPrx panel;
    app->CreateControlPanel(panel);
    ASSERT_TRUE(panel);
    EXPECT_NO_THROW(panel->Show());
}

TEST(KvrQxreceiverContract, EventArgumentsAndOutParametersInOrder)
{
    QxTest::IceTestPair ice;
    // The test keeps its own handle to the servant besides the adapter's, so it can read the
    // recorded events directly instead of through the proxy.
    TestSessionEventsPtr servant = new TestSessionEvents;
    auto events = ice.addAs<IIceSessionEventsPrx>(servant);

    bool supplied = false;
    std::string userName;
    std::string password;
    // The two strings differ, so user name and password arriving in swapped places would be
    // noticed.
    events->OnPromptUsernamePassword(supplied, userName, password);
    EXPECT_TRUE(supplied);
    EXPECT_EQ("operator", userName);
    EXPECT_EQ("pw", password);

    std::string response;
    events->OnPromptPamResponse(PamStyleTextInfo, "Token:", response);
    EXPECT_EQ("3:Token:", response);

    // Both calls are twoway and come from one thread, so the second starts after the first has
    // been recorded and the order is fixed.
    events->OnConnectFailed(ConnectFailedReserved13);
    events->OnDisconnect(DisconnectReasonConnectionError);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
    EXPECT_EQ((std::vector<std::string>{"OnConnectFailed 13", "OnDisconnect 5"}), servant->events());
}

TEST(KvrQxreceiverContract, OnlyOperationsWithoutAnswerGoOneway)
{
    QxTest::IceTestPair ice;
    auto app = ice.addAs<IIceAppPrx>(new TestApp);
    std::string version;
    // Ice refuses a oneway call on the caller's side when the operation has out parameters or
    // declares exceptions, since both need a reply. GetVersion has an out parameter; Start has
    // none, so its refusal comes from its exception list.
    EXPECT_THROW(app->ice_oneway()->GetVersion(version), Ice::TwowayOnlyException);
    EXPECT_THROW(app->ice_oneway()->Start(), Ice::TwowayOnlyException);
    // A oneway call brings back no result, so this shows only that Ice accepted the request for
    // sending, not that the servant ran.
    EXPECT_NO_THROW(app->ice_oneway()->DisableSplash());

    TestSessionEventsPtr servant = new TestSessionEvents;
    auto events = ice.addAs<IIceSessionEventsPrx>(servant);
    std::string response;
    EXPECT_THROW(events->ice_oneway()->OnPromptPamResponse(PamStylePromptEchoOff, "Password:", response),
                 Ice::TwowayOnlyException);
    events->ice_oneway()->OnConnecting();
    // The oneway call can return before the servant has run, so the test must wait for the event;
    // comparing at once would race with the dispatch thread. The wait ends as soon as one event is
    // recorded.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !servant->events().empty(); }, 60000));
    EXPECT_EQ(std::vector<std::string>{"OnConnecting"}, servant->events());
}
