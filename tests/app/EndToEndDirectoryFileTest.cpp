// The receiver program in directory-file mode end to end: the real
// qxreceiver (fresh home, -nosplash) started with "-directory <file>" as a
// separate process on the shared X display, against the scripted Sender in
// this process. The line of the user running the test names the Sender: the
// program connects that session by itself; Disconnect All and Connect All,
// clicked where the same form laid out here in directory-file mode has them,
// end it and connect it again. A file without the user gives the
// "User not found in directory!" box; a missing file is asked for in the file
// dialog, and cancelling it gives the "Directory not found" box. Either way
// the program ends once the box is closed.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "IceAppTestSupport.h"
#include "MainWindowLayout.h"
#include "ProgramWindowWaits.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

namespace {

using QxTest::ScriptedSender;

class EndToEndDirectoryFileTest : public QxAppTest::XDisplayTest
{
protected:
    void SetUp() override
    {
        QxAppTest::XDisplayTest::SetUp();
        if (IsSkipped())
            GTEST_SKIP() << "no X display for the program";
        const passwd* account = getpwuid(geteuid());
        if (!account)
            GTEST_SKIP() << "the effective user has no account entry";
        m_user = account->pw_name;
    }

    // Writes the directory file into the program's home and starts the
    // program on it.
    void startWithDirectoryFile(const std::string& lines)
    {
        const QString path = program.path("senders.txt");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.data(), static_cast<qint64>(lines.size()));
        file.close();
        ASSERT_TRUE(program.start({QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG"),
                                   QStringLiteral("-directory"), path}));
    }

    // The program's window of that name; 0 when none came.
    WId waitForWindow(const char* name)
    {
        WId found = 0;
        QxTest::DisplayLook look;
        QxTest::processEventsUntil(
            [&] {
                return look([&] {
                    for (const QxTest::XWindow& window : QxTest::visibleWindowsOf(program.pid()))
                        if (window.name == QLatin1String(name))
                            found = window.id;
                    return found != 0;
                });
            },
            60000);
        return found;
    }

    void pressKeyIn(WId window, const char* key)
    {
        ASSERT_EQ(0, QxAppTest::runXdotool(
                         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
        ASSERT_EQ(0, QxAppTest::runXdotool({QStringLiteral("key"), QString::fromLatin1(key)}));
    }

    // Waits until the Sender has seen the n-th connect completed; the first
    // comes at start-up, so the wait spans the program's start-up.
    static bool waitForConnects(ScriptedSender& sender, std::size_t connects)
    {
        return QxTest::processEventsUntil(
            [&] { return sender.log().count(ScriptedSender::mainName, "connectionComplete") >= connects; },
            QxAppTest::ConnectedProgram::startUpWaitMs);
    }

    // Raises the program's main window above its display window and clicks
    // the control form's button of that name there, as the form is laid out
    // in directory-file mode.
    void clickInMainWindow(WId window, const char* button)
    {
        const QPoint at = QxAppTest::buttonCentreInMainWindow(button, QxAppTest::MainWindowPage::Connection,
                                                              QxAppTest::MainWindowMode::DirectoryFile);
        ASSERT_GE(at.x(), 0) << "no button " << button << " in the control form";
        ASSERT_EQ(0, QxAppTest::runXdotool({QStringLiteral("windowraise"), QString::number(window)}));
        ASSERT_EQ(0, QxAppTest::clickInWindow(window, at));
    }

    static std::string operationsText(ScriptedSender& sender)
    {
        std::string text;
        for (const std::string& operation : sender.log().operations())
            text += operation + " ";
        return text + "\n";
    }

    // The program ends by itself, with status 0, once its box is closed.
    void expectEndWithoutMainLoop()
    {
        ASSERT_TRUE(program.waitForEnd()) << connected.mapped();
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
        EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
    }

    std::string m_user;
    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
};

// The session the user's line names connects at start-up; Disconnect All
// in the main window ends it at the Sender, and Connect All connects it
// again.
TEST_F(EndToEndDirectoryFileTest, TheUsersLineConnectsItsSenderAndTheAllButtonsEndAndRenewIt)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    const std::string usersLine = "ANY " + m_user + " 127.0.0.1:" + std::to_string(sender.port()) + "\n";
    startWithDirectoryFile("# the Senders of this computer's users\nANY someone-else 127.0.0.2:1\n" +
                           usersLine);
    ASSERT_TRUE(waitForConnects(sender, 1)) << connected.mapped();
    EXPECT_TRUE(program.waitForLog("FileDirectory::getHostNames - Found 1 senders:")) << program.log();
    const WId window = waitForWindow("Kv Qxview Receiver");
    ASSERT_NE(window, WId(0)) << connected.mapped();

    clickInMainWindow(window, "disconnectPB");
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return sender.log().count(ScriptedSender::sessionName, "disconnectRemoteSession") >= 1; },
        60000))
        << "operations: " << operationsText(sender) << connected.mapped();
    ASSERT_TRUE(program.waitForLog("Status: Disconnected")) << connected.mapped();
    EXPECT_EQ(sender.log().count(ScriptedSender::mainName, "connectionComplete"), 1u);

    clickInMainWindow(window, "connectAllPB");
    ASSERT_TRUE(waitForConnects(sender, 2)) << "operations: " << operationsText(sender) << connected.mapped();
    connected.expectCleanEnd();
}

TEST_F(EndToEndDirectoryFileTest, AFileWithoutTheUserGivesItsBoxAndTheProgramEnds)
{
    startWithDirectoryFile("ANY someone-else 127.0.0.2:1\n");
    const WId box = waitForWindow("Kv Qxview Software");
    ASSERT_NE(box, WId(0)) << connected.mapped();
    EXPECT_TRUE(program.waitForLog("Unable to find UNIX-DOMAIN\\")) << program.log();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 4\n")) << program.log();
    pressKeyIn(box, "Return");
    expectEndWithoutMainLoop();
}

TEST_F(EndToEndDirectoryFileTest, AMissingFileIsAskedForAndCancellingGivesItsBoxAndTheProgramEnds)
{
    ASSERT_TRUE(program.start({QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG"),
                               QStringLiteral("-directory"), program.path("missing.txt")}));
    const WId dialog = waitForWindow("Select the Qxview Directory File");
    ASSERT_NE(dialog, WId(0)) << connected.mapped();
    pressKeyIn(dialog, "Escape");
    const WId box = waitForWindow("Kv Qxview Software");
    ASSERT_NE(box, WId(0)) << connected.mapped();
    EXPECT_TRUE(program.waitForLog("Could not open the Directory File!")) << program.log();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 3\n")) << program.log();
    pressKeyIn(box, "Return");
    expectEndWithoutMainLoop();
}

} // namespace
