// The receiver program's main window end to end: the real qxreceiver,
// started without a session host (fresh home, -nosplash) as a separate
// process on the shared X display, driven with xdotool like a user, against
// the scripted Sender in this process. A host typed into the main window's
// host field connects on Return or on Connect; the host heads the recent
// Senders at the next start, where Return alone connects again; a host where
// nothing listens gives the failure status and the error box, after which
// Connect works again; Help hands the help file to xdg-open, and without one
// an error box says so. Click positions come from the same control form laid
// out here (its geometry is fixed).
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "IceAppTestSupport.h"
#include "MainWindowLayout.h"
#include "ProgramScreenshots.h"
#include "ProgramWindowWaits.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedSecurity.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"

#include "ui/KvMainWindow.h"
#include "ui/mainwindow/ControlForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QxTest::ScriptedSender;

// The title of the main window: the program's name.
const QString kMainWindowTitle = QStringLiteral("Kv Qxview Receiver");

using QxAppTest::buttonCentreInMainWindow;
using QxAppTest::runXdotool;

class EndToEndMainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }

    // Starts the program without a session host and waits for its main
    // window; 0 with the failure reported when none came.
    WId startWithoutHost()
    {
        if (!program.start({QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG")})) {
            ADD_FAILURE() << "qxreceiver did not start";
            return 0;
        }
        const WId window = QxTest::waitForVisibleWindow(program.pid(), kMainWindowTitle);
        if (window == 0)
            ADD_FAILURE() << "no main window; " << mapped();
        return window;
    }

    // Gives the main window the keyboard focus (the host field has it).
    void focus(WId window)
    {
        ASSERT_EQ(0, runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    }

    void typeIntoHostField(WId window, const std::string& text)
    {
        focus(window);
        ASSERT_EQ(0, runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                              QString::fromStdString(text)}));
    }

    // Maps the main window again (connected, it is minimised), raises it
    // over the display window (the test display has no window manager),
    // waits until it shows painted and gives it the keyboard focus.
    void bringBack(WId window)
    {
        ASSERT_EQ(
            0, runXdotool({QStringLiteral("windowmap"), QStringLiteral("--sync"), QString::number(window)}));
        QImage shown;
        ASSERT_TRUE(QxAppTest::raiseAndGrabSettled(window, shown))
            << "the main window does not show; " << mapped();
        focus(window);
    }

    void pressReturn(WId window)
    {
        focus(window);
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }

    // Clicks the form's button of that name in the main window.
    void click(WId window, const char* button)
    {
        const QPoint at = buttonCentreInMainWindow(button);
        ASSERT_GE(at.x(), 0) << "no button " << button << " in the control form";
        ASSERT_EQ(0, runXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                              QString::number(window), QString::number(at.x()), QString::number(at.y()),
                              QStringLiteral("click"), QStringLiteral("1")}));
    }

    // Waits until the log holds the text at least `count` times.
    bool waitForLogCount(const std::string& text, std::size_t count, int timeoutMs = 60000)
    {
        return QxTest::processEventsUntil([&] { return occurrences(program.log(), text) >= count; }, timeoutMs);
    }

    static std::size_t occurrences(const std::string& text, const std::string& part)
    {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    // The status lines the program logged, in order.
    std::vector<std::string> statusLines() const
    {
        std::vector<std::string> lines;
        std::istringstream log(program.log());
        for (std::string line; std::getline(log, line);) {
            const std::size_t at = line.find("Status: ");
            if (at != std::string::npos)
                lines.push_back(line.substr(at + 8));
        }
        return lines;
    }

    // A prompt: a mapped window of the program whose title starts so; 0
    // when none came.
    WId waitForPrompt(const QString& titleStart)
    {
        WId prompt = 0;
        QxTest::DisplayLook look;
        QxTest::processEventsUntil(
            [&] {
                return look([&] {
                    for (const QxTest::XWindow& mappedWindow : mappedWindows())
                        if (mappedWindow.name.startsWith(titleStart))
                            prompt = mappedWindow.id;
                    return prompt != 0;
                });
            },
            60000);
        return prompt;
    }

    // The program's mapped windows.
    std::vector<QxTest::XWindow> mappedWindows() const { return QxTest::visibleWindowsOf(program.pid()); }

    // A message box: a window titled with the product's name that the program
    // maps and that was not among the windows given; 0 when none came.
    WId waitForMessageBox(const std::vector<QxTest::XWindow>& before)
    {
        return QxAppTest::waitForNewWindow(program.pid(), before, QStringLiteral("Kv Qxview Software"));
    }

    // Closes the box with Return on its OK button (which has the focus) and
    // waits until it is gone.
    void closeMessageBox(WId box)
    {
        focus(box);
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        const bool gone = QxAppTest::waitUntilUnmapped(program.pid(), box);
        ASSERT_TRUE(gone) << "the box stays; " << mapped();
    }

    // The Sender lets anyone in without credentials.
    static void acceptAnonymously(ScriptedSender& sender)
    {
        sender.script(
            ScriptedSender::securityName, "getSupportedAuthenticationMethods",
            QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
    }

    // Waits for the n-th connect the Sender sees, for the connected status
    // (which names the session's host, the endpoint's part before the port)
    // and for the session's display window (titled with the endpoint).
    void expectConnected(ScriptedSender& sender, std::size_t connects)
    {
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return sender.log().count(ScriptedSender::mainName, "connectionComplete") >= connects; },
            60000))
            << mapped();
        ASSERT_TRUE(waitForLogCount("Status: Connected to 127.0.0.1\n", connects)) << mapped();
        EXPECT_NE(QxTest::waitForVisibleWindow(program.pid(), QString::fromStdString(endpointOf(sender))), WId(0))
            << mapped();
    }

    static std::string endpointOf(const ScriptedSender& sender)
    {
        return "127.0.0.1:" + std::to_string(sender.port());
    }

    // SIGTERM ends the program with status 0.
    void expectCleanEnd()
    {
        ASSERT_TRUE(program.terminate()) << mapped();
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
        EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
    }

    // The stored "RecentSenders" of the program's home.
    QString recentSenders() const
    {
        QSettings settings(program.path("config/Vexholm/Qxview Receiver.conf"), QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            if (key.endsWith(QLatin1String("RecentSenders")))
                return settings.value(key).toString();
        return QString();
    }

    // A folder holding an xdg-open that logs its arguments, one a line, to
    // the file given, and ends.
    static QString stubXdgOpen(const QTemporaryDir& folder, const QString& logFile)
    {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("xdg-open"));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return QString();
        script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + logFile.toUtf8() + "'\n"));
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder.path();
    }

    std::string mapped() const
    {
        return "mapped: " + QxTest::windowNames(QxTest::visibleWindowsOf(program.pid())) + "\n" +
               program.log() + program.standardError();
    }

    QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
};

