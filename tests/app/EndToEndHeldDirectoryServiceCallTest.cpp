// The receiver program against an enterprise directory service that holds
// one of the calls the program makes to it: the check of the service's type
// (ice_isA), createSession, authenticate, lookupMySystems and, with the
// settings kept by the service, getUserSettings at start-up and
// setUserSettings at the exit (with the session's end, destroySession, held
// too). The program's GUI thread's event loop keeps turning while the call
// is held (its stall watch, QX_GUI_STALL_WATCH, logs each gap), and one
// SIGTERM ends it with status 0 within the exit's bound
// (support/ProgramBounds.h): 1 s into the hold, or, for the calls of the
// exit, the SIGTERM that begins the exit.
// The real qxreceiver runs as a separate process against the scripted
// service (verified TLS, on a port of its own, named in the program's
// "esconfig"). Each row is a suite of its own, so that ctest runs the rows
// side by side when there are screens for them.
// Needs an X display (scripts/test starts Xvfb), xdotool and openssl.
#include "ConnectedProgram.h"
#include "DirectoryProgramTest.h"
#include "GuiStalls.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/ProgramBounds.h"
#include "support/ScriptedDirectoryService.h"
#include "support/ScriptedSender.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include <signal.h>
#include <sys/types.h>

// Named: the unity build puts this file beside others of the same names.
namespace heldDirectoryServiceCall {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedDirectoryService;
using QxTest::ScriptedSender;

const char* const kDomain = "CORP";
const char* const kUser = "alice";
const char* const kPassword = "Tq7-wren-Pass";

// When the held call comes.
enum class Stage {
    BeforeTheDialog, // the program's first calls, before the credential dialog
    AfterTheDialog,  // once the credentials are typed
    AtTheExit,       // once the program is told to end
};

struct HeldCall
{
    const char* name;
    // The service's object (ScriptedDirectoryService::directoryName) or
    // every session (ScriptedDirectoryService::sessionScripts).
    bool onTheSession;
    const char* operation;
    Stage stage;
    // With "-esdirsettings": the settings are the service's.
    bool settings;
};

// gtest names the row by its call.
void PrintTo(const HeldCall& call, std::ostream* out)
{
    *out << call.name;
}

class EndToEndHeldDirectoryServiceCall : public QxAppTest::DirectoryProgramTest,
                                         public ::testing::WithParamInterface<HeldCall>
{
protected:
    void SetUp() override
    {
        QxAppTest::DirectoryProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        service = std::make_unique<ScriptedDirectoryService>(certificates, ScriptedDirectoryService::Certificate::Trusted,
                                                             "127.0.0.1", 0);
        ASSERT_TRUE(service->listening()) << service->error();
        service->addAccount(kDomain, kUser, kPassword);
        sender.script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                      OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
        sender.security().setAccount(kUser, kDomain, kPassword);
        service->setSystems({"127.0.0.1:" + std::to_string(sender.port())});
        connected.program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
    }

    void TearDown() override
    {
        release->open();
        if (service)
            service->shutdown();
    }

    // The service holds the operation (at most 60 s); counts the calls.
    void hold(const std::string& object, const char* operation, const std::shared_ptr<std::atomic<int>>& count)
    {
        auto gate = release;
        service->script(object, operation, OperationScript().onCall([gate, count](const Ice::Current&) {
                            ++*count;
                            gate->wait(60s);
                        }));
    }
    void hold(const HeldCall& call)
    {
        hold(call.onTheSession ? ScriptedDirectoryService::sessionScripts : ScriptedDirectoryService::directoryName,
             call.operation, arrived);
    }

    // The test authority and the service's proxy in the program's
    // configuration folder; starts the program on the service, with an
    // invocation time-out longer than the hold.
    void startProgram(bool settings)
    {
        const QString folder = program.path("config/Vexholm");
        ASSERT_TRUE(certificates.installCa(folder));
        QFile configuration(QDir(folder).filePath(QStringLiteral("esconfig")));
        ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
        configuration.write(("EnterpriseService.Proxy=" + service->directoryProxy() + "\n").c_str());
        configuration.close();
        QStringList arguments = {QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG"),
                                 QStringLiteral("-Qxreceiver.Network.Timeout.Error=120000"), QStringLiteral("-esdir"),
                                 QStringLiteral("127.0.0.1")};
        if (settings)
            arguments << QStringLiteral("-esdirsettings");
        ASSERT_TRUE(program.start(arguments));
    }

    void answerCredentialDialog()
    {
        const std::string failure = QxAppTest::answerDirectoryCredentialDialog(program, kDomain, kUser, kPassword);
        ASSERT_EQ(failure, "") << connected.mapped();
    }

    // The longest gap over 200 ms the GUI thread's event loop had since the
    // log's offset; each is to stay within 0.5 s.
    int longestStallSince(size_t from)
    {
        int longest = 0;
        for (int stall : QxAppTest::stallsIn(program.log().substr(from))) {
            EXPECT_LE(stall, QxTest::guiStallBoundMs()) << "ms, a stall of the GUI thread while the service held the call";
            longest = std::max(longest, stall);
        }
        return longest;
    }

    std::unique_ptr<ScriptedDirectoryService> service;
    ScriptedSender sender{QxAppTest::sslProperties()};
    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
    const std::shared_ptr<QxTest::Gate> release = std::make_shared<QxTest::Gate>();
    const std::shared_ptr<std::atomic<int>> arrived = std::make_shared<std::atomic<int>>(0);
    // At the exit: the session's end (destroySession) reached the service.
    const std::shared_ptr<std::atomic<int>> endArrived = std::make_shared<std::atomic<int>>(0);
};

TEST_P(EndToEndHeldDirectoryServiceCall, SigtermEndsTheProgramAtOnceAndTheGuiThreadKeepsTurning)
{
    const HeldCall& call = GetParam();
    const bool atTheExit = call.stage == Stage::AtTheExit;
    hold(call);
    // The exit's calls: the session's end, after the save, is held too.
    if (atTheExit)
        hold(ScriptedDirectoryService::directoryName, "destroySession", endArrived);
    startProgram(call.settings);
    if (call.stage != Stage::BeforeTheDialog)
        answerCredentialDialog();

    size_t heldFrom = 0;
    std::chrono::steady_clock::time_point start;
    if (atTheExit) {
        // The one SIGTERM begins the exit, whose calls the service holds.
        ASSERT_TRUE(program.waitForLog("Status: Connected")) << connected.mapped();
        heldFrom = program.log().size();
        start = std::chrono::steady_clock::now();
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(program.pid()), SIGTERM));
        EXPECT_TRUE(program.waitForEnd(60000)) << connected.mapped();
    } else {
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() > 0; },
                                               QxAppTest::ConnectedProgram::startUpWaitMs))
            << connected.mapped();
        heldFrom = program.log().size();
        // SIGTERM 1 s into the hold.
        QxTest::processEventsUntil([] { return false; }, 1000);
        start = std::chrono::steady_clock::now();
        EXPECT_TRUE(program.terminate(60000)) << connected.mapped();
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
    EXPECT_EQ(program.process().exitCode(), 0) << connected.mapped();
    // The program ends within 3 s of the SIGTERM (a sanitized program:
    // within its relaxed bound), while a program that waits for the service
    // waits out the hold (60 s).
    EXPECT_LE(took.count(), QxTest::programExitBoundMs()) << "ms from SIGTERM to the end\n" << connected.mapped();
    if (atTheExit)
        EXPECT_GT(arrived->load(), 0) << "the settings were not saved after SIGTERM\n" << program.log();
    EXPECT_NE(program.log().find("GuiStallWatch: the longest stall was"), std::string::npos) << program.log();
    const int longest = longestStallSince(heldFrom);
    EXPECT_EQ(program.log().find("ErrorHandler::reportError"), std::string::npos)
        << "a box at the end\n" << program.log();
    std::cout << "[ measured ] " << call.operation << (atTheExit && endArrived->load() > 0 ? " and destroySession" : "")
              << " held: the program ended " << took.count() << " ms after SIGTERM; GUI stalls over 200 ms meanwhile: longest "
              << longest << " ms" << std::endl;
}

