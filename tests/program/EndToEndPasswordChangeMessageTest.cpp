// An automation client destroys its session while the program shows the
// outcome of the session's password change: the real qxreceiver in
// automation mode, the sample python3 client, and a scripted Sender that
// answers the logon with "password change required". The message box is
// open and the session's authentication waits for it to close when Destroy
// comes; the GUI thread, inside the box, ends the session: Destroy returns,
// and one SIGTERM then ends the program in time with status 0.
// Needs an X display (scripts/test starts Xvfb) and Ice for python3.
#include "app/IceAppTestSupport.h"
#include "support/EventLoop.h"
#include "support/ProgramBounds.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedSecurity.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"
#include "ui/KvWindowStyle.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

// Named, so that unity batches do not mix these helpers with other files'.
namespace PasswordChangeMessageTest {
namespace {

const char* const kEndpointsName = "automation-endpoints";

std::vector<std::string> lines(const QByteArray& text)
{
    std::vector<std::string> found;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            found.push_back(line.toStdString());
    return found;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += item + "\n";
    return text;
}

// The sample client in a process of its own, with the receiver's private
// runtime folder as its XDG_RUNTIME_DIR.
class Client
{
public:
    Client(const QString& runtimeFolder, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        environment.insert(QStringLiteral("QX_SLICE_DIR"), QStringLiteral(QX_PROJECT_FOLDER "/slice"));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(QX_SYSTEM_PYTHON3));
        m_process.setArguments(QStringList{QStringLiteral(QX_AUTOMATION_CLIENT), QStringLiteral("--endpoints"),
                                           QString::fromLatin1(kEndpointsName)} +
                               arguments);
        m_process.start();
    }
    ~Client()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Waits until the client has printed the line; false when it ends first
    // or does not print it within the time.
    bool waitForLine(const std::string& line, int timeoutMs = 120000)
    {
        QxTest::processEventsUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return printed(line) || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        m_output += m_process.readAllStandardOutput();
        return printed(line);
    }
    // Lets a "wait" step go on.
    void proceed() { m_process.write("\n"); }
    std::string output() const { return joined(lines(m_output)); }

private:
    bool printed(const std::string& line) const
    {
        for (const std::string& found : lines(m_output))
            if (found == line)
                return true;
        return false;
    }

    QProcess m_process;
    QByteArray m_output;
};

bool pythonHasIce()
{
    QProcess probe;
    probe.start(QStringLiteral(QX_SYSTEM_PYTHON3), QStringList{QStringLiteral("-c"), QStringLiteral("import Ice")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

class EndToEndPasswordChangeMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        if (!pythonHasIce())
            GTEST_SKIP() << "the sample client needs Ice for python3 (python3-zeroc-ice, scripts/packages)";
        program.removeEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"));
    }

    QString runtimeFolder() const { return program.path("runtime"); }

    // Starts the program in automation mode and waits for its endpoints
    // file to be complete.
    bool startAutomated()
    {
        const QString endpoints = runtimeFolder() + QStringLiteral("/") + QString::fromLatin1(kEndpointsName);
        if (!program.start(QStringList{QStringLiteral("-nosplash"), QStringLiteral("-enableIceAutomation"), endpoints,
                                       QStringLiteral("-Qxreceiver.Log.Level=DEBUG")})) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        const auto complete = [&] {
            QFile file(endpoints);
            return file.open(QIODevice::ReadOnly) && lines(file.readAll()).size() == 2;
        };
        if (!QxTest::processEventsUntil([&] { return complete() || !program.isRunning(); }, 120000) || !complete()) {
            ADD_FAILURE() << "no complete endpoints file; log:\n" << program.log() << program.standardError();
            return false;
        }
        return true;
    }

    QxTest::ScriptedSender sender{QxAppTest::sslProperties()};
    QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
};

TEST_F(EndToEndPasswordChangeMessageTest, DestroyingTheSessionWhileItsPasswordChangeMessageIsOpenLetsTheProgramEnd)
{
    sender.script(
        QxTest::ScriptedSender::securityName, "getSupportedAuthenticationMethods",
        QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
    sender.security().setAccount("bob", "", "pw-42");
    sender.security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::PasswordChangeRequired});
    ASSERT_TRUE(startAutomated());

    Client client(runtimeFolder(), {"start", "session", "sessionhandler", "hidedialogs", "answer", "bob", "pw-42",
                                    "wait", "connect", "127.0.0.1", QString::number(sender.port()), "wait",
                                    "destroy"});
    ASSERT_TRUE(client.waitForLine("answer: ok")) << client.output() << program.log();
    // In automation mode the program shows no window of its own until the
    // message comes.
    const QString title = QString::fromLatin1(ApplicationTitle);
    for (const QxTest::XWindow& window : QxTest::visibleWindowsOf(program.pid()))
        ASSERT_NE(window.name, title) << "a window with the message's title is up before the connect";
    client.proceed();
    ASSERT_TRUE(client.waitForLine("connect: ok")) << client.output() << program.log();
    // The message of code 33 ("password change required") is up, and the
    // session's authentication waits for it.
    ASSERT_TRUE(program.waitForLog("ErrorHandler::reportError")) << program.log();
    ASSERT_NE(QxTest::waitForVisibleWindow(program.pid(), title, 60000), WId(0))
        << QxTest::windowNames(QxTest::windowsOf(program.pid()));

    client.proceed();
    EXPECT_TRUE(client.waitForLine("destroy: ok", 90000))
        << "Destroy did not return while the message was open\n"
        << client.output() << program.log();

    const auto start = std::chrono::steady_clock::now();
    const bool ended = program.terminate(120000);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(ended) << "one SIGTERM did not end the program\n" << program.log();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
    EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
    EXPECT_LT(took.count(), QxTest::programExitBoundMs()) << "ms from SIGTERM to the end";
    for (const char* report : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(program.standardError().find(report), std::string::npos) << program.standardError();
    std::cout << "[ measured ] the program ended " << took.count()
              << " ms after SIGTERM, its session destroyed with the password-change message open" << std::endl;
}

} // namespace
} // namespace PasswordChangeMessageTest
