// The virtual display and control panel servants, and requests to every
// session-side servant that are hostile, forged or out of order.
#include "IceSessionFixture.h"

#include "automation/IceQxreceiverApp.h"
#include "automation/SessionEventSender.h"
#include "ui/ErrorHandler.h"
#include "ui/KvMessageBox.h"
#include "ui/KvMessageBoxBody.h"
#include "ui/KvMessageBrowser.h"

#include <Ice/OutputStream.h>
#include <QApplication>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <climits>

namespace QxAutomationTest {
namespace {

using namespace std::chrono_literals;
using KvrQxreceiver::IIceControlPanelPrx;
using KvrQxreceiver::IIceSessionPrx;
using KvrQxreceiver::IIceVirtualDisplayPrx;

// On the GUI thread, closes each message box the error handler opens with
// OK, keeping its text, while it lives.
class ErrorBoxCloser
{
public:
    ErrorBoxCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // The cast gives null for other kinds of window. The visibility test passes over a
                // box that is already closed but not yet deleted, so its text is kept once.
                auto* box = qobject_cast<KvMessageBox*>(widget);
                if (box && box->isVisible()) {
                    // The text is read before the click, because closing the box may also dispose
                    // of its contents.
                    texts.push_back(box->body()->message->toPlainText());
                    box->body()->okPB->click();
                }
            }
        });
        // The timer fires only while this thread runs events, so a box is closed during pumpUntil
        // and not during a blocking call.
        m_timer.start(5);
    }
    ~ErrorBoxCloser()
    {
        m_timer.stop();
        // Qt does not run pending deleteLater calls in a plain sendPostedEvents, so the event type
        // is named here. Boxes that were closed are then gone before the next test looks at the
        // top-level windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // In the order the boxes were closed, and never emptied, so a test can tell a later box by its
    // index. It is used on the GUI thread only and needs no lock.
    std::vector<QString> texts;

private:
    QTimer m_timer;
};

// The plain text a code's message shows as.
QString shownText(int code)
{
    // The message is markup, while the closer keeps plain text. Passing it through a text document
    // strips the markup in the same way, so the two strings can be compared.
    QTextDocument document;
    document.setHtml(Receiver::ErrorHandler::messageForCode(code));
    return document.toPlainText();
}

class IceQxreceiverDisplayAndPanelTest : public IceSessionFixture
{
protected:
    // The returned proxy carries the client's token in its context; without it the servant answers
    // as if the object did not exist. The call blocks the GUI thread, so creating a display must
    // not depend on that thread.
    IIceVirtualDisplayPrx createDisplay(const IIceSessionPrx& session)
    {
        IIceVirtualDisplayPrx display;
        session->CreateVirtualDisplay(display);
        return withToken(display);
    }

    IIceControlPanelPrx createPanel()
    {
        IIceControlPanelPrx panel;
        app()->CreateControlPanel(panel);
        return withToken(panel);
    }

    // Destroy can return before the session has been handed back, so the helper pumps until the
    // director has logged it. Any earlier "destroySession" entry in the log would satisfy the wait
    // at once, so use it once per test or clear the log first. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void destroy(const IIceSessionPrx& session)
    {
        callWhileGuiRuns([&] { session->Destroy(); });
        ASSERT_TRUE(pumpUntil([&] { return director.log.has("destroySession"); }));
    }
};

