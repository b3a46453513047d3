// The receiver program end to end through a gateway: a real glacier2router
// (Debian package zeroc-glacier2) on loopback ports between the program and
// the scripted Sender, the router setting on. The program asks for the
// gateway's user name and password in two dialogs, logs in to the router with
// what was typed, reaches the Sender through the router, paints the Sender's
// picture (whose updates the Sender sends back through the router) and sends
// the keys typed into its display window; SIGTERM ends it with status 0, the
// router session ended while Ice still ran. With a Sender that holds a call of
// the connect, SIGTERM still ends the program at once, and another session
// through the same router keeps working meanwhile, and a router that holds
// the calls ending the router session does not hold the exit. A Sender that
// offers media streams has them made and started through the router.
// Needs an X display (scripts/test starts Xvfb), xdotool and the router.
#include "ConnectedProgram.h"
#include "IceAppTestSupport.h"
#include "MainWindowLayout.h"
#include "ProgramWindowWaits.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/OperationScript.h"
#include "support/ProgramBounds.h"
#include "support/ProgramProcess.h"
#include "support/RouterProcess.h"
#include "support/ScriptedImageUpdates.h"
#include "support/ScriptedSender.h"
#include "support/XLockModifiers.h"
#include "support/XWindows.h"

#include <Glacier2/Glacier2.h>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using QxTest::ScriptedSender;

const char* const kGatewayUser = "gate-user";
const char* const kGatewayPassword = "gate-secret";

// Lets the test's user in with the test's password and notes every login.
class GatewayVerifier : public Glacier2::PermissionsVerifier
{
public:
    bool checkPermissions(const std::string& user, const std::string& password, std::string& reason,
                          const Ice::Current&) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logins.push_back(user + "/" + password);
        reason = "refused";
        return user == kGatewayUser && password == kGatewayPassword;
    }
    std::vector<std::string> logins() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logins;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_logins;
};

// The display window's menubar floats over the top of the picture: the rows
// below it are compared.
constexpr int kGatewayRowsUnderMenubar = 32;

// Whether the picture (BGRA rows, width x height) shows in the shot
// unscaled, each colour within ±2, the rows under the menubar left out.
bool gatewayShowsPicture(const QImage& shot, const std::vector<uint8_t>& picture, int width, int height)
{
    const auto near = [](int expected, int actual) { return std::abs(expected - actual) <= 2; };
    const auto at = [&](int x, int y) {
        for (int row = kGatewayRowsUnderMenubar; row < height; ++row) {
            const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y + row)) + x;
            const uint8_t* expected = picture.data() + size_t(row) * width * 4;
            for (int col = 0; col < width; ++col, expected += 4)
                if (!near(expected[0], qBlue(line[col])) || !near(expected[1], qGreen(line[col])) ||
                    !near(expected[2], qRed(line[col])))
                    return false;
        }
        return true;
    };
    for (int y = 0; y + height <= shot.height(); ++y)
        for (int x = 0; x + width <= shot.width(); ++x)
            if (at(x, y))
                return true;
    return false;
}

class EndToEndGatewayProgramTest : public QxAppTest::XDisplayTest
{
protected:
    void SetUp() override
    {
        QxAppTest::XDisplayTest::SetUp();
        if (IsSkipped())
            return;
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program()
                         << " is not installed (Debian package zeroc-glacier2)";
        verifierSide = QxTest::makeIceCommunicator();
        Ice::ObjectAdapterPtr adapter =
            verifierSide->createObjectAdapterWithEndpoints("GatewayVerifier", "tcp -h 127.0.0.1 -p 0");
        const Ice::ObjectPrx verifierProxy = adapter->add(verifier, Ice::stringToIdentity("verifier"));
        adapter->activate();
        routerProxy = router.startSecure(verifierSide->proxyToString(verifierProxy));
        ASSERT_FALSE(routerProxy.empty()) << "glacier2router did not start";
    }

    void TearDown() override
    {
        router.stop();
        if (verifierSide)
            verifierSide->destroy();
    }

    // The Sender dispatches the calls of a connection one after the other,
    // so that its log shows the keys in the order they came.
    static QxTest::IceProperties keyOrderedProperties()
    {
        QxTest::IceProperties properties = QxAppTest::sslProperties();
        properties["Ice.ThreadPool.Server.Serialize"] = "1";
        return properties;
    }

    static QString captionOf(const ScriptedSender& sender)
    {
        return QStringLiteral("Gateway receiver %1").arg(sender.port());
    }

