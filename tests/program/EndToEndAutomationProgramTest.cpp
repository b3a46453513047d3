// Another program drives the receiver over Ice, end to end: the real
// qxreceiver (fresh home, on the X display, no splash) started with
// -enableIceAutomation and a file in its fresh private runtime folder, and the
// sample python3 client (tests/automation/client) in a process of its own.
// - The receiver writes the endpoints file (two lines, the user's own, mode
//   0600) and holds its start-up. The client reads the version, sets the log
//   level by its full key and reads it back by its short name, installs its
//   exit call-back and starts the receiver, which then goes past the start-up
//   wait (it starts its plug-in controller) into its event loop: the saving
//   of the settings, work that the GUI thread runs, now completes, and the
//   saved settings hold full keys. Stop tells the client OnExit before it
//   returns, and the program ends with status 0.
// The program logs at DEBUG level from its start, so that its lines do not
// depend on when the GUI thread takes up a level changed by the client.
// - A client creates a session, installs its event object, hides the
//   receiver's credential dialogs and connects the session to the scripted
//   Sender, which holds an account: OnConnecting comes first, the credential
//   prompt is answered with the account (which the Sender's security sees),
//   OnConnected last. The session's virtual display reads the Sender's
//   display size and changes it; Disconnect gives OnDisconnect(1); Destroy,
//   Stop: OnExit, and the program ends with status 0. The same with a PAM
//   conversation: the question reaches the client, its answer the Sender.
// - A client killed while it holds the credential prompt: the prompt is
//   cancelled, the connect attempt fails, and the next client with the same
//   token is served at once.
// - Two clients' sessions with the same Sender, which holds the first one's
//   getDisplayProperties, so that its connect keeps the process-wide connect
//   turn while the second session's connect waits for it: destroying the
//   second session ends it at once (its connect thread leaves the wait
//   without touching it) while the GUI thread keeps turning, and the first
//   one connects once the Sender answers; destroying the first session
//   instead cuts its held call, and the second one takes the turn and
//   connects; or SIGTERM while both wait ends the program at once. Each time
//   the program ends with status 0 and no sanitizer report.
// - A client's virtual display reads or changes the Sender's display, and
//   the Sender holds that call: SIGTERM ends the program at once with status
//   0 and no sanitizer report, and the client gets no made-up answer.
// - A client without the token is refused (ObjectNotExistException) for every
//   request, the receiver goes on waiting, and SIGTERM then ends it with
//   status 0 without entering the event loop.
// - An endpoints file that exists already, a link, or a folder that others may
//   write end the start-up with status 1.
// - The client itself refuses an endpoints file that others may read, a link,
//   or one without a proper token, before it sends anything.
// - -RegServer writes the component server's entries and its type library's
//   into the user's hive (read back through the registry model); -Embedding
//   then enters the registered program's folder and holds the start-up until
//   SIGTERM ends it with status 0; -UnRegServer removes the entries.
// Needs an X display (scripts/test starts Xvfb) and Ice for python3.
#include "app/IceAppTestSupport.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/ProgramBounds.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedMain.h"
#include "support/ScriptedSecurity.h"
#include "support/ScriptedSender.h"
#include "support/TemporaryUserRegistry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// Named, so that unity batches do not mix these helpers with other files'.
namespace AutomationProgramTest {
namespace {

const QString kPython = QStringLiteral(QX_SYSTEM_PYTHON3);
const QString kClient = QStringLiteral(QX_AUTOMATION_CLIENT);
const char* const kEndpointsName = "automation-endpoints";
// The plug-in controller's first look at its folder: the GUI thread starts
// the controller only once it has gone past the start-up wait.
const char* const kPastStartWait = "ProgramPluginHost::hasPlugins:";
// A run that a stop or Ctrl-C ended during the start-up wait.
const char* const kStartAbandoned = "ReceiverApplication::run: stopped before an automation client said Start";
const char* const kDebugLevel = "-Qxreceiver.Log.Level=DEBUG";

std::vector<std::string> lines(const QByteArray& text)
{
    std::vector<std::string> found;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            found.push_back(line.toStdString());
    return found;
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
        m_process.setProgram(kPython);
        m_process.setArguments(QStringList{kClient, QStringLiteral("--endpoints"), QString::fromLatin1(kEndpointsName)} +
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
    // or does not print it in time.
    bool waitForLine(const std::string& line)
    {
        return QxTest::processEventsUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                for (const std::string& printed : lines(m_output))
                    if (printed == line)
                        return true;
                return m_process.state() == QProcess::NotRunning;
            },
            120000) &&
               printed(line);
    }

    // Lets a "wait" step go on.
    void proceed() { m_process.write("\n"); }