TEST_F(IceQxreceiverDisplayAndPanelTest, ResolutionNeedsAConnectedSession)
{
    IIceSessionPrx session = createSession();
    AutomationSession* scripted = director.lastSession();
    ASSERT_NE(scripted, nullptr);
    IIceVirtualDisplayPrx display = createDisplay(session);
    // A value no query would give: finding -7 afterwards shows that the refused call wrote
    // nothing.
    int width = -7;
    int height = -7;
    EXPECT_THROW(display->GetResolution(width, height), KvrQxreceiver::IIcePendingException);
    EXPECT_THROW(display->SetResolution(800, 600), KvrQxreceiver::IIcePendingException);
    EXPECT_EQ(width, -7);
    // The refusal comes before the session is asked, so no size was passed on.
    EXPECT_TRUE(director.log.texts("setDisplayResolution").empty());

    scripted->connected = true;
    // The session's query set nothing: 0 x 0.
    display->GetResolution(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // The servant keeps no size of its own: the second query must give the new values, not the 0 x
    // 0 from before.
    scripted->width = 1920;
    scripted->height = 1080;
    scripted->resolutionKnown = true;
    display->GetResolution(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);

    // After a disconnect: pending again.
    callWhileGuiRuns([&] { session->Disconnect(); });
    EXPECT_THROW(display->GetResolution(width, height), KvrQxreceiver::IIcePendingException);
}

TEST_F(IceQxreceiverDisplayAndPanelTest, SizesPassUnchangedAndTheSendersAnswerDecides)
{
    IIceSessionPrx session = createSession();
    AutomationSession* scripted = director.lastSession();
    ASSERT_NE(scripted, nullptr);
    scripted->connected = true;
    IIceVirtualDisplayPrx display = createDisplay(session);
    // The servant checks no range: zero, negative and largest values all go to the session, and
    // only the answer from there decides whether the call fails.
    for (const auto& size : std::vector<std::pair<int, int>>{{0, 0}, {-1, -1}, {INT_MAX, INT_MAX}, {1280, 720}})
        display->SetResolution(size.first, size.second);
    // Comparing the whole list checks the order too, and that each call was passed on exactly
    // once. The two leading zeros are the same for every call; the client gives only width and
    // height.
    EXPECT_EQ(director.log.texts("setDisplayResolution"),
              (std::vector<std::string>{"setDisplayResolution 0 0 0 0", "setDisplayResolution 0 0 -1 -1",
                                        "setDisplayResolution 0 0 2147483647 2147483647",
                                        "setDisplayResolution 0 0 1280 720"}));

    // Only a missing authorization has an exception of its own. The other two failures both reach
    // the client as the general failed exception.
    scripted->failure = AutomationSession::Failure::NotAuthorized;
    EXPECT_THROW(display->SetResolution(800, 600), KvrQxreceiver::IIceNotAuthorizedException);
    scripted->failure = AutomationSession::Failure::NotSupported;
    EXPECT_THROW(display->SetResolution(800, 600), KvrQxreceiver::IIceFailedException);
    scripted->failure = AutomationSession::Failure::Other;
    EXPECT_THROW(display->SetResolution(800, 600), KvrQxreceiver::IIceFailedException);
    int width = 0;
    int height = 0;
    // The failure set for the last SetResolution is still in force, so the query must report it in
    // the same way.
    EXPECT_THROW(display->GetResolution(width, height), KvrQxreceiver::IIceFailedException);
}

TEST_F(IceQxreceiverDisplayAndPanelTest, ADisplayOutlivingItsSessionAnswersPendingUntilItIsDestroyed)
{
    IIceSessionPrx session = createSession();
    AutomationSession* scripted = director.lastSession();
    ASSERT_NE(scripted, nullptr);
    IIceVirtualDisplayPrx display = createDisplay(session);
    destroy(session);
    // The display still holds the session object.
    EXPECT_FALSE(director.log.has("session deleted"));
    int width = 0;
    int height = 0;
    // The display is a separate Ice object and is still registered, so the answer is pending and
    // not ObjectNotExistException, which would mean that the display itself had gone.
    EXPECT_THROW(display->GetResolution(width, height), KvrQxreceiver::IIcePendingException);
    EXPECT_THROW(display->SetResolution(640, 480), KvrQxreceiver::IIcePendingException);
    display->Destroy();
    // Destroying the display gives up the last hold on the session object. Its deletion happens in
    // the event loop, hence the pumping.
    EXPECT_TRUE(pumpUntil([&] { return director.log.has("session deleted"); }));
    EXPECT_THROW(display->Destroy(), Ice::ObjectNotExistException);
}

TEST_F(IceQxreceiverDisplayAndPanelTest, ControlPanelsActThroughTheDirectorAndShareTheErrorDialogFlag)
{
    // The flag belongs to the whole process, not to a panel or a test, so the test sets its
    // starting value instead of trusting what an earlier one left.
    Receiver::StartupOptions::instance().errorDialogsShown.store(true);
    IIceControlPanelPrx first = createPanel();
    IIceControlPanelPrx second = createPanel();
    first->HideErrorDialogs();
    EXPECT_FALSE(Receiver::StartupOptions::instance().errorDialogsShown.load());
    second->ShowErrorDialogs();
    EXPECT_TRUE(Receiver::StartupOptions::instance().errorDialogsShown.load());
    // Show and Hide hand the work to the director from the dispatch thread
    // and return without the GUI thread.
    first->Show();
    second->Hide();
    // Starts as true, so that false below can only have been written by madeOnGui.
    bool gui = true;
    ASSERT_TRUE(director.log.madeOnGui("showControlPanel", &gui));
    EXPECT_FALSE(gui);
    EXPECT_TRUE(director.log.has("hideControlPanel"));
    // Destroying one panel must leave the other usable, as the last Hide shows.
    first->Destroy();
    EXPECT_THROW(first->Show(), Ice::ObjectNotExistException);
    second->Hide();
}

// The flag a panel switches is the one the receiver's error handler obeys:
// with the dialogs hidden a connect failure (code 1) shows no box, while the
// password-change notice (code 33) reported after it still does; shown again
// from another panel, the connect failure's box opens.
TEST_F(IceQxreceiverDisplayAndPanelTest, TheErrorHandlerObeysTheErrorDialogFlagOfAnyPanel)
{
    // The test watches real message boxes, so no sink may stand between the error handler and the
    // screen.
    Receiver::ErrorHandler::setSink(nullptr);
    Receiver::StartupOptions::instance().errorDialogsShown.store(true);
    IIceControlPanelPrx first = createPanel();
    IIceControlPanelPrx second = createPanel();
    // Must exist before the first report, because nothing else in the test presses OK on a box.
    ErrorBoxCloser closer;

    first->HideErrorDialogs();
    Receiver::ErrorHandler::reportError(1, nullptr, true);
    Receiver::ErrorHandler::reportError(33, nullptr, true);
    // The reports go in order: once the second has shown, the first had its turn.
    ASSERT_TRUE(pumpUntil([&] { return !closer.texts.empty(); }));
    QCoreApplication::sendPostedEvents();
    // Had code 1 shown a box, its text would be first and the count 2. Sending the posted events
    // beforehand gives a late box its chance to appear.
    ASSERT_EQ(closer.texts.size(), 1u);
    EXPECT_EQ(closer.texts[0], shownText(33));

    second->ShowErrorDialogs();
    Receiver::ErrorHandler::reportError(1, nullptr, true);
    // The list still holds the text of code 33 at index 0, so the new box is the second entry.
    ASSERT_TRUE(pumpUntil([&] { return closer.texts.size() >= 2; }));
    EXPECT_EQ(closer.texts[1], shownText(1));
}

TEST_F(IceQxreceiverDisplayAndPanelTest, RequestsWithoutTheTokenOrToAnObjectThatIsNotThereAreRefused)
{
    IIceSessionPrx session = createSession();
    IIceVirtualDisplayPrx display = createDisplay(session);
    IIceControlPanelPrx panel = createPanel();
    IIceSessionPrx gone = createSession();
    destroy(gone);
    // Each entry spoils one thing. An empty context drops the token, the added "x" makes it differ
    // by one character, the forged identity keeps the token but names no registered object, and
    // the destroyed session has a good token but no servant. All must give the same exception, so
    // the answer does not tell a bad token from an absent object. Later lines pick entries by
    // index, so keep the order.
    const struct
    {
        const char* label;
        Ice::ObjectPrx proxy;
    } refused[] = {
        {"session without token", session->ice_context(Ice::Context())},
        {"session with a wrong token", session->ice_context(tokenContext(token->value() + "x"))},
        {"display without token", display->ice_context(Ice::Context())},
        {"panel without token", panel->ice_context(Ice::Context())},
        {"forged identity", session->ice_identity(Ice::stringToIdentity("IceQxreceiverSession"))},
        {"destroyed session", gone},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.label);
        // ice_ping is built into every Ice object, so this shows that the token check covers more
        // than the operations of the interface.
        EXPECT_THROW(r.proxy->ice_ping(), Ice::ObjectNotExistException);
    }
    // The number of director calls so far. Finding it unchanged below shows that none of the
    // refused requests got as far as the director.
    const std::size_t calls = director.log.entries().size();
    bool connected = true;
    // An unchecked cast is needed, since a checked one would itself ask the server and be refused.
    EXPECT_THROW(IIceSessionPrx::uncheckedCast(refused[0].proxy)->Connect("h", 5000),
                 Ice::ObjectNotExistException);
    EXPECT_THROW(gone->Connect("h", 5000), Ice::ObjectNotExistException);
    EXPECT_THROW(gone->Destroy(), Ice::ObjectNotExistException);
    EXPECT_THROW(gone->RemoveEventHandler(), Ice::ObjectNotExistException);
    IIceVirtualDisplayPrx none;
    EXPECT_THROW(gone->CreateVirtualDisplay(none), Ice::ObjectNotExistException);
    EXPECT_THROW(IIceControlPanelPrx::uncheckedCast(refused[3].proxy)->HideErrorDialogs(),
                 Ice::ObjectNotExistException);
    EXPECT_EQ(director.log.entries().size(), calls);
    // The server goes on serving its client.
    session->IsConnected(connected);
    EXPECT_FALSE(connected);
}

