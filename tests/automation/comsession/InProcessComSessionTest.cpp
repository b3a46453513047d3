// The receiver's start-up with the component server, driven by an in-process
// automation client thread through the class table: it creates a session
// object, installs a sink, connects, answers the credential prompt, hears the
// session connect, reads the display's resolution and lets go of every
// object; the session leaves the director and the receiver stops. The
// receiver session is scripted.
#include "ComSessionDoubles.h"
#include "InProcessStartup.h"
#include "automation/CoQxreceiverSessionFactory.h"
#include "automation/ICoQxreceiverSessionFactory.h"
#include "platform/ComClassTable.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "platform/ComServerProcess.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using QxComSessionTest::ScriptedAutomationSession;

// The director of the start-up, making scripted sessions.
class SessionUiDirector : public QxAutomationTest::RecordingUiDirector<QxComSessionTest::SessionDirector>
{
public:
    // Both journal parameters of the base get the same object, so entries recorded through either
    // one land in a single sequence. The position checks at the end of the test depend on that.
    explicit SessionUiDirector(QxTest::Journal& journal) : RecordingUiDirector(journal, journal) {}
};

class InProcessComSessionTest : public QxAutomationTest::InProcessStartupTest
{
protected:
    QxAutomationTest::RecordingSubsystems<SessionUiDirector> subsystems{journal};
    // The client hands out this member's address as a COM object, so the fixture has to outlive
    // every reference taken on it. The test therefore waits for the reference count to reach zero
    // before it ends.
    QxComSessionTest::RecordingSessionEvents sink;

    InProcessComSessionTest()
    {
        // As the program's component server installs it.
        Receiver::ICoQxreceiverSessionFactory::install(
            std::make_shared<Receiver::CoQxreceiverSessionFactory>());
    }
    // The installed factory is process-wide, so it is taken back here and does not carry over into
    // a later test.
    ~InProcessComSessionTest() override { Receiver::ICoQxreceiverSessionFactory::install(nullptr); }
};

} // namespace

TEST_F(InProcessComSessionTest, AClientConnectsASessionAnswersItsPromptAndLetsGo)
{
    QxTest::Gate served;
    // setInstance takes over the raw pointer; the "server deleted" entry checked below shows that
    // the object has gone.
    Receiver::AutomationControls::setInstance(new QxAutomationTest::ObservedComServer(served, journal));
    // The answers are set before the client thread starts, so the threads that later raise the
    // prompt see them without a lock.
    sink.answerUser = "alice";
    sink.answerPassword = "s3cret";

    struct Results
    {
        // A zeroed HRESULT would equal S_OK. Starting from E_UNEXPECTED makes a step that was
        // skipped fail its check below.
        HRESULT created = E_UNEXPECTED, started = E_UNEXPECTED, session = E_UNEXPECTED,
                handler = E_UNEXPECTED, hidden = E_UNEXPECTED, connected = E_UNEXPECTED,
                display = E_UNEXPECTED, resolution = E_UNEXPECTED;
        LONG isConnected = 0, width = 0, height = 0;
        bool ok = false;
        std::string user, password;
    } results;
    // The lambda runs on the client thread and captures this frame by reference. It asserts
    // nothing itself: it fills results, which are checked after runWithClient has returned.
    std::thread client = QxAutomationTest::startComClient(
        served, results.created, [&](Platform::ComPtr<ICoQxreceiverApp>& app) {
            {
                Platform::ComPtr<ICoQxreceiverSession> session;
                // If the creation failed, app is null, session stays null too, and the remaining
                // steps are skipped with their results still at E_UNEXPECTED.
                if (app) {
                    results.started = app->Start();
                    results.session = app->CreateReceiverSession(session.put());
                }
                if (session) {
                    results.handler = session->AddEventHandler(&sink);
                    results.hidden = session->HideAuthenticationDialogs();
                    BSTR host = Platform::bstrFromUtf8("127.0.0.1");
                    results.connected = session->Connect(host, 42966);
                    // An input BSTR stays the caller's under COM's rules, so the client frees it
                    // once Connect has returned.
                    SysFreeString(host);
                    // The session's own threads report the connect.
                    ScriptedAutomationSession* scripted = subsystems.director->last;
                    scripted->width = 1920;
                    scripted->height = 1080;
                    scripted->raiseFromThread([&](ScriptedAutomationSession& s) {
                        s.m_onConnecting.emit();
                        s.m_onGetUsernamePassword.emit(&results.ok, &results.user, &results.password);
                        // Set before the signal, so that a client which has heard OnConnected gets
                        // 1 from IsConnected.
                        s.connected = true;
                        s.m_onConnected.emit();
                    });
                    // The third call is OnConnected. A time-out is not acted on here: the client
                    // still goes on to release its objects, and the comparison of the calls below
                    // fails instead.
                    QxTest::waitUntil([&] { return sink.count() >= 3; }, std::chrono::seconds(30));
                    session->IsConnected(&results.isConnected);
                    Platform::ComPtr<ICoQxreceiverVirtualDisplay> display;
                    results.display = session->CreateVirtualDisplay(display.put());
                    if (display)
                        results.resolution = display->GetResolution(&results.width, &results.height);
                }
                // Every object let go: the last one stops the receiver.
                session.reset();
                // app is a reference to the caller's pointer, so it does not go out of scope with
                // this lambda and has to be emptied by hand.
                app.reset();
            }
        });
    const int status = runWithClient(subsystems, served, client);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(results.created, S_OK);
    EXPECT_EQ(results.started, S_OK);
    EXPECT_EQ(results.session, S_OK);
    EXPECT_EQ(results.handler, S_OK);
    EXPECT_EQ(results.hidden, S_OK);
    EXPECT_EQ(results.connected, S_OK);
    EXPECT_TRUE(results.ok);
    EXPECT_EQ(results.user, "alice");
    EXPECT_EQ(results.password, "s3cret");
    EXPECT_EQ(sink.calls(),
              (std::vector<std::string>{"OnConnecting", "OnPromptUsernamePassword", "OnConnected"}));
    EXPECT_EQ(results.isConnected, 1);
    EXPECT_EQ(results.display, S_OK);
    EXPECT_EQ(results.resolution, S_OK);
    EXPECT_EQ(results.width, 1920);
    EXPECT_EQ(results.height, 1080);
    EXPECT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(Platform::ComServerProcess::count(), 0u);

    // The session left the director with its object, and went.
    const std::vector<std::string> entries = journal.entries();
    // Gives the index of the first match, or entries.size() when there is none. The presence loop
    // is needed for that reason: a missing "disconnectAll" would otherwise still count as later
    // than "destroySession".
    auto at = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) - entries.begin();
    };
    for (const char* entry : {"started", "createSession", "connectToSender 127.0.0.1", "disconnect(1)",
                              "destroySession", "disconnectAll", "server deleted"})
        EXPECT_LT(at(entry), static_cast<long>(entries.size())) << entry << " missing";
    EXPECT_LT(at("started"), at("createSession"));
    EXPECT_LT(at("disconnect(1)"), at("destroySession"));
    EXPECT_LT(at("destroySession"), at("disconnectAll"));
    // The session's deletion may need this thread's event loop, so the wait processes events
    // instead of just polling.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return subsystems.director->lastDeleted.load(); }, 30000));
}