// The host typed into the host field and Return connect; the status line
// shows each stage, the display window comes.
TEST_F(EndToEndMainWindowTest, ATypedHostAndReturnConnect)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    const std::string host = endpointOf(sender);
    typeIntoHostField(window, host);
    pressReturn(window);
    expectConnected(sender, 1);
    EXPECT_EQ((std::vector<std::string>{"Connecting to " + host, "Authenticating", "Authorizing",
                                        "Connected to 127.0.0.1"}),
              statusLines())
        << program.log();
    // Connected, the main window offers Disconnect. Its title bar is the
    // 45 pixels high header with the window's buttons.
    QxAppTest::saveScreenshot(window, QStringLiteral("main-window-connected"));
    QxAppTest::saveScreenshot(window, QStringLiteral("title-bar"),
                              QRect(0, 0, QxAppTest::windowGeometry(window).width(), 45));
    expectCleanEnd();
}

TEST_F(EndToEndMainWindowTest, ATypedHostAndAClickOnConnectConnect)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    typeIntoHostField(window, endpointOf(sender));
    click(window, "connectPB");
    expectConnected(sender, 1);
    expectCleanEnd();
}

// A Sender with an account: its credential prompt comes, the user name and
// the password typed there (each ended with Return) reach the Sender, and
// the session connects.
TEST_F(EndToEndMainWindowTest, TheCredentialsTypedIntoThePromptReachTheSenderAndConnect)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    sender.script(
        ScriptedSender::securityName, "getSupportedAuthenticationMethods",
        QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
    sender.security().setAccount("bob", "", "pw-42");
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    typeIntoHostField(window, endpointOf(sender));
    pressReturn(window);

    // The prompt is titled with the session's host.
    const WId prompt = waitForPrompt(QStringLiteral("Authenticate to 127.0.0.1"));
    ASSERT_NE(prompt, WId(0)) << mapped();
    QxAppTest::saveScreenshot(prompt, QStringLiteral("logon-dialog"));
    focus(prompt);
    for (const char* text : {"bob", "pw-42"}) {
        ASSERT_EQ(0, runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                              QString::fromLatin1(text)}));
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }
    expectConnected(sender, 1);
    const std::vector<QxTest::ScriptedSecurity::Credentials> credentials = sender.security().credentials();
    ASSERT_FALSE(credentials.empty()) << mapped();
    EXPECT_EQ(credentials.back().user, "bob");
    EXPECT_EQ(credentials.back().password, "pw-42");
    expectCleanEnd();
}