TEST_F(IceQxreceiverDisplayAndPanelTest, ForgedStringCountsOnConnectFailThatCallOnly)
{
    IIceSessionPrx session = createSession();
    // Each count claims more characters than the four that follow it. Ice writes a size of 255 or
    // more as the byte 255 and then a four-byte integer, so "a million" is five bytes of count
    // with "host" behind it. The negative case writes that long form by hand, with -1 as the
    // integer.
    const struct
    {
        const char* label;
        std::function<void(Ice::OutputStream&)> writeCount;
    } counts[] = {
        {"2 GiB", [](Ice::OutputStream& out) { out.writeSize(INT_MAX); }},
        {"a million", [](Ice::OutputStream& out) { out.writeSize(1000000); }},
        {"negative", [](Ice::OutputStream& out) {
             out.write(Ice::Byte(255));
             out.write(Ice::Int(-1));
         }},
    };
    for (const auto& count : counts) {
        SCOPED_TRACE(count.label);
        // The parameters are encoded by hand because the generated Connect would always write a
        // count that matches its string. ice_invoke sends the bytes as they are, with the token
        // from the proxy's own context.
        Ice::OutputStream out(client, Ice::Encoding_1_0);
        out.startEncapsulation();
        count.writeCount(out);
        for (Ice::Byte b : {'h', 'o', 's', 't'})
            out.write(b);
        out.endEncapsulation();
        Ice::ByteSeq request;
        out.finished(request);
        Ice::ByteSeq reply;
        // A decoding error in the server is reported to the caller as UnknownLocalException. It
        // arises before the operation's body runs, which the empty director log below confirms.
        EXPECT_THROW(session->ice_invoke("Connect", Ice::Normal, request, reply), Ice::UnknownLocalException);
    }
    EXPECT_TRUE(director.log.texts("connectToSender").empty());
    // The same session over the same client must still work, so the bad requests cost neither the
    // connection nor the servant.
    callWhileGuiRuns([&] { session->Connect("sender", 42966); });
    EXPECT_TRUE(director.log.has("connectToSender sender"));
}