    // Starts the program with the router setting on and one session for
    // each Sender, each connecting at start-up.
    void startProgram(const std::vector<ScriptedSender*>& senders, const QStringList& more = {})
    {
        QStringList arguments = {QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG"),
                                 QStringLiteral("-Qxreceiver.Log.MaxFileSize=1048576"),
                                 QStringLiteral("-Qxreceiver.Network.Router.IsEnabled=1"),
                                 QStringLiteral("-Qxreceiver.Network.Router.Name=") +
                                     QString::fromStdString(routerProxy)};
        arguments << more;
        for (size_t i = 0; i < senders.size(); ++i) {
            const QString prefix = QStringLiteral("-Qxreceiver.Session.%1.").arg(i);
            arguments << prefix + QStringLiteral("Hostname=127.0.0.1:") + QString::number(senders[i]->port())
                      << prefix + QStringLiteral("IsConnectOnStartup=1")
                      << prefix + QStringLiteral("RemoteDisplayWindow.Caption=") + captionOf(*senders[i]);
        }
        ASSERT_TRUE(current->program.start(arguments));
    }

    // Types the text and Return into the gateway dialog that is mapped and
    // not among those given; answers the dialog's window.
    WId answerGatewayDialog(const std::vector<QxTest::XWindow>& before, const char* text)
    {
        const WId dialog = QxAppTest::waitForNewWindow(current->program.pid(), before,
                                                       QStringLiteral("Kv Qxview Gateway"), 180000);
        if (dialog == 0) {
            ADD_FAILURE() << "no gateway dialog; " << current->mapped();
            return 0;
        }
        EXPECT_EQ(0, QxAppTest::runXdotool(
                         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(dialog)}));
        EXPECT_TRUE(QxTest::waitForInputFocus(dialog)) << current->mapped();
        EXPECT_EQ(0, QxAppTest::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                                            QStringLiteral("20"), QString::fromLatin1(text)}));
        EXPECT_EQ(0, QxAppTest::runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        return dialog;
    }

    // The user name in the first dialog, the password in the second.
    void answerGatewayDialogs()
    {
        std::vector<QxTest::XWindow> before = QxTest::visibleWindowsOf(current->program.pid());
        const WId first = answerGatewayDialog(before, kGatewayUser);
        ASSERT_NE(first, WId(0));
        before.push_back(QxTest::XWindow{first, QString()});
        ASSERT_NE(answerGatewayDialog(before, kGatewayPassword), WId(0));
    }

    // Waits until the session's display window shows the Sender's picture.
    void expectPictureShown(const ScriptedSender& sender, const QxTest::ScriptedImageUpdates& updates)
    {
        const WId window = QxTest::waitForVisibleWindow(current->program.pid(), captionOf(sender));
        ASSERT_NE(window, WId(0)) << current->mapped();
        QImage shot;
        const bool shown = QxTest::processEventsUntil(
            [&] {
                shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
                    QImage::Format_RGB32);
                return gatewayShowsPicture(shot, updates.picture(), updates.width(), updates.height());
            },
            90000);
        EXPECT_TRUE(shown) << "window " << shot.width() << "x" << shot.height() << "; updates ended "
                           << updates.updatesEnded() << "\n"
                           << current->program.log();
    }

    // Types "a" into the session's display window; the Sender's keyboard
    // session gets it.
    void expectKeyReachesTheSender(ScriptedSender& sender)
    {
        // Behind a router the device session announces itself by proxy.
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] {
                return sender.log().count(ScriptedSender::keybdMouseName, "connectRemoteSessionAsProxy") > 0;
            },
            60000))
            << "no keyboard/mouse session\n"
            << current->program.log();
        ASSERT_TRUE(current->program.waitForLog("InputRouterOperator::handleConnectionOk"))
            << current->mapped();
        const WId window = QxTest::waitForVisibleWindow(current->program.pid(), captionOf(sender));
        ASSERT_NE(window, WId(0)) << current->mapped();
        ASSERT_EQ(0, QxAppTest::runXdotool(
                         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
        ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) << current->mapped();
        ASSERT_EQ(0, QxAppTest::runXdotool({QStringLiteral("key"), QStringLiteral("a")}));
        const std::vector<std::string> expected = {"key U97 down", "key U97 up"};
        EXPECT_EQ(expected, QxAppTest::ConnectedProgram::senderKeys(sender, expected.size()))
            << ::testing::PrintToString(sender.inputLog().texts()) << "\n"
            << current->program.log();
    }

    // The router traced the end of the program's session, which the program
    // ended itself while its Ice still ran, and no sanitizer spoke.
    void expectTheRouterSessionEnded()
    {
        EXPECT_NE(router.log().find("destroying session"), std::string::npos) << router.log();
        EXPECT_NE(current->program.log().find("IceFacade::destroyRouterSession: session ended"),
                  std::string::npos)
            << current->program.log();
        EXPECT_EQ(current->program.log().find("invoking destroySession!"), std::string::npos)
            << current->program.log();
        for (const char* report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(current->program.standardError().find(report), std::string::npos)
                << current->program.standardError();
    }

    // SIGTERM to the program, which ends within the time given with status
    // 0; answers the ms it took (printed with what the case is), or -1 when
    // it did not end.
    long long endBySigterm(int timeoutMs, const char* what)
    {
        const auto before = std::chrono::steady_clock::now();
        if (!program.terminate(timeoutMs)) {
            ADD_FAILURE() << "the program did not end " << timeoutMs << " ms after SIGTERM\n" << connected.mapped();
            return -1;
        }
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
        std::cout << "[ exit     ] SIGTERM to exit " << what << ": " << took << " ms" << std::endl;
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
        EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
        return took;
    }

    static size_t countOf(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

    IceUtil::Handle<GatewayVerifier> verifier = new GatewayVerifier();
    Ice::CommunicatorPtr verifierSide;
    QxTest::RouterProcess router;
    std::string routerProxy;
    QxAppTest::ConnectedProgram first;
    // The program the steps act on: the first unless a Current says otherwise.
    QxAppTest::ConnectedProgram* current = &first;
    QxAppTest::ConnectedProgram& connected = first;
    QxTest::ProgramProcess& program = first.program;

    // Makes the steps act on another program for its scope.
    struct Current
    {
        Current(EndToEndGatewayProgramTest& test, QxAppTest::ConnectedProgram& other) : test(test)
        {
            test.current = &other;
        }
        ~Current() { test.current = &test.first; }
        EndToEndGatewayProgramTest& test;
    };
};

TEST_F(EndToEndGatewayProgramTest, ConnectsThroughTheRouterPaintsSendsAKeyAndEndsTheRouterSession)
{
    ASSERT_EQ("", QxTest::switchLocksOff());
    ScriptedSender sender(keyOrderedProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    sender.script(ScriptedSender::mainName, "createStreamControl", QxTest::OperationScript().notExist());
    QxTest::ScriptedImageUpdates updates(sender, 640, 360);
    startProgram({&sender});
    answerGatewayDialogs();
    ASSERT_TRUE(program.waitForLog("Status: Connected")) << connected.mapped();
    EXPECT_EQ(std::vector<std::string>{std::string(kGatewayUser) + "/" + kGatewayPassword},
              verifier->logins());

    // The Sender's updates come back through the router's server side.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return updates.updatesEnded() >= 3; }, 60000))
        << ::testing::PrintToString(updates.failures()) << "\n"
        << program.log();
    EXPECT_NE(router.log().find("beginImageUpdate"), std::string::npos) << router.log();
    expectPictureShown(sender, updates);
    expectKeyReachesTheSender(sender);

    const auto before = std::chrono::steady_clock::now();
    connected.expectCleanEnd();
    std::cout << "[ exit     ] SIGTERM to exit through the router, no call held: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
                     .count()
              << " ms" << std::endl;
    expectTheRouterSessionEnded();
}

// The media-stream road through the router: the Sender's streams are made
// and started through the router session's connection, which the router
// accepts (a proxy of the streams with a connection of its own would reach
// the router over a connection without a session, which it refuses), and
// SIGTERM ends the program with status 0 and the router session ended.
TEST_F(EndToEndGatewayProgramTest, TheMediaStreamsAreMadeAndStartedThroughTheRouter)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    sender.offerStreamControl();
    startProgram({&sender});
    answerGatewayDialogs();
    ASSERT_TRUE(program.waitForLog("Status: Connected")) << connected.mapped();
    const auto journalHas = [&sender](const std::string& entry) {
        const std::vector<std::string> entries = sender.streams().journal.entries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return journalHas("cursor.start"); }, 60000))
        << ::testing::PrintToString(sender.streams().journal.entries()) << "\n"
        << program.log();
    std::vector<std::string> setUp;
    for (const std::string& entry : sender.streams().journal.entries())
        if (entry.rfind("ctl.create", 0) == 0 || entry == "media.connect" || entry.find(".start") != std::string::npos)
            setUp.push_back(entry.rfind("ctl.createVideoStream", 0) == 0 ? "ctl.createVideoStream" : entry);
    EXPECT_EQ(setUp, (std::vector<std::string>{"ctl.createVideoStream", "media.connect", "ctl.createCursorStream",
                                               "ctl.createNotificationStream", "notification.start", "video.start",
                                               "cursor.start"}));
    EXPECT_EQ(router.log().find("no session is associated"), std::string::npos) << router.log();

    connected.expectCleanEnd();
    expectTheRouterSessionEnded();
}

