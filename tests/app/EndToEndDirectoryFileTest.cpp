// The receiver program in directory-file mode end to end: the real
// qxreceiver (fresh home, -nosplash) started with "-directory <file>" as a
// separate process on the shared X display, against the scripted Sender in
// this process. The line of the user running the test names the Sender: the
// program connects that session by itself. A file without the user gives the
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
        QxTest::processEventsUntil(
            [&] {
                for (const QxTest::XWindow& window : QxTest::visibleWindowsOf(program.pid()))
                    if (window.name == QLatin1String(name))
                        found = window.id;
                return found != 0;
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

TEST_F(EndToEndDirectoryFileTest, TheUsersLineConnectsItsSender)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    const std::string usersLine = "ANY " + m_user + " 127.0.0.1:" + std::to_string(sender.port()) + "\n";
    startWithDirectoryFile("# the Senders of this computer's users\nANY someone-else 127.0.0.2:1\n" +
                           usersLine);
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return sender.log().count(ScriptedSender::mainName, "connectionComplete") >= 1; }, 60000))
        << connected.mapped();
    EXPECT_TRUE(program.waitForLog("FileDirectory::getHostNames - Found 1 senders:")) << program.log();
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