TEST_F(IceQxreceiverDisplayAndPanelTest, CallsOutOfOrderAreAnsweredWithoutHarm)
{
    IIceSessionPrx session = createSession();
    AutomationSession* scripted = director.lastSession();
    ASSERT_NE(scripted, nullptr);
    // Disconnect before any connect.
    callWhileGuiRuns([&] { session->Disconnect(); });
    // Remove without a handler, twice.
    EXPECT_THROW(session->RemoveEventHandler(), KvrQxreceiver::IIceFailedException);
    RecordingSessionEventsPtr events = new RecordingSessionEvents;
    session->AddEventHandler(addSessionEvents(events));
    // Removing succeeds once for each handler added; the second call finds none and fails as it
    // did before the first handler came.
    session->RemoveEventHandler();
    EXPECT_THROW(session->RemoveEventHandler(), KvrQxreceiver::IIceFailedException);
    // Resolution before connecting.
    IIceVirtualDisplayPrx display = createDisplay(session);
    EXPECT_THROW(display->SetResolution(800, 600), KvrQxreceiver::IIcePendingException);
    // Connect while the session is connecting: the director refuses.
    scripted->connecting = true;
    // The refusal comes from this switch; both switches are put back so that the teardown below
    // starts from an idle session.
    director.refuseConnect = true;
    EXPECT_THROW(callWhileGuiRuns([&] { session->Connect("h", 5000); }), KvrQxreceiver::IIcePendingException);
    director.refuseConnect = false;
    scripted->connecting = false;
    // Destroy twice; then every call finds nothing.
    destroy(session);
    // Called straight from the GUI thread, which is then blocked, so this refusal has to come
    // without that thread's help.
    EXPECT_THROW(session->Destroy(), Ice::ObjectNotExistException);
    EXPECT_THROW(session->Connect("h", 5000), Ice::ObjectNotExistException);
    IIceVirtualDisplayPrx none;
    EXPECT_THROW(session->CreateVirtualDisplay(none), Ice::ObjectNotExistException);
    // The display still holds the destroyed session, so it is released as well before the fixture
    // goes.
    display->Destroy();
}