    // Waits for the end; the exit code, or -1 when it did not end normally.
    int finish()
    {
        if (!m_process.waitForFinished(120000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }

    std::vector<std::string> output() const { return lines(m_output); }
    std::string errors() { return m_process.readAllStandardError().toStdString(); }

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

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += item + "\n";
    return text;
}

// Whether Debian's python3 has Ice for python3.
bool pythonHasIce()
{
    QProcess probe;
    probe.start(kPython, QStringList{QStringLiteral("-c"), QStringLiteral("import Ice")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

const char* const kNoPythonIce = "the sample client needs Ice for python3 (python3-zeroc-ice, scripts/packages)";

class EndToEndAutomationProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        if (!pythonHasIce())
            GTEST_SKIP() << kNoPythonIce;
        // The program runs on the X display, whatever platform this test uses.
        program.removeEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"));
    }

    QString runtimeFolder() const { return program.path("runtime"); }
    QString endpointsFile() const { return runtimeFolder() + QStringLiteral("/") + QString::fromLatin1(kEndpointsName); }

    // Starts the program in automation mode (and the further arguments) and
    // waits for its endpoints file to be complete: both lines written.
    bool startAutomated(const QStringList& more = {})
    {
        if (!program.start(QStringList{QStringLiteral("-nosplash"), QStringLiteral("-enableIceAutomation"),
                                       endpointsFile()} +
                           more)) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        const bool complete = QxTest::processEventsUntil(
            [&] { return endpointLines().size() == 2 || !program.isRunning(); }, 120000);
        if (!complete || endpointLines().size() != 2) {
            ADD_FAILURE() << "no complete endpoints file; log:\n" << program.log() << program.standardError();
            return false;
        }
        return true;
    }

    std::vector<std::string> endpointLines() const
    {
        QFile file(endpointsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray text = file.readAll();
        // Complete only once the last line has ended or both are there.
        return lines(text);
    }

    // The Sender asks for a user name and password, and knows bob's.
    static void holdAccount(QxTest::ScriptedSender& sender)
    {
        sender.script(
            QxTest::ScriptedSender::securityName, "getSupportedAuthenticationMethods",
            QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
        sender.security().setAccount("bob", "", "pw-42");
    }

    // Whether the program ended normally with that status.
    bool endedWith(int status)
    {
        return program.waitForEnd() && program.process().exitStatus() == QProcess::NormalExit &&
               program.process().exitCode() == status;
    }

    QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
};

TEST_F(EndToEndAutomationProgramTest, AClientReadsChangesStartsAndStopsTheProgram)
{
    ASSERT_TRUE(startAutomated({QString::fromLatin1(kDebugLevel)}));

    struct stat info {};
    ASSERT_EQ(0, ::lstat(endpointsFile().toLocal8Bit().constData(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 07777u);
    EXPECT_EQ(::geteuid(), info.st_uid);
    const std::vector<std::string> written = endpointLines();
    EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(QxreceiverAutomation\.Proxy="[^"]+:ssl -h 127\.0\.0\.1 -p \d+[^"]*")")))
        << written[0];
    ASSERT_TRUE(std::regex_match(written[1], std::regex(R"(QxreceiverAutomation\.Token="[0-9a-f]{64}")")))
        << written[1];
    const std::string token = written[1].substr(written[1].find('"') + 1, 64);

    const QString saved = program.path("saved-settings");
    Client client(runtimeFolder(), {"version", "set", "Qxreceiver.Log.Level", "DEBUG", "get", "Log.Level", "handler",
                                    "installed", "wait", "start", "wait", "save", saved, "stop"});
    // Everything before Start is answered while the start-up waits.
    ASSERT_TRUE(client.waitForLine("installed: true")) << joined(client.output()) << client.errors();
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(std::string::npos, program.log().find(kPastStartWait)) << "start-up did not wait";
    client.proceed();

    ASSERT_TRUE(client.waitForLine("start: ok")) << joined(client.output()) << client.errors();
    ASSERT_TRUE(program.waitForLog(kPastStartWait)) << program.log();
    client.proceed();

    ASSERT_EQ(0, client.finish()) << joined(client.output()) << client.errors();
    const std::vector<std::string> output = client.output();
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(joined({"set: ok", "get: DEBUG", "handler: ok", "installed: true", "wait: ok", "start: ok", "wait: ok",
                      "save: ok", "stop: ok; order: OnExit,Stop returned"}),
              joined(std::vector<std::string>(output.begin() + 1, output.end())));
    EXPECT_TRUE(std::regex_match(output.front(), std::regex(R"(version: Version \d+\.\d+\.\d+\.\d+)")))
        << output.front();

    QFile settings(saved);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const std::vector<std::string> savedLines = lines(settings.readAll());
    EXPECT_NE(savedLines.end(), std::find(savedLines.begin(), savedLines.end(), "Qxreceiver.Log.Level=DEBUG"))
        << joined(savedLines);
    for (const std::string& line : savedLines)
        EXPECT_EQ(0u, line.rfind("Qxreceiver.", 0)) << line;

    EXPECT_TRUE(endedWith(0)) << program.log() << program.standardError();
    const std::string log = program.log();
    EXPECT_LT(log.find("IceQxreceiverApp::Start"), log.find(kPastStartWait));
    EXPECT_NE(std::string::npos, log.find("IceQxreceiverApp::onExit"));
    EXPECT_EQ(std::string::npos, log.find(token)) << "the token is in the log";
    EXPECT_EQ(std::string::npos, log.find(kStartAbandoned));
}

TEST_F(EndToEndAutomationProgramTest, AClientConnectsASessionAnswersItsPromptAndDrivesItsDisplay)
{
    QxTest::ScriptedSender sender(QxAppTest::sslProperties());
    holdAccount(sender);
    ASSERT_TRUE(startAutomated({QString::fromLatin1(kDebugLevel)}));

    Client client(runtimeFolder(),
                  {"handler", "start", "session", "sessionhandler", "hidedialogs", "answer", "bob", "pw-42",
                   "connect", "127.0.0.1", QString::number(sender.port()), "waitevent", "OnConnected", "connected",
                   "display", "getres", "setres", "1280", "800", "disconnect", "waitevent", "OnDisconnect",
                   "destroy", "stop"});
    ASSERT_EQ(0, client.finish()) << joined(client.output()) << client.errors() << program.log();
    const std::vector<std::string> output = client.output();
    const auto line = [&](const std::string& step) {
        for (const std::string& printed : output)
            if (printed.rfind(step + ": ", 0) == 0)
                return printed.substr(step.size() + 2);
        return std::string();
    };
    // The first waitevent: the events up to OnConnected.
    std::string connectEvents;
    for (const std::string& printed : output)
        if (printed.rfind("waitevent: ", 0) == 0) {
            connectEvents = printed;
            break;
        }
    EXPECT_EQ(0u, connectEvents.find("waitevent: ok; OnConnecting,")) << connectEvents;
    EXPECT_NE(std::string::npos, connectEvents.find(",OnPromptUsernamePassword,")) << connectEvents;
    EXPECT_EQ(connectEvents.size() - std::string(",OnConnected").size(), connectEvents.rfind(",OnConnected"))
        << connectEvents;
    EXPECT_EQ("true", line("connected"));
    EXPECT_EQ("1024x768", line("getres"));
    const std::vector<std::pair<int, int>> sizes = sender.display().sizes();
    EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), std::make_pair(1280, 800)));
    EXPECT_NE(std::string::npos, output.back().find("OnExit,Stop returned")) << joined(output);
    bool disconnected = false;
    for (const std::string& printed : output)
        if (printed.rfind("waitevent: ok;", 0) == 0 && printed.find("OnDisconnect 1") != std::string::npos)
            disconnected = true;
    EXPECT_TRUE(disconnected) << joined(output);

    const std::vector<QxTest::ScriptedSecurity::Credentials> credentials = sender.security().credentials();
    ASSERT_FALSE(credentials.empty()) << program.log();
    EXPECT_EQ(credentials.back().user, "bob");
    EXPECT_EQ(credentials.back().password, "pw-42");

    EXPECT_TRUE(endedWith(0)) << program.log() << program.standardError();
    EXPECT_EQ(std::string::npos, program.log().find("pw-42")) << "the password is in the log";
}

TEST_F(EndToEndAutomationProgramTest, APamPromptReachesTheClientAndItsAnswerTheSender)
{
    QxTest::ScriptedSender sender(QxAppTest::sslProperties());
    sender.script(QxTest::ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                  QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Pam}));
    sender.security().setPamConversation({{Receiver::PromptEchoOff, "Passcode:"}});
    ASSERT_TRUE(startAutomated({QString::fromLatin1(kDebugLevel)}));

    // The receiver asks for the user name and password first, then for the
    // answer to each question of the conversation.
    Client client(runtimeFolder(), {"handler", "start", "session", "sessionhandler", "hidedialogs", "answer", "alice",
                                    "secret", "pamanswer", "731902", "connect", "127.0.0.1", QString::number(sender.port()), "waitevent",
                                    "OnConnected", "destroy", "stop"});
    ASSERT_EQ(0, client.finish()) << joined(client.output()) << client.errors() << program.log();
    const std::string output = joined(client.output());
    EXPECT_NE(std::string::npos, output.find(",OnPromptPamResponse 0 Passcode:,")) << output;
    const std::vector<Ice::StringSeq> answers = sender.security().pamAnswers();
    ASSERT_FALSE(answers.empty()) << output << program.log();
    EXPECT_EQ(answers.back(), Ice::StringSeq{"731902"});
    EXPECT_TRUE(endedWith(0)) << program.log() << program.standardError();
    EXPECT_EQ(std::string::npos, program.log().find("731902")) << "the answer is in the log";
}

// A client that hangs in the credential prompt and is killed: the prompt is
// cancelled, the connect attempt fails, and a new client with the same token
// is answered at once.
TEST_F(EndToEndAutomationProgramTest, AClientKilledInThePromptLeavesTheReceiverServing)
{
    QxTest::ScriptedSender sender(QxAppTest::sslProperties());
    holdAccount(sender);
    ASSERT_TRUE(startAutomated({QString::fromLatin1(kDebugLevel)}));
    {
        Client hanging(runtimeFolder(), {"start", "session", "sessionhandler", "hidedialogs", "holdprompts",
                                         "connect", "127.0.0.1", QString::number(sender.port()), "waitevent",
                                         "OnPromptUsernamePassword", "wait"});
        ASSERT_TRUE(hanging.waitForLine(
            "waitevent: ok; OnConnecting,OnAuthenticating,OnPromptUsernamePassword"))
            << joined(hanging.output()) << hanging.errors() << program.log();
        // The destructor kills it.
    }
    ASSERT_TRUE(program.waitForLog("OnPromptUsernamePassword cancelled")) << program.log();
    Client next(runtimeFolder(), {"session", "connected", "destroy", "stop"});
    ASSERT_EQ(0, next.finish()) << joined(next.output()) << next.errors() << program.log();
    EXPECT_EQ(joined({"session: ok", "connected: false", "destroy: ok", "stop: ok; order: Stop returned"}),
              joined(next.output()));
    EXPECT_TRUE(sender.security().credentials().empty());
    EXPECT_TRUE(endedWith(0)) << program.log() << program.standardError();
}

// Two automation clients, each with a session connecting to the same
// Sender, which holds the first session's getDisplayProperties: that
// session's connect keeps the process-wide connect turn, and the second
// one's connect thread waits for the turn once its authentication is done.
class EndToEndAutomationConnectTurnTest : public EndToEndAutomationProgramTest
{
protected:
    EndToEndAutomationConnectTurnTest()
    {
        sender.script(QxTest::ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                      QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
        // At most a minute, within the program's invocation time-out.
        auto release = releaseHold;
        auto held = heldCalls;
        sender.script(QxTest::ScriptedSender::displayName, "getDisplayProperties",
                      QxTest::OperationScript().onCall([release, held](const Ice::Current&) {
                          ++*held;
                          release->wait(std::chrono::seconds(60));
                      }));
        program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
    }
    ~EndToEndAutomationConnectTurnTest() override { releaseHold->open(); }

    // Starts the program and both clients; true once the first session's
    // call is held and the second session has authenticated (so that its
    // connect thread waits for the turn). After the connect each client
    // waits for the test, then the one named destroys its session and the
    // other one waits until its session has connected.
    bool startBothWaiting(bool holderDestroyed = false)
    {
        const QStringList destroys{"wait", "destroy", "wait"};
        const QStringList connects{"wait", "waitevent", "OnConnected", "connected", "wait"};
        if (!startAutomated({QString::fromLatin1(kDebugLevel), QString::fromLatin1(kHeldCallTimeout)}))
            return false;
        const QString port = QString::number(sender.port());
        holding = std::make_unique<Client>(runtimeFolder(),
                                           QStringList{"start", "session", "sessionhandler", "hidedialogs", "connect",
                                                       "127.0.0.1", port} +
                                               (holderDestroyed ? destroys : connects));
        if (!QxTest::processEventsUntil([&] { return heldCalls->load() > 0 || !program.isRunning(); }, 120000) ||
            heldCalls->load() == 0) {
            ADD_FAILURE() << "the first session's connect did not reach getDisplayProperties\n"
                          << joined(holding->output()) << holding->errors() << program.log();
            return false;
        }
        waiting = std::make_unique<Client>(runtimeFolder(),
                                           QStringList{"session", "sessionhandler", "hidedialogs", "connect",
                                                       "127.0.0.1", port} +
                                               (holderDestroyed ? connects : destroys));
        if (!waiting->waitForLine("connect: ok") ||
            !QxTest::processEventsUntil(
                [&] { return sender.log().count(QxTest::ScriptedSender::mainName, "registerReceiver") >= 2; },
                120000)) {
            ADD_FAILURE() << "the second session did not authenticate\n"
                          << joined(waiting->output()) << waiting->errors() << program.log();
            return false;
        }
        return true;
    }

    // Waits until the log holds the text after the offset; false when the
    // program ends first or the time passes.
    bool logHasAfter(size_t from, const std::string& text, int timeoutMs = 120000)
    {
        return QxTest::processEventsUntil(
            [&] { return program.log().find(text, from) != std::string::npos || !program.isRunning(); }, timeoutMs) &&
               program.log().find(text, from) != std::string::npos;
    }

    // The longest gap of the GUI thread's event loop that the stall watch
    // logged after the offset and before the text, or to the end (it logs
    // gaps over 200 ms), in ms. A gap is logged once the loop turns again,
    // and the last one when the loop ends: read it once the program has
    // ended.
    int longestStallAfter(size_t from, const std::string& before = std::string()) const
    {
        const std::string whole = program.log();
        return longestStallIn(whole, from, before.empty() ? std::string::npos : whole.find(before, from));
    }
    // The same between two offsets of the log (npos: its end).
    int longestStallBetween(size_t from, size_t to) const { return longestStallIn(program.log(), from, to); }
    static int longestStallIn(const std::string& whole, size_t from, size_t to)
    {
        static const std::regex stall(R"(GuiStallWatch: the GUI thread stalled (\d+) ms)");
        from = std::min(from, whole.size());
        const std::string log = whole.substr(from, to == std::string::npos ? std::string::npos : to - from);
        int longest = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), stall); it != std::sregex_iterator(); ++it)
            longest = std::max(longest, std::stoi((*it)[1].str()));
        return longest;
    }