// A Sender that requires a new password: after the logon prompt the box that
// says so, then the change-password prompt. The program ends cleanly with
// the prompt open.
TEST_F(EndToEndMainWindowTest, AnExpiredPasswordBringsTheChangePasswordPrompt)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    sender.script(
        ScriptedSender::securityName, "getSupportedAuthenticationMethods",
        QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
    sender.security().setAccount("bob", "", "pw-42");
    sender.security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::PasswordChangeRequired});
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    typeIntoHostField(window, endpointOf(sender));
    pressReturn(window);
    const WId logon = waitForPrompt(QStringLiteral("Authenticate to 127.0.0.1"));
    ASSERT_NE(logon, WId(0)) << mapped();
    focus(logon);
    const std::vector<QxTest::XWindow> before = mappedWindows();
    for (const char* text : {"bob", "pw-42"}) {
        ASSERT_EQ(0, runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                              QString::fromLatin1(text)}));
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }
    // The box that says the password must be changed comes first.
    const WId box = waitForMessageBox(before);
    ASSERT_NE(box, WId(0)) << mapped();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 33\n")) << program.log();
    closeMessageBox(box);

    const WId change = waitForPrompt(QStringLiteral("Change Password: 127.0.0.1"));
    ASSERT_NE(change, WId(0)) << mapped();
    QxAppTest::saveScreenshot(change, QStringLiteral("change-password-dialog"));
    expectCleanEnd();
}

// The host connected to heads the stored recent Senders; at the next start
// it is in the host field, and Return alone connects to it again.
TEST_F(EndToEndMainWindowTest, TheConnectedHostIsRememberedAndReturnAloneConnectsAgainAfterARestart)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    const std::string host = endpointOf(sender);
    WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    typeIntoHostField(window, host);
    pressReturn(window);
    expectConnected(sender, 1);
    expectCleanEnd();
    EXPECT_TRUE(recentSenders().startsWith(QString::fromStdString(host))) << recentSenders().toStdString();

    window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    pressReturn(window);
    expectConnected(sender, 2);
    expectCleanEnd();
}

// Connected to one Sender, the user brings the main window back (it is
// minimised while connected), types another Sender's host over the one in
// the host field and presses Return: one action, a connect to the host
// typed. The first session ends, the second stays, and the button offers
// Disconnect: a click on it ends the second session and connects nothing.
TEST_F(EndToEndMainWindowTest, ReturnWithAnotherHostWhileConnectedMovesTheSessionToThatHost)
{
    ScriptedSender first(QxAppTest::sslProperties());
    ScriptedSender second(QxAppTest::sslProperties());
    acceptAnonymously(first);
    acceptAnonymously(second);
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    typeIntoHostField(window, endpointOf(first));
    pressReturn(window);
    expectConnected(first, 1);

    bringBack(window);
    ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    typeIntoHostField(window, endpointOf(second));
    pressReturn(window);
    // The session's display window now shows the second Sender.
    expectConnected(second, 1);
    ASSERT_TRUE(waitForLogCount("Status: Connected to 127.0.0.1\n", 2)) << mapped();
    const WId display =
        QxTest::waitForVisibleWindow(program.pid(), QString::fromStdString(endpointOf(second)));
    ASSERT_NE(display, WId(0)) << mapped();
    const QString firstTitle = QString::fromStdString(endpointOf(first));
    QxTest::DisplayLook look;
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] {
            return look([&] {
                for (const QxTest::XWindow& shown : mappedWindows())
                    if (shown.name == firstTitle)
                        return false;
                return true;
            });
        },
        30000))
        << "the first Sender's session stays; " << mapped();
    EXPECT_EQ(1u, occurrences(program.log(), "Status: Disconnected from 127.0.0.1\n")) << program.log();

    // The second session stays: nothing disconnects it (a click animated by
    // the Return would land 100 ms after it, once the connect has made the
    // button Disconnect).
    EXPECT_FALSE(QxAppTest::waitUntilUnmapped(program.pid(), display, 3000))
        << "the session to the host typed was closed; " << mapped();
    const std::vector<std::string> statuses = statusLines();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ("Connected to 127.0.0.1", statuses.back()) << program.log();

    // The button reads Disconnect: a click ends the session, and connects
    // nothing.
    bringBack(window);
    click(window, "connectPB");
    EXPECT_TRUE(waitForLogCount("Status: Disconnected from 127.0.0.1\n", 2)) << mapped();
    EXPECT_TRUE(QxAppTest::waitUntilUnmapped(program.pid(), display)) << mapped();
    EXPECT_EQ(1u, second.log().count(ScriptedSender::mainName, "connectionComplete"));
    EXPECT_EQ(1u, first.log().count(ScriptedSender::mainName, "connectionComplete"));
    expectCleanEnd();
}