std::string rowName(const ::testing::TestParamInfo<HeldCall>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EndToEndTypeCheck, EndToEndHeldDirectoryServiceCall,
                         ::testing::Values(HeldCall{"ice_isA", false, "ice_isA", Stage::BeforeTheDialog, false}),
                         rowName);
INSTANTIATE_TEST_SUITE_P(EndToEndCreateSession, EndToEndHeldDirectoryServiceCall,
                         ::testing::Values(HeldCall{"createSession", false, "createSession", Stage::BeforeTheDialog,
                                                    false}),
                         rowName);
INSTANTIATE_TEST_SUITE_P(EndToEndAuthenticate, EndToEndHeldDirectoryServiceCall,
                         ::testing::Values(HeldCall{"authenticate", true, "authenticate", Stage::AfterTheDialog,
                                                    false}),
                         rowName);
INSTANTIATE_TEST_SUITE_P(EndToEndLookupMySystems, EndToEndHeldDirectoryServiceCall,
                         ::testing::Values(HeldCall{"lookupMySystems", true, "lookupMySystems",
                                                    Stage::AfterTheDialog, false}),
                         rowName);
INSTANTIATE_TEST_SUITE_P(EndToEndGetUserSettings, EndToEndHeldDirectoryServiceCall,
                         ::testing::Values(HeldCall{"getUserSettings", true, "getUserSettings",
                                                    Stage::AfterTheDialog, true}),
                         rowName);
INSTANTIATE_TEST_SUITE_P(EndToEndSetUserSettings, EndToEndHeldDirectoryServiceCall,
                         ::testing::Values(HeldCall{"setUserSettings", true, "setUserSettings", Stage::AtTheExit,
                                                    true}),
                         rowName);

} // namespace heldDirectoryServiceCall
