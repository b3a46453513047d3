// The receiver program with the enterprise directory end to end: the real
// qxreceiver (fresh home, -nosplash) started with "-esdir 127.0.0.1" as a
// separate process on the shared X display, the certificate authority of
// the test certificates installed in its configuration folder, against the
// scripted directory service (verified TLS on its fixed port) and the
// scripted Sender in this process.
// - The credential dialog of the directory service comes; CORP\alice and the
//   password typed there authenticate one session at the service, whose
//   systems name the Sender. The program connects it without a Sender
//   prompt, handing the same credentials on, on either road the Sender
//   takes (media streams, or image updates from an older Sender); the
//   password never reaches the program's log.
// - With "-esdirsettings" the image quality the service keeps reaches the
//   Sender's codec as the stream starts, while a log file the service names
//   is not used.
// - A service whose certificate another authority signed gets no
//   authenticate: start-up reports code 15, and the program ends once the
//   box is closed.
// Needs an X display (scripts/test starts Xvfb), xdotool and openssl.
#include "ConnectedProgram.h"
#include "DirectoryProgramTest.h"
#include "IceAppTestSupport.h"
#include "MainWindowLayout.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/ScriptedDirectoryService.h"
#include "support/ScriptedImageUpdates.h"
#include "support/ScriptedSender.h"
#include "support/TestCertificates.h"
#include "support/XWindows.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using QxTest::ScriptedDirectoryService;
using QxTest::ScriptedSender;

const char* const kDomain = "CORP";
const char* const kUser = "alice";
const char* const kPassword = "Tq7-wren-Pass";
const QString& kDialogTitle = QxAppTest::directoryCredentialDialogTitle();
const QString kBoxTitle = QStringLiteral("Kv Qxview Software");

// The road the Sender takes for the picture.
enum class Road {
    MediaStreams,
    // An older Sender without createStreamControl: image updates.
    ImageUpdates,
};

class EndToEndEnterpriseDirectoryTest : public QxAppTest::DirectoryProgramTest
{
protected:
    // The directory service on its fixed port with the certificate given,
    // knowing alice of CORP; null, with the failure reported, when it does
    // not listen.
    std::unique_ptr<ScriptedDirectoryService> startService(
        ScriptedDirectoryService::Certificate certificate = ScriptedDirectoryService::Certificate::Trusted)
    {
        auto service = std::make_unique<ScriptedDirectoryService>(certificates, certificate);
        if (!service->listening()) {
            ADD_FAILURE() << "the directory service does not listen: " << service->error();
            return nullptr;
        }
        service->addAccount(kDomain, kUser, kPassword);
        return service;
    }