// A router that holds the calls that end the program's router session (its
// process stopped once the program is connected through it, so that it
// answers nothing more): SIGTERM still ends the program soon with status 0,
// the session's end not waited out (the router's calls have no time-out of
// their own: waiting would never end).
TEST_F(EndToEndGatewayProgramTest, ARouterThatHoldsTheSessionsEndDoesNotHoldTheExit)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    startProgram({&sender});
    answerGatewayDialogs();
    ASSERT_TRUE(program.waitForLog("Status: Connected")) << connected.mapped();
    ASSERT_TRUE(router.hold()) << "the router does not run";

    const long long took = endBySigterm(60000, "with the router holding the session's end");
    ASSERT_GE(took, 0);
    // The program ends within 3 s of SIGTERM (a sanitized program: within
    // its relaxed bound, support/ProgramBounds.h).
    EXPECT_LE(took, QxTest::programExitBoundMs()) << program.log();
}

// A program whose Sender holds the first two-way call of the connect (the
// registration before it goes one-way) ends at once on SIGTERM: the held call
// is cut, not waited for (the time-outs are long: waiting would take two
// minutes). A second program's session through the same router, connected
// meanwhile, keeps working before and after.
TEST_F(EndToEndGatewayProgramTest, AHeldCallEndsAtSigtermAndAnotherSessionKeepsWorking)
{
    ASSERT_EQ("", QxTest::switchLocksOff());
    ScriptedSender holding(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(holding);
    holding.script(ScriptedSender::mainName, "getDisplayIntf",
                   QxTest::OperationScript().delay(std::chrono::minutes(10)));
    startProgram({&holding}, {QStringLiteral("-Qxreceiver.Network.Timeout.Dialog=120000"),
                              QStringLiteral("-Qxreceiver.Network.Timeout.Error=120000")});
    answerGatewayDialogs();
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return holding.log().count(ScriptedSender::mainName, "getDisplayIntf") > 0; }, 180000))
        << program.log();

    ScriptedSender working(keyOrderedProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(working);
    working.script(ScriptedSender::mainName, "createStreamControl", QxTest::OperationScript().notExist());
    QxTest::ScriptedImageUpdates updates(working, 640, 360);
    QxAppTest::ConnectedProgram second;
    {
        Current use(*this, second);
        startProgram({&working});
        answerGatewayDialogs();
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return updates.updatesEnded() >= 3; }, 90000))
            << second.program.log();
        expectPictureShown(working, updates);
        expectKeyReachesTheSender(working);
    }

    const long long took = endBySigterm(600000, "with a call held through the router");
    ASSERT_GE(took, 0);
    // Waiting for the held call would take its two-minute time-out.
    EXPECT_LT(took, 30000) << program.log();
    expectTheRouterSessionEnded();

    // The second program's session through the router still works.
    {
        Current use(*this, second);
        const size_t keysBefore = working.inputLog().texts().size();
        const WId window = QxTest::waitForVisibleWindow(second.program.pid(), captionOf(working));
        ASSERT_NE(window, WId(0)) << second.mapped();
        ASSERT_EQ(0, QxAppTest::runXdotool(
                         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
        ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) << second.mapped();
        ASSERT_EQ(0, QxAppTest::runXdotool({QStringLiteral("key"), QStringLiteral("b")}));
        EXPECT_TRUE(QxTest::processEventsUntil(
            [&] {
                const std::vector<std::string> texts = working.inputLog().texts();
                return texts.size() >= keysBefore + 2 && texts[keysBefore] == "key U98 down";
            },
            60000))
            << ::testing::PrintToString(working.inputLog().texts()) << "\n"
            << second.program.log();
        const size_t sessionsBefore = countOf(router.log(), "destroying session");
        second.expectCleanEnd();
        EXPECT_EQ(sessionsBefore + 1, countOf(router.log(), "destroying session")) << router.log();
        for (const char* report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(second.program.standardError().find(report), std::string::npos)
                << second.program.standardError();
    }
}

} // namespace