// Nothing listens on the port: the failure status and the error box with
// the connect failure's code; once the box is closed, Connect tries again.
TEST_F(EndToEndMainWindowTest, AHostWhereNothingListensGivesTheErrorBoxAndConnectWorksAgainAfterIt)
{
    QxAppTest::LoopbackSocket closed(false);
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    typeIntoHostField(window, "127.0.0.1:" + std::to_string(closed.port()));
    const std::vector<QxTest::XWindow> before = mappedWindows();
    pressReturn(window);
    ASSERT_TRUE(waitForLogCount("Status: Unable to Connect to Sender", 1)) << mapped();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 1\n")) << program.log();
    const WId box = waitForMessageBox(before);
    ASSERT_NE(box, WId(0)) << mapped();
    closeMessageBox(box);

    click(window, "connectPB");
    EXPECT_TRUE(waitForLogCount("Status: Connecting to 127.0.0.1:" + std::to_string(closed.port()), 2))
        << mapped();
    EXPECT_TRUE(waitForLogCount("Status: Unable to Connect to Sender", 2)) << mapped();
    expectCleanEnd();
}

// Help hands the program folder's help file to the xdg-open first on PATH.
TEST_F(EndToEndMainWindowTest, HelpOpensTheHelpFileWithXdgOpen)
{
    QTemporaryDir bin;
    const QString calls = QDir(bin.path()).filePath(QStringLiteral("calls.txt"));
    const QString folder = stubXdgOpen(bin, calls);
    ASSERT_FALSE(folder.isEmpty());
    program.setEnvironmentValue(QStringLiteral("PATH"), folder + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    click(window, "helpPB");
    const QString helpFile =
        QDir(QFileInfo(QStringLiteral(QX_RECEIVER_PROGRAM)).absolutePath()).filePath(QStringLiteral("doc/html/en_ww/index.html"));
    QString called;
    QxTest::processEventsUntil(
        [&] {
            QFile file(calls);
            called = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return !called.isEmpty();
        },
        30000);
    EXPECT_EQ(QFileInfo(called.trimmed()).canonicalFilePath(), QFileInfo(helpFile).canonicalFilePath())
        << called.toStdString() << "\n" << mapped();
    expectCleanEnd();
}

// Without an xdg-open on PATH, Help says that no browser could be started.
TEST_F(EndToEndMainWindowTest, HelpWithoutXdgOpenShowsTheBrowserErrorBox)
{
    QTemporaryDir empty;
    program.setEnvironmentValue(QStringLiteral("PATH"), empty.path());
    const WId window = startWithoutHost();
    ASSERT_NE(window, WId(0));
    const std::vector<QxTest::XWindow> before = mappedWindows();
    click(window, "helpPB");
    const WId box = waitForMessageBox(before);
    ASSERT_NE(box, WId(0)) << mapped();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 27\n")) << program.log();
    closeMessageBox(box);
    expectCleanEnd();
}

} // namespace