    // The program ended with status 0 and without a sanitizer report.
    void expectCleanEnd()
    {
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
        EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
        for (const char* report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(program.standardError().find(report), std::string::npos) << program.standardError();
        EXPECT_NE(program.log().find("GuiStallWatch: the longest stall was"), std::string::npos);
    }

    static std::chrono::milliseconds since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    // What the connect that goes on once the Sender answers logs first: the
    // window of a stall check ends there, before the connect's own steps on
    // the GUI thread (a new display window, which the sanitizer build under
    // load takes a few hundred ms to show).
    static constexpr const char* kConnectGoesOn = "ReceiverSession::connectSync - getting lens from sender";

    // Far below the 60 s a wait for the held call or the turn would take
    // (the program's invocation time-out, kHeldCallTimeout, lies past the
    // Sender's hold): the rule's 3 s for the unsanitized program, 25 s for
    // the sanitized one (its exit-time leak check on a loaded machine).
    const long kBoundMs = QxTest::programExitBoundMs();
    static constexpr const char* kHeldCallTimeout = "-Qxreceiver.Network.Timeout.Error=120000";

    QxTest::ScriptedSender sender{QxAppTest::sslProperties()};
    const std::shared_ptr<QxTest::Gate> releaseHold = std::make_shared<QxTest::Gate>();
    const std::shared_ptr<std::atomic<int>> heldCalls = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<Client> holding;
    std::unique_ptr<Client> waiting;
};

TEST_F(EndToEndAutomationConnectTurnTest, DestroyingASessionThatWaitsForTheConnectTurnEndsItAtOnce)
{
    ASSERT_TRUE(startBothWaiting());
    const size_t from = program.log().size();
    const auto start = std::chrono::steady_clock::now();
    waiting->proceed();
    const bool destroyed = waiting->waitForLine("destroy: ok");
    const bool ended = logHasAfter(from, "IceQxreceiverSession::dtor: exit");
    const std::chrono::milliseconds took = since(start);
    ASSERT_TRUE(destroyed) << joined(waiting->output()) << waiting->errors() << program.log();
    ASSERT_TRUE(ended) << "the session had not ended " << took.count() << " ms after Destroy\n"
                       << program.log().substr(from);
    EXPECT_LT(took.count(), kBoundMs) << "ms from Destroy to the session's end";
    EXPECT_NE(program.log().find("ConnectThread::run(): cancelled while waiting for the connect turn", from),
              std::string::npos)
        << "the destroyed session's connect thread was not waiting for the turn\n"
        << program.log().substr(from);

    // The first session goes on, alone, once the Sender answers.
    releaseHold->open();
    holding->proceed();
    EXPECT_TRUE(holding->waitForLine("connected: true")) << joined(holding->output()) << program.log();
    EXPECT_EQ(1u, sender.log().count(QxTest::ScriptedSender::mainName, "getTransportCapabilities"))
        << "the destroyed session's connect went on";

    ASSERT_TRUE(program.terminate(60000)) << program.log();
    expectCleanEnd();
    const int stalled = longestStallAfter(from, kConnectGoesOn);
    EXPECT_LE(stalled, QxTest::guiStallBoundMs()) << "ms, a stall of the GUI thread while the session ended";
    std::cout << "[ measured ] destroying the session that waited for the connect turn took " << took.count()
              << " ms; longest GUI stall over 200 ms meanwhile: " << stalled << " ms" << std::endl;
}

// The other way round: destroying the session whose connect holds the turn
// cuts its held call, and the waiting session takes the turn and connects.
TEST_F(EndToEndAutomationConnectTurnTest, DestroyingTheSessionThatHoldsTheConnectTurnPassesTheTurnOn)
{
    ASSERT_TRUE(startBothWaiting(true));
    const size_t from = program.log().size();
    const auto start = std::chrono::steady_clock::now();
    holding->proceed();
    const bool destroyed = holding->waitForLine("destroy: ok");
    const bool ended = logHasAfter(from, "IceQxreceiverSession::dtor: exit");
    const std::chrono::milliseconds took = since(start);
    ASSERT_TRUE(destroyed) << joined(holding->output()) << holding->errors() << program.log();
    ASSERT_TRUE(ended) << "the session had not ended " << took.count() << " ms after Destroy\n"
                       << program.log().substr(from);
    EXPECT_LT(took.count(), kBoundMs) << "ms from Destroy to the session's end";

    EXPECT_TRUE(QxTest::processEventsUntil([&] { return heldCalls->load() >= 2; }, 60000))
        << "the waiting session's connect did not take the turn\n"
        << program.log().substr(from);
    releaseHold->open();
    waiting->proceed();
    EXPECT_TRUE(waiting->waitForLine("connected: true")) << joined(waiting->output()) << program.log();

    ASSERT_TRUE(program.terminate(60000)) << program.log();
    expectCleanEnd();
    const int stalled = longestStallAfter(from, kConnectGoesOn);
    EXPECT_LE(stalled, QxTest::guiStallBoundMs()) << "ms, a stall of the GUI thread while the session ended";
    std::cout << "[ measured ] destroying the session that held the connect turn took " << took.count()
              << " ms; longest GUI stall over 200 ms meanwhile: " << stalled << " ms" << std::endl;
}

TEST_F(EndToEndAutomationConnectTurnTest, SigtermWhileOneSessionHoldsTheConnectTurnAndAnotherWaitsEndsTheProgram)
{
    ASSERT_TRUE(startBothWaiting());
    const size_t from = program.log().size();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.terminate(120000)) << program.log();
    const std::chrono::milliseconds took = since(start);
    EXPECT_LT(took.count(), kBoundMs) << "ms from SIGTERM to the end";
    const int stalled = longestStallAfter(from);
    EXPECT_LE(stalled, QxTest::guiStallBoundMs()) << "ms, a stall of the GUI thread before the end";
    expectCleanEnd();
    std::cout << "[ measured ] the program ended " << took.count()
              << " ms after SIGTERM; longest GUI stall over 200 ms until its event loop ended: " << stalled << " ms"
              << std::endl;
}

// A client's virtual display asks the Sender, which holds that call (the
// connect's own reading of the display is answered): SIGTERM cuts the held
// call, so the program ends at once, and the client never gets a size the
// Sender did not give.
class EndToEndAutomationDisplayCallTest : public EndToEndAutomationConnectTurnTest,
                                          public ::testing::WithParamInterface<const char*>
{
protected:
    EndToEndAutomationDisplayCallTest()
    {
        auto armed = m_armed;
        auto release = releaseHold;
        auto held = heldCalls;
        for (const char* operation : {"getDisplayProperties", "setDisplayProperties"})
            sender.script(QxTest::ScriptedSender::displayName, operation,
                          QxTest::OperationScript().onCall([armed, release, held](const Ice::Current&) {
                              if (!armed->load())
                                  return;
                              ++*held;
                              release->wait(std::chrono::seconds(60));
                          }));
    }

    const std::shared_ptr<std::atomic<bool>> m_armed = std::make_shared<std::atomic<bool>>(false);
};

TEST_P(EndToEndAutomationDisplayCallTest, SigtermWhileTheSenderHoldsTheCallEndsTheProgramAtOnce)
{
    // Far below the Sender's 60 s hold, past which the program's invocation
    // time-out (120 s) lies: 3 s, 25 s for the sanitized program.
    const long kEndBoundMs = QxTest::programExitBoundMs();
    const QStringList call = QString::fromLatin1(GetParam()).split(QLatin1Char(' '));
    ASSERT_TRUE(startAutomated(
        {QString::fromLatin1(kDebugLevel), QStringLiteral("-Qxreceiver.Network.Timeout.Error=120000")}));
    Client client(runtimeFolder(), QStringList{"start", "session", "sessionhandler", "hidedialogs", "connect",
                                               "127.0.0.1", QString::number(sender.port()), "waitevent",
                                               "OnConnected", "display", "wait"} +
                                       call);
    ASSERT_TRUE(client.waitForLine("display: ok")) << joined(client.output()) << client.errors() << program.log();
    m_armed->store(true);
    client.proceed();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return heldCalls->load() > 0 || !program.isRunning(); }, 120000) &&
                heldCalls->load() > 0)
        << "the client's call did not reach the Sender\n"
        << joined(client.output()) << client.errors() << program.log();

    // The GUI thread's event loop keeps turning while the Sender holds the
    // call: no stall over the bound (0.5 s; 4 s sanitized) logged in a
    // second of it. The program's own
    // teardown after SIGTERM is not a wait for the Sender, and a GUI thread
    // that waited for the Sender through SIGTERM would keep the program
    // alive for the hold, past the end's bound.
    // The window opens a second after the call arrived: the connect's own
    // steps on the GUI thread (its new display window, which the sanitizer
    // build under load takes a few hundred ms to show) come to their end
    // meanwhile.
    QxTest::processEventsUntil([] { return false; }, 1000);
    const size_t heldFrom = program.log().size();
    QxTest::processEventsUntil([] { return false; }, 1000);
    const size_t from = program.log().size();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.terminate(120000)) << program.log();
    const std::chrono::milliseconds took = since(start);
    EXPECT_LT(took.count(), kEndBoundMs) << "ms from SIGTERM to the end; the log from there:\n"
                                         << program.log().substr(std::min(from, program.log().size()));
    const int stalled = longestStallBetween(heldFrom, from);
    EXPECT_LE(stalled, QxTest::guiStallBoundMs()) << "ms, a stall of the GUI thread while the Sender held the call";
    expectCleanEnd();
    client.finish();
    // The client hears of the failure, or of the receiver gone; never a
    // size or a success the Sender did not give.
    const std::string step = call.front().toStdString() + ": ";
    for (const std::string& printed : client.output()) {
        if (printed.rfind(step, 0) == 0) {
            EXPECT_EQ(0u, printed.find(step + "raised")) << printed;
        }
    }
    EXPECT_EQ(1, heldCalls->load());
    std::cout << "[ measured ] " << GetParam() << ": the program ended " << took.count()
              << " ms after SIGTERM; longest GUI stall over 200 ms while the call was held: " << stalled << " ms"
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndAutomationDisplayCallTest, ::testing::Values("getres", "setres 1600 900"));