// As many as one client connection may hold at once.
TEST_F(IceQxreceiverDisplayAndPanelTest, AClientsFullShareOfSessionsMadeAndDestroyedFromConcurrentCalls)
{
    constexpr int kSessions = KvrQxreceiver::IceQxreceiverApp::kMaxSessionsPerClient;
    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kSessions; ++i) {
        clients.emplace_back([&] {
            try {
                KvrQxreceiver::IIceSessionPrx session;
                app()->CreateReceiverSession(session);
                session = withToken(session);
                bool installed = false;
                session->IsEventHandlerInstalled(installed);
                session->Destroy();
            } catch (const std::exception&) {
                // An exception that left the thread's function would end the whole process, so it
                // is counted and checked on the test thread.
                ++failures;
            }
            // Counted after a failure too, otherwise the wait below would run to its limit.
            ++done;
        });
    }
    // The GUI thread runs events first and joins afterwards; joined at once, it could not serve
    // calls that need it. This is EXPECT and not ASSERT because returning with unjoined threads
    // would terminate the process.
    EXPECT_TRUE(pumpUntil([&] { return done.load() == kSessions; }));
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // The clients' Destroy calls may have returned before the sessions are deleted, so the
    // deletions are waited for before the totals are compared.
    EXPECT_TRUE(pumpUntil([&] { return director.log.texts("session deleted").size() == kSessions; }));
    EXPECT_EQ(director.log.texts("createSession").size(), static_cast<std::size_t>(kSessions));
    EXPECT_EQ(director.log.texts("destroySession").size(), static_cast<std::size_t>(kSessions));
    EXPECT_EQ(director.sessionCount(), 0u);
}

} // namespace
} // namespace QxAutomationTest
