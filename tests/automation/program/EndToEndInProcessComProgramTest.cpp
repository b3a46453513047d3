// The receiver's own start-up with the component server, inside the test
// process, with the program's director and its real sessions: an automation
// client thread creates the application object through the class table,
// starts the receiver, creates a session object, installs its sink, hides the
// credential dialogs and connects to the scripted Sender, which holds an
// account over SSL. The session asks the client for the credentials on a
// thread of its own, the Sender sees exactly the client's answer, the client
// hears OnConnected and reads the Sender's display size through the virtual
// display. It then lets go of every object: the session leaves the director,
// and the last release stops the receiver, whose main returns 0.
#include "ComSessionDoubles.h"
#include "IceAppTestSupport.h"
#include "InProcessStartup.h"
#include "app/IUiDirector.h"
#include "app/PropertyAccessors.h"
#include "app/ReceiverSubsystems.h"
#include "automation/CoQxreceiverSessionFactory.h"
#include "automation/ICoQxreceiverSessionFactory.h"
#include "director/UIDirector.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "platform/ComServerProcess.h"
#include "program/ProgramDirectorFactory.h"
#include "session/ReceiverSecurityContext.h"
#include "support/Gate.h"
#include "support/ScriptedSecurity.h"
#include "support/ScriptedSender.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxTest::ScriptedSender;

class EndToEndInProcessComProgramTest : public QxAutomationTest::InProcessStartupTest
{
protected:
    EndToEndInProcessComProgramTest() : sender(QxAppTest::sslProperties())
    {
        // As the program's component server installs it.
        Receiver::ICoQxreceiverSessionFactory::install(std::make_shared<Receiver::CoQxreceiverSessionFactory>());
        sender.script(
            ScriptedSender::securityName, "getSupportedAuthenticationMethods",
            QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
        sender.security().setAccount("bob", "", "pw-42");
    }
    ~EndToEndInProcessComProgramTest() override
    {
        Receiver::ICoQxreceiverSessionFactory::install(nullptr);
        SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
    }

    // The program's subsystems, noting the director the program's factory
    // makes; no directory of Senders and no error boxes.
    Receiver::ReceiverSubsystems subsystems{
        [this](int count, Receiver::IReceiverApplication* application, bool splash) {
            std::shared_ptr<Receiver::IUiDirector> made =
                Receiver::ProgramDirectorFactory::create(count, application, splash);
            director.store(dynamic_cast<Receiver::UIDirector*>(made.get()));
            return made;
        },
        [this](int code, bool) { journal.add("reportError " + std::to_string(code)); }};
    std::atomic<Receiver::UIDirector*> director{nullptr};
    ScriptedSender sender;
    QxComSessionTest::RecordingSessionEvents sink;
};

bool has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

} // namespace

TEST_F(EndToEndInProcessComProgramTest, AClientConnectsARealSessionAnswersItsPromptAndLetsGoAndTheReceiverStops)
{
    QxTest::Gate served;
    Receiver::AutomationControls::setInstance(new QxAutomationTest::ObservedComServer(served, journal));
    sink.answerUser = "bob";
    sink.answerPassword = "pw-42";
    const int senderPort = sender.port();

    struct Results
    {
        HRESULT created = E_UNEXPECTED, started = E_UNEXPECTED, session = E_UNEXPECTED, handler = E_UNEXPECTED,
                hidden = E_UNEXPECTED, connected = E_UNEXPECTED, display = E_UNEXPECTED,
                resolution = E_UNEXPECTED;
        LONG isConnected = 0, width = 0, height = 0;
        bool heardTheOutcome = false;
        std::size_t sessionsWhileHeld = 0;
        bool sessionLeftTheDirector = false;
    } results;
    std::thread client = QxAutomationTest::startComClient(
        served, results.created, [&](Platform::ComPtr<ICoQxreceiverApp>& app) {
            {
                Platform::ComPtr<ICoQxreceiverSession> session;
                if (app) {
                    results.started = app->Start();
                    results.session = app->CreateReceiverSession(session.put());
                }
                Receiver::UIDirector* made = director.load();
                if (session && made) {
                    results.sessionsWhileHeld = made->getSessions().size();
                    results.handler = session->AddEventHandler(&sink);
                    results.hidden = session->HideAuthenticationDialogs();
                    BSTR host = Platform::bstrFromUtf8("127.0.0.1");
                    results.connected = session->Connect(host, senderPort);
                    SysFreeString(host);
                    results.heardTheOutcome = QxTest::waitUntil(
                        [&] {
                            const std::vector<std::string> calls = sink.calls();
                            return has(calls, "OnConnected") ||
                                   std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
                                       return call.rfind("OnConnectFailed", 0) == 0;
                                   });
                        },
                        60s);
                    session->IsConnected(&results.isConnected);
                    Platform::ComPtr<ICoQxreceiverVirtualDisplay> display;
                    results.display = session->CreateVirtualDisplay(display.put());
                    if (display)
                        results.resolution = display->GetResolution(&results.width, &results.height);
                }
                // The session object and its display go first; the session
                // leaves the director while the receiver still runs.
                session.reset();
                if (made)
                    results.sessionLeftTheDirector =
                        QxTest::waitUntil([&] { return made->getSessions().empty(); }, 60s);
                // The last object: the receiver stops.
                app.reset();
            }
        });
    // The Ice of the program's start-up, with the Sender's SSL (the program's
    // own transport plug-in is not beside this test).
    const int status = runWithClient(subsystems, served, client, QxAppTest::sslProperties());

    EXPECT_EQ(status, 0);
    EXPECT_EQ(results.created, S_OK);
    EXPECT_EQ(results.started, S_OK);
    ASSERT_EQ(results.session, S_OK);
    EXPECT_EQ(results.sessionsWhileHeld, 1u);
    EXPECT_EQ(results.handler, S_OK);
    EXPECT_EQ(results.hidden, S_OK);
    EXPECT_EQ(results.connected, S_OK);
    ASSERT_TRUE(results.heardTheOutcome) << "no OnConnected nor OnConnectFailed";

    const std::vector<std::string> calls = sink.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "OnConnecting");
    EXPECT_TRUE(has(calls, "OnPromptUsernamePassword"));
    EXPECT_TRUE(has(calls, "OnConnected"));
    EXPECT_FALSE(sink.calledOnGuiThread.load()) << "a sink call ran on the GUI thread";
    const std::vector<QxTest::ScriptedSecurity::Credentials> credentials = sender.security().credentials();
    ASSERT_FALSE(credentials.empty());
    EXPECT_EQ(credentials.back().user, "bob");
    EXPECT_EQ(credentials.back().password, "pw-42");

    EXPECT_EQ(results.isConnected, 1);
    EXPECT_EQ(results.display, S_OK);
    EXPECT_EQ(results.resolution, S_OK);
    EXPECT_EQ(results.width, 1024);
    EXPECT_EQ(results.height, 768);

    EXPECT_TRUE(results.sessionLeftTheDirector);
    EXPECT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, 30s)) << "the sink is still held";
    EXPECT_EQ(Platform::ComServerProcess::count(), 0u);
    const std::vector<std::string> entries = journal.entries();
    EXPECT_TRUE(has(entries, "started"));
    EXPECT_TRUE(has(entries, "server deleted"));
    EXPECT_EQ(std::find_if(entries.begin(), entries.end(),
                           [](const std::string& entry) { return entry.rfind("reportError", 0) == 0; }),
              entries.end());
    EXPECT_EQ(log.count("pw-42"), 0) << "the password is in the log";
}