TEST_F(EndToEndAutomationProgramTest, AClientWithoutTheTokenIsRefusedAndTheProgramGoesOnWaitingUntilSigterm)
{
    ASSERT_TRUE(startAutomated({QString::fromLatin1(kDebugLevel)}));

    Client stranger(runtimeFolder(), {"--no-token", "--keep-going", "ping", "version", "installed", "start"});
    EXPECT_EQ(2, stranger.finish()) << stranger.errors();
    EXPECT_EQ(joined({"ping: raised Ice.ObjectNotExistException", "version: raised Ice.ObjectNotExistException",
                      "installed: raised Ice.ObjectNotExistException",
                      "start: raised Ice.ObjectNotExistException"}),
              joined(stranger.output()));

    // The receiver still answers the token's holder, and none of the refused
    // requests was carried out.
    Client owner(runtimeFolder(), {"installed"});
    EXPECT_EQ(0, owner.finish()) << owner.errors();
    EXPECT_EQ(joined({"installed: false"}), joined(owner.output()));
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(std::string::npos, program.log().find("IceQxreceiverApp::Start"));

    ASSERT_TRUE(program.terminate());
    EXPECT_TRUE(endedWith(0)) << program.log() << program.standardError();
    EXPECT_EQ(std::string::npos, program.log().find(kPastStartWait));
    EXPECT_NE(std::string::npos, program.log().find(kStartAbandoned));
}