    // A Sender that lets alice of CORP in with her password only.
    static void acceptAlice(ScriptedSender& sender)
    {
        sender.script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                      QxTest::OperationScript().answer(
                          SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
        sender.security().setAccount(kUser, kDomain, kPassword);
    }

    static std::string hostOf(const ScriptedSender& sender)
    {
        return "127.0.0.1:" + std::to_string(sender.port());
    }

    // Installs the test authority in the program's configuration folder and
    // starts the program on the directory service at 127.0.0.1.
    void startProgram(const QStringList& more = {})
    {
        ASSERT_TRUE(certificates.installCa(program.path("config/Vexholm")));
        QStringList arguments = {QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG"),
                                 QStringLiteral("-esdir"), QStringLiteral("127.0.0.1")};
        ASSERT_TRUE(program.start(arguments << more));
    }

    // Waits for the service's credential dialog and types domain\user, Tab,
    // the password and Return into it, as a user does.
    void answerCredentialDialog()
    {
        const std::string failure = QxAppTest::answerDirectoryCredentialDialog(program, kDomain, kUser, kPassword);
        ASSERT_EQ(failure, "") << connected.mapped();
    }

    // Waits until the Sender has seen a connect completed. The program makes
    // its windows only once the service's dialog is answered, so the wait
    // spans that part of its start-up.
    bool waitForConnect(ScriptedSender& sender)
    {
        return QxTest::processEventsUntil(
            [&] { return sender.log().count(ScriptedSender::mainName, "connectionComplete") >= 1; },
            QxAppTest::ConnectedProgram::startUpWaitMs);
    }

    // The service authenticated alice of CORP with her password once, and
    // looked her systems up.
    static void expectOneAuthenticationOfAlice(ScriptedDirectoryService& service)
    {
        const std::vector<ScriptedDirectoryService::Authentication> authentications =
            service.authentications();
        ASSERT_EQ(authentications.size(), 1u);
        EXPECT_EQ(authentications[0].domain, kDomain);
        EXPECT_EQ(authentications[0].user, kUser);
        EXPECT_EQ(authentications[0].password, kPassword);
        EXPECT_GE(service.log().count("*", "lookupMySystems"), 1u);
    }

    // Every authentication the Sender saw carried alice's credentials.
    static void expectTheSenderGotAlice(ScriptedSender& sender)
    {
        const std::vector<QxTest::ScriptedSecurity::Credentials> credentials =
            sender.security().credentials();
        ASSERT_FALSE(credentials.empty());
        for (const QxTest::ScriptedSecurity::Credentials& given : credentials) {
            EXPECT_EQ(given.domain, kDomain);
            EXPECT_EQ(given.user, kUser);
            EXPECT_EQ(given.password, kPassword);
        }
    }

    // No window of the Sender's own credential prompt ("Authenticate to
    // <host>") is mapped.
    void expectNoSenderPrompt() const
    {
        for (const QxTest::XWindow& window : QxTest::visibleWindowsOf(program.pid()))
            EXPECT_FALSE(window.name.startsWith(QStringLiteral("Authenticate to")))
                << window.name.toStdString();
    }

    void expectNoPasswordInTheLog() const
    {
        EXPECT_EQ(program.log().find(kPassword), std::string::npos) << "the password is in the log";
    }

    // The credentials typed into the service's dialog open the directory
    // session; its systems name the Sender, which the program connects with
    // the same credentials and without a prompt of its own, on the road given.
    void connectThroughTheService(Road road)
    {
        ScriptedSender sender(QxAppTest::sslProperties());
        acceptAlice(sender);
        std::unique_ptr<QxTest::ScriptedImageUpdates> updates;
        if (road == Road::MediaStreams) {
            sender.offerStreamControl();
        } else {
            sender.script(ScriptedSender::mainName, "createStreamControl",
                          QxTest::OperationScript().notExist());
            updates = std::make_unique<QxTest::ScriptedImageUpdates>(sender, 640, 360);
        }
        const std::unique_ptr<ScriptedDirectoryService> service = startService();
        ASSERT_TRUE(service);
        service->setSystems({hostOf(sender)});
        startProgram();
        answerCredentialDialog();

        ASSERT_TRUE(waitForConnect(sender)) << connected.mapped();
        ASSERT_TRUE(program.waitForLog("Status: Connected")) << connected.mapped();
        expectOneAuthenticationOfAlice(*service);
        expectTheSenderGotAlice(sender);
        expectNoSenderPrompt();
        const auto roadTaken = [&] {
            if (updates)
                return updates->requests() > 0;
            const std::vector<std::string> entries = sender.streams().journal.entries();
            return std::find(entries.begin(), entries.end(), "video.start") != entries.end();
        };
        EXPECT_TRUE(QxTest::processEventsUntil(roadTaken, 60000)) << connected.mapped();
        expectNoPasswordInTheLog();
        connected.expectCleanEnd();
    }

    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
};

TEST_F(EndToEndEnterpriseDirectoryTest, TheTypedCredentialsReachTheServiceAndTheSenderOnTheMediaStreamsRoad)
{
    connectThroughTheService(Road::MediaStreams);
}

TEST_F(EndToEndEnterpriseDirectoryTest,
       TheTypedCredentialsReachTheServiceAndAnOlderSenderOnTheImageUpdateRoad)
{
    connectThroughTheService(Road::ImageUpdates);
}

// With the settings kept by the service: its image quality is in force (the
// Sender's codec gets it as the stream starts); the log file it names is
// not, and the log stays in the default file.
TEST_F(EndToEndEnterpriseDirectoryTest, TheServicesQualityIsInForceButNotItsLogFile)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAlice(sender);
    const std::unique_ptr<ScriptedDirectoryService> service = startService();
    ASSERT_TRUE(service);
    service->setSystems({hostOf(sender)});
    // A file the program would take for its log: in its own log folder.
    const QString serviceLog = program.path("kvremote/qxreceiver/from-the-service.log");
    const int kServiceQuality = 40;
    service->setSettings({{"Qxreceiver.ImageCodec.Quality", std::to_string(kServiceQuality)},
                          {"Qxreceiver.Log.Filename", serviceLog.toStdString()}});
    startProgram({QStringLiteral("-esdirsettings")});
    answerCredentialDialog();

    ASSERT_TRUE(waitForConnect(sender)) << connected.mapped();
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] {
            const std::vector<int> set = sender.codec().qualityFactors();
            return !set.empty() && set.front() == kServiceQuality;
        },
        60000))
        << connected.mapped();
    EXPECT_GE(service->log().count("*", "getUserSettings"), 1u);
    expectOneAuthenticationOfAlice(*service);
    EXPECT_TRUE(program.waitForLog("Status: Connected")) << "not in the default log file";
    EXPECT_FALSE(QFileInfo::exists(serviceLog));
    expectNoPasswordInTheLog();
    connected.expectCleanEnd();
    EXPECT_FALSE(QFileInfo::exists(serviceLog));
}

// The service's certificate does not verify against the installed
// authority: no credentials are asked for or sent, start-up reports code 15,
// and closing its box ends the program.
TEST_F(EndToEndEnterpriseDirectoryTest, AServiceOfAnotherAuthorityGetsNoAuthenticateAndCode15Ends)
{
    const std::unique_ptr<ScriptedDirectoryService> service =
        startService(ScriptedDirectoryService::Certificate::OtherAuthority);
    ASSERT_TRUE(service);
    service->setSystems({"127.0.0.1:1"});
    startProgram();

    const WId box = QxTest::waitForVisibleWindow(program.pid(), kBoxTitle);
    ASSERT_NE(box, WId(0)) << connected.mapped();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 15\n")) << program.log();
    for (const QxTest::XWindow& window : QxTest::visibleWindowsOf(program.pid()))
        EXPECT_NE(window.name, kDialogTitle);
    EXPECT_TRUE(service->authentications().empty());
    EXPECT_EQ(service->log().count("*", "authenticate"), 0u);
    EXPECT_EQ(service->log().count("*", "createSession"), 0u);

    ASSERT_EQ(0, QxAppTest::runXdotool(
                     {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}));
    ASSERT_EQ(0, QxAppTest::runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(program.waitForEnd()) << connected.mapped();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
    EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
}

} // namespace