// How the endpoints file's place is spoiled before the program starts.
struct SpoiledPlace
{
    const char* name;
    // Prepares the folder; returns the endpoints file name to give.
    QString (*prepare)(const QString& folder);
    const char* logged;
};

QString existingFile(const QString& folder)
{
    QFile file(folder + QStringLiteral("/endpoints"));
    file.open(QIODevice::WriteOnly);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.fileName();
}

QString linkToNothing(const QString& folder)
{
    QFile::link(folder + QStringLiteral("/elsewhere"), folder + QStringLiteral("/endpoints"));
    return folder + QStringLiteral("/endpoints");
}

QString folderOthersMayWrite(const QString& folder)
{
    const QString open = folder + QStringLiteral("/open");
    QDir(folder).mkdir(QStringLiteral("open"));
    ::chmod(open.toLocal8Bit().constData(), 0777);
    return open + QStringLiteral("/endpoints");
}

class EndToEndAutomationEndpointsTest : public EndToEndAutomationProgramTest,
                                        public ::testing::WithParamInterface<SpoiledPlace>
{
};

TEST_P(EndToEndAutomationEndpointsTest, ASpoiledPlaceEndsTheStartUpWithStatusOne)
{
    const QString endpoints = GetParam().prepare(runtimeFolder());
    ASSERT_TRUE(program.start({QStringLiteral("-nosplash"), QStringLiteral("-enableIceAutomation"), endpoints}));
    EXPECT_TRUE(endedWith(1)) << program.log() << program.standardError();
    EXPECT_NE(std::string::npos, program.log().find(GetParam().logged)) << program.log();
}

INSTANTIATE_TEST_SUITE_P(
    Places, EndToEndAutomationEndpointsTest,
    ::testing::Values(SpoiledPlace{"ExistingFile", existingFile, "File already exists!"},
                      SpoiledPlace{"LinkToNothing", linkToNothing, "File already exists!"},
                      SpoiledPlace{"FolderOthersMayWrite", folderOthersMayWrite, "Unable to open file!"}),
    [](const ::testing::TestParamInfo<SpoiledPlace>& info) { return std::string(info.param.name); });

// The component server's registration, against a registry of the test's own
// (the program's XDG_CONFIG_HOME holds the user's hive).
const std::u16string kClassKey = u"Software\\Classes\\CLSID\\{BBABA498-902E-4685-845E-6D669215FDB3}";
const std::u16string kAppIdKey = u"Software\\Classes\\AppID\\{4557A5DD-303C-4fac-A794-A6DA36E7BE7C}";
const std::u16string kAppIdText = u"{4557A5DD-303C-4fac-A794-A6DA36E7BE7C}";
const std::u16string kTypeLibraryKey = u"Software\\Classes\\TypeLib\\{EA68A36C-66BA-48A0-AA44-D8DC9479F972}\\1.0";
// The UI director is made just before the start-up wait.
const char* const kBeforeStartWait = "UIDirector::initUI";

class EndToEndAutomationRegistrationTest : public EndToEndAutomationProgramTest
{
protected:
    void SetUp() override
    {
        EndToEndAutomationProgramTest::SetUp();
        program.setEnvironmentValue(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(registry.configFolder()));
    }

    // Runs the program with the one switch to its end; its exit status, or
    // -1 when it did not end normally.
    int runToEnd(const char* option)
    {
        if (!program.start({QString::fromLatin1(option)}) || !program.waitForEnd() ||
            program.process().exitStatus() != QProcess::NormalExit)
            return -1;
        return program.process().exitCode();
    }

    // The program's working folder while it runs.
    std::string workingFolder() const
    {
        std::error_code error;
        const auto folder = std::filesystem::read_symlink("/proc/" + std::to_string(program.pid()) + "/cwd", error);
        return error ? std::string() : folder.string();
    }

    QxTest::TemporaryUserRegistry registry;
};

TEST_F(EndToEndAutomationRegistrationTest, RegServerWritesTheEntriesEmbeddingWaitsInTheirFolderUnRegServerRemovesThem)
{
    const std::filesystem::path receiver = std::filesystem::canonical(QX_RECEIVER_PROGRAM);
    ASSERT_EQ(0, runToEnd("-RegServer")) << program.log() << program.standardError();

    using Registry = QxTest::TemporaryUserRegistry;
    struct Entry
    {
        std::u16string key;
        std::u16string name;
        std::u16string data;
    };
    const std::vector<Entry> entries = {
        {kClassKey, u"", u"Qxreceiver"},
        {kClassKey, u"AppID", kAppIdText},
        {kClassKey + u"\\LocalServer32", u"", receiver.u16string()},
        {kAppIdKey, u"", u"Qxreceiver"},
        {u"Software\\Classes\\AppID\\Qxreceiver.exe", u"AppID", kAppIdText},
    };
    for (const Entry& entry : entries)
        EXPECT_TRUE(Registry::text(entry.key, entry.name) == entry.data)
            << QString::fromStdU16String(entry.key).toStdString() << " "
            << QString::fromStdU16String(entry.name).toStdString() << ": "
            << QString::fromStdU16String(Registry::text(entry.key, entry.name)).toStdString();
    EXPECT_TRUE(Registry::keyExists(kTypeLibraryKey));

    // Started as the registered server: in the program's folder, waiting for
    // a client's Start until SIGTERM.
    ASSERT_TRUE(program.start({QStringLiteral("-Embedding"), QString::fromLatin1(kDebugLevel)}));
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return workingFolder() == receiver.parent_path().string(); }, 120000))
        << workingFolder();
    ASSERT_TRUE(program.waitForLog(kBeforeStartWait)) << program.log();
    EXPECT_TRUE(program.isRunning());
    ASSERT_TRUE(program.terminate());
    EXPECT_TRUE(endedWith(0)) << program.log() << program.standardError();
    EXPECT_NE(std::string::npos, program.log().find(kStartAbandoned)) << program.log();
    EXPECT_EQ(std::string::npos, program.log().find(kPastStartWait));

    ASSERT_EQ(0, runToEnd("-UnRegServer")) << program.log() << program.standardError();
    for (const Entry& entry : entries)
        EXPECT_FALSE(Registry::keyExists(entry.key)) << QString::fromStdU16String(entry.key).toStdString();
    EXPECT_FALSE(Registry::keyExists(kTypeLibraryKey));
}

// An endpoints file the client must not trust.
struct UntrustedFile
{
    const char* name;
    const char* text;
    QFile::Permissions permissions;
    bool throughLink;
};

const char* const kProperFile = "QxreceiverAutomation.Proxy=\"A -t -e 1.0:ssl -h 127.0.0.1 -p 9\"\n"
                                "QxreceiverAutomation.Token=\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"\n";
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

class AutomationClientEndpointsTest : public ::testing::TestWithParam<UntrustedFile>
{
protected:
    void SetUp() override
    {
        if (!pythonHasIce())
            GTEST_SKIP() << kNoPythonIce;
        ASSERT_TRUE(folder.isValid());
    }

    QTemporaryDir folder;
};

TEST_P(AutomationClientEndpointsTest, TheClientRefusesTheFileBeforeItSendsAnything)
{
    const QString endpoints = folder.filePath(QString::fromLatin1(kEndpointsName));
    QFile file(GetParam().throughLink ? folder.filePath(QStringLiteral("target")) : endpoints);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().text);
    file.close();
    ASSERT_TRUE(file.setPermissions(GetParam().permissions));
    if (GetParam().throughLink)
        ASSERT_TRUE(QFile::link(file.fileName(), endpoints));

    Client client(folder.path(), {"ping"});
    EXPECT_EQ(1, client.finish());
    EXPECT_TRUE(client.output().empty()) << joined(client.output());
    EXPECT_EQ(0u, client.errors().rfind("refused: ", 0));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AutomationClientEndpointsTest,
    ::testing::Values(UntrustedFile{"ReadableByOthers", kProperFile, kOwnerOnly | QFile::ReadOther, false},
                      UntrustedFile{"ThroughALink", kProperFile, kOwnerOnly, true},
                      UntrustedFile{"WithoutAToken", "QxreceiverAutomation.Proxy=\"A:ssl -h 127.0.0.1 -p 9\"\n",
                                    kOwnerOnly, false},
                      UntrustedFile{"WithAShortToken",
                                    "QxreceiverAutomation.Proxy=\"A:ssl -h 127.0.0.1 -p 9\"\n"
                                    "QxreceiverAutomation.Token=\"0123\"\n",
                                    kOwnerOnly, false}),
    [](const ::testing::TestParamInfo<UntrustedFile>& info) { return std::string(info.param.name); });

} // namespace
} // namespace AutomationProgramTest
