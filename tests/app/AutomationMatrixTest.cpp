// The receiver program against its automation clients, from the table
// generated at build time (SliceOperationTable.h) and the sides of
// ReceiverInterfaceSides.h: the program runs with -enableIceAutomation, and
// the test is its client over Ice (SSL on 127.0.0.1, the token of the
// endpoints file in every request), with event objects of its own.
//  - hold rows (suites AutomationHoldMatrix_<interface>): for each operation
//    the program calls on a client's event objects, the client holds it;
//    SIGTERM one second into the hold (five in the sanitized build) ends the
//    program with status 0 within the bound (3 s), with no sanitizer report,
//    and its GUI thread never stalls over the bound meanwhile. The scenarios
//    that make the program call them, in order: a connect to an anonymous
//    scripted Sender and a disconnect, a connect with a user name and
//    password, one with a PAM conversation, a connect the Sender's port
//    refuses, and Stop. A row holds its operation in the first scenario that
//    calls it; one that no scenario calls is listed as such. Each scenario
//    runs once per test process, when a row first asks for it, and notes the
//    events it raised.
//  - flood rows (suites AutomationFloodMatrix_<interface>): each operation of
//    the automation servants (the application object, a session, a virtual
//    display, a control panel), called from 6 client connections for 3 s
//    (1 s against the sanitized program: MatrixTable.h)
//    with alternating valid arguments: no stall over the bound, the backlog
//    (on the connections and in the GUI thread's queue) worked off within
//    its bound, bounded memory growth, a bounded number of warnings and
//    errors logged, and the end within the bound after SIGTERM. The creations (sessions, control panels,
//    virtual displays) stop at their per-client caps.
//  - a client whose event objects stop reading while its sessions connect and
//    disconnect: no stall, and SIGTERM ends the program within the bound.
//  - a client that creates a session, connects it to the scripted Sender,
//    disconnects and destroys it, 100 rounds, and 50 more with floods of
//    the servants' other operations from 6 connections beside: the program
//    keeps serving and ends with status 0 and no sanitizer report.
// Each row prints one "matrix-row:" line (MatrixRows.h): operation, case,
// exit time, longest stall, backlog time (where it applies), memory growth.
// Needs an X display (scripts/test starts Xvfb).
#include "GuiStalls.h"
#include "IceAppTestSupport.h"
#include "MatrixRows.h"
#include "MatrixTable.h"
#include "ReceiverInterfaceSides.h"
#include "ResidentMemory.h"
#include "SliceOperationTable.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/ProgramBounds.h"
#include "support/ProgramProcess.h"
#include "support/ReadStallRelay.h"
#include "support/ScriptedSecurity.h"
#include "support/ScriptedSender.h"

#include <KvrQxreceiver/IIceApp.h>
#include <KvrQxreceiver/IIceAppEvents.h>
#include <KvrQxreceiver/IIceControlPanel.h>
#include <KvrQxreceiver/IIceSession.h>
#include <KvrQxreceiver/IIceSessionEvents.h>
#include <KvrQxreceiver/IIceVirtualDisplay.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace AutomationMatrixTest {
namespace {

using namespace std::chrono_literals;
using QxMatrix::Interface;
using QxMatrix::InterfaceSide;
using QxMatrix::Operation;
using QxMatrix::Side;
using QxTest::OperationScript;
using QxTest::ScriptedSender;
using namespace QxMatrixRows;

const char* const kTokenKey = "QxreceiverAutomation.Token";
const char* const kModule = "::KvrQxreceiver::";
constexpr int kConnections = 6;
// The warnings and errors a flood row's 3 s may add to the program's log: a
// line a client can repeat at will is written a few times and then counted
// (LogRepeatLimit), so a flood costs the log a few lines per kind; a refusal
// logged once per call wrote 3,000-18,000 lines in one row. The connects a
// Connect flood starts each log their own failure (about 150 lines).
constexpr long kLoudLinesBound = 500;

// Calls the function with each line of a log text.
void forEachLine(const std::string& text, const std::function<void(const std::string&)>& each)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        each(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isWarningOrError(const std::string& line)
{
    return line.find(" WARN ") != std::string::npos || line.find(" ERROR ") != std::string::npos;
}

// The warning and error lines of a log text.
long loudLinesIn(const std::string& text)
{
    long loud = 0;
    forEachLine(text, [&](const std::string& line) { loud += isWarningOrError(line) ? 1 : 0; });
    return loud;
}

const Operation* operationNamed(const std::string& typeId, const std::string& name)
{
    if (const Interface* interface = interfaceNamed(typeId))
        for (const Operation& operation : interface->operations)
            if (name == operation.name)
                return &operation;
    return nullptr;
}

bool isAutomation(const InterfaceSide& side)
{
    return std::string(side.typeId).rfind(kModule, 0) == 0;
}

// What the client's event objects received, in order; the one operation
// named holds its call (at most 60 s, or until released).
class Journal
{
public:
    void hold(const std::string& operation) { m_held = operation; }

    void arrive(const std::string& name)
    {
        bool holding = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back(name);
            holding = name == m_held && !m_released;
            if (holding)
                ++m_heldCalls;
            m_changed.notify_all();
        }
        if (holding)
            m_release.wait(60s);
    }

    // Lets a held call go, and every later one through, and ends the waits.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
            m_changed.notify_all();
        }
        m_release.open();
    }

    int heldCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heldCalls;
    }

    int count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_entries.begin(), m_entries.end(), name));
    }

    // Waits until the event has come count times; false when the time
    // passes or the journal was released first.
    bool waitFor(const std::string& name, int times = 1, std::chrono::milliseconds limit = 60s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            return m_released || std::count(m_entries.begin(), m_entries.end(), name) >= times;
        }) && !m_released;
    }

    // Waits until the events named have come total times together.
    bool waitForAny(const std::vector<std::string>& names, int total, std::chrono::milliseconds limit = 60s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            int seen = 0;
            for (const std::string& name : names)
                seen += static_cast<int>(std::count(m_entries.begin(), m_entries.end(), name));
            return m_released || seen >= total;
        }) && !m_released;
    }

    std::set<std::string> names()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::set<std::string>(m_entries.begin(), m_entries.end());
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
    std::string m_held;
    bool m_released = false;
    int m_heldCalls = 0;
    QxTest::Gate m_release;
};

class AppEvents : public KvrQxreceiver::IIceAppEvents
{
public:
    explicit AppEvents(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    void OnExit(const Ice::Current&) override { m_journal->arrive("OnExit"); }

private:
    const std::shared_ptr<Journal> m_journal;
};

// Answers the credential prompt with the scripted Sender's account and the
// PAM question with its code.
class SessionEvents : public KvrQxreceiver::IIceSessionEvents
{
public:
    explicit SessionEvents(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    void OnConnecting(const Ice::Current&) override { m_journal->arrive("OnConnecting"); }
    void OnConnectFailed(KvrQxreceiver::IIceConnectFailedReason, const Ice::Current&) override
    {
        m_journal->arrive("OnConnectFailed");
    }
    void OnConnected(const Ice::Current&) override { m_journal->arrive("OnConnected"); }
    void OnAuthenticating(const Ice::Current&) override { m_journal->arrive("OnAuthenticating"); }
    void OnAuthenticated(const Ice::Current&) override { m_journal->arrive("OnAuthenticated"); }
    void OnAuthorizing(const Ice::Current&) override { m_journal->arrive("OnAuthorizing"); }
    void OnAuthorized(const Ice::Current&) override { m_journal->arrive("OnAuthorized"); }
    void OnDisconnect(KvrQxreceiver::IIceDisconnectReason, const Ice::Current&) override
    {
        m_journal->arrive("OnDisconnect");
    }
    void OnConnectionOk(const Ice::Current&) override { m_journal->arrive("OnConnectionOk"); }
    void OnConnectionWarning(const Ice::Current&) override { m_journal->arrive("OnConnectionWarning"); }
    void OnPromptUsernamePassword(bool& supplied, std::string& user, std::string& password,
                                  const Ice::Current&) override
    {
        m_journal->arrive("OnPromptUsernamePassword");
        supplied = true;
        user = "bob";
        password = "pw-42";
    }
    void OnPromptPamResponse(KvrQxreceiver::IIcePamMessageStyle, const std::string&, std::string& response,
                             const Ice::Current&) override
    {
        m_journal->arrive("OnPromptPamResponse");
        response = "731902";
    }

private:
    const std::shared_ptr<Journal> m_journal;
};

// The program in automation mode with its stall watch on, started by the
// test as its client: Start said, the event objects on an adapter of the
// client's own.
class AutomatedProgram
{
public:
    AutomatedProgram()
    {
        // The program runs on the X display, whatever platform this test uses.
        program.removeEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"));
        program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
    }
    ~AutomatedProgram()
    {
        journal->release();
        if (communicator)
            communicator->destroy();
    }

    // Starts the program, reads its endpoints file and says Start; false,
    // with the failure reported, when any of it fails.
    bool start(const QStringList& more = {})
    {
        const QString endpoints = program.path("runtime") + QStringLiteral("/automation-endpoints");
        if (!program.start(QStringList{QStringLiteral("-nosplash"), QStringLiteral("-enableIceAutomation"), endpoints} +
                           more)) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        std::smatch proxy;
        std::smatch token;
        static const std::regex proxyLine(R"re(QxreceiverAutomation\.Proxy="([^"]+)")re");
        static const std::regex tokenLine(R"re(QxreceiverAutomation\.Token="([0-9a-f]{64})")re");
        std::string text;
        const bool complete = QxTest::processEventsUntil(
            [&] {
                QFile file(endpoints);
                if (file.open(QIODevice::ReadOnly))
                    text = file.readAll().toStdString();
                return (std::regex_search(text, proxy, proxyLine) && std::regex_search(text, token, tokenLine)) ||
                       !program.isRunning();
            },
            180000);
        if (!complete || proxy.empty() || token.empty()) {
            ADD_FAILURE() << "no complete endpoints file; log:\n" << program.log() << program.standardError();
            return false;
        }
        QxTest::IceProperties properties = QxAppTest::sslProperties();
        properties["IceSSL.Protocols"] = "tls1_2";
        properties["Ice.ImplicitContext"] = "Shared";
        // The event objects are served by one thread, as a simple client's
        // are: one that holds its call holds everything the program sends
        // the client, the close of the connection included.
        properties["Ice.ThreadPool.Server.Size"] = "1";
        properties["Ice.ThreadPool.Server.SizeMax"] = "1";
        properties["Ice.ThreadPool.Client.SizeMax"] = "8";
        communicator = QxTest::makeIceCommunicator(properties);
        communicator->getImplicitContext()->put(kTokenKey, token[1].str());
        adapter = communicator->createObjectAdapterWithEndpoints("", "ssl -h 127.0.0.1");
        adapter->activate();
        appEvents = KvrQxreceiver::IIceAppEventsPrx::uncheckedCast(adapter->addWithUUID(new AppEvents(journal)));
        sessionEvents =
            KvrQxreceiver::IIceSessionEventsPrx::uncheckedCast(adapter->addWithUUID(new SessionEvents(journal)));
        app = KvrQxreceiver::IIceAppPrx::uncheckedCast(communicator->stringToProxy(proxy[1].str()));
        try {
            app->Start();
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << "Start: " << e << "\n" << program.log();
            return false;
        }
        return true;
    }

    // The application object over a connection of its own.
    KvrQxreceiver::IIceAppPrx appOver(const std::string& connection) const
    {
        return app->ice_connectionId(connection);
    }

    // A session with the client's event object, its credential dialogs hidden.
    KvrQxreceiver::IIceSessionPrx newSession(const KvrQxreceiver::IIceAppPrx& over)
    {
        KvrQxreceiver::IIceSessionPrx session;
        over->CreateReceiverSession(session);
        session->AddEventHandler(sessionEvents);
        session->HideAuthenticationDialogs();
        return session;
    }

    // SIGTERM: the time to the end, which is to be clean (status 0, no
    // sanitizer report) and within the bound.
    long terminate()
    {
        return terminateChecked(program, 120000, [this] { return "the log's end:\n" + logTail(); });
    }

    void expectCleanEnd() { QxMatrixRows::expectCleanEnd(program); }

    std::string logTail() const
    {
        const std::string log = program.log();
        return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }

    // The log's last warnings and errors, for failure messages.
    std::string problems() const
    {
        std::vector<std::string> found;
        forEachLine(program.log(), [&](const std::string& line) {
            if (isWarningOrError(line) || line.find("Status:") != std::string::npos)
                found.push_back(line);
        });
        std::string text;
        for (size_t i = found.size() > 40 ? found.size() - 40 : 0; i < found.size(); ++i)
            text += found[i] + "\n";
        return text;
    }

    // The longest stall of the GUI thread the program logged since the
    // offset; each is to stay within the bound where the GUI thread has
    // nothing of the client's to do (bounded).
    int longestStallSince(size_t from, bool bounded = true) const
    {
        return QxMatrixRows::longestStallSince(program, from, bounded);
    }

    QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
    const std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    KvrQxreceiver::IIceAppPrx app;
    KvrQxreceiver::IIceAppEventsPrx appEvents;
    KvrQxreceiver::IIceSessionEventsPrx sessionEvents;
};

// ---------------------------------------------------------------------------
// Hold rows

// A road that makes the program call the client's event objects: what the
// scripted Sender is scripted to do, and the client's steps (run on a
// thread of their own; they end early with an exception or a released
// journal once the program has gone).
struct Scenario
{
    const char* name;
    std::function<void(ScriptedSender&)> arrange;
    std::function<void(AutomatedProgram&, ScriptedSender&)> steps;
};

void acceptAnonymously(ScriptedSender& sender)
{
    sender.script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                  OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
}

// Connects a new session to the Sender and waits until it has connected.
KvrQxreceiver::IIceSessionPrx connected(AutomatedProgram& p, ScriptedSender& sender)
{
    KvrQxreceiver::IIceSessionPrx session = p.newSession(p.app);
    session->Connect("127.0.0.1", sender.port());
    p.journal->waitFor("OnConnected");
    return session;
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list = {
        {"connect and disconnect", acceptAnonymously,
         [](AutomatedProgram& p, ScriptedSender& sender) {
             KvrQxreceiver::IIceSessionPrx session = connected(p, sender);
             // The connection's status reaches the client meanwhile.
             p.journal->waitFor("OnConnectionOk", 1, 5s);
             session->Disconnect();
             p.journal->waitFor("OnDisconnect");
             session->Destroy();
         }},
        {"connect with a password",
         [](ScriptedSender& sender) {
             sender.script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                           OperationScript().answer(
                               SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
             sender.security().setAccount("bob", "", "pw-42");
         },
         [](AutomatedProgram& p, ScriptedSender& sender) { connected(p, sender)->Destroy(); }},
        {"connect with a PAM conversation",
         [](ScriptedSender& sender) {
             sender.script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                           OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Pam}));
             sender.security().setPamConversation({{Receiver::PromptEchoOff, "Passcode:"}});
         },
         [](AutomatedProgram& p, ScriptedSender& sender) { connected(p, sender)->Destroy(); }},
        {"connect refused", acceptAnonymously,
         [](AutomatedProgram& p, ScriptedSender&) {
             KvrQxreceiver::IIceSessionPrx session = p.newSession(p.app);
             // Nothing listens on port 1 of the loopback interface.
             session->Connect("127.0.0.1", 1);
             p.journal->waitFor("OnConnectFailed");
             session->Destroy();
         }},
        {"stop", acceptAnonymously,
         [](AutomatedProgram& p, ScriptedSender&) {
             p.app->AddEventHandler(p.appEvents);
             p.app->Stop();
         }},
    };
    return list;
}

// Runs the scenario's steps on a thread of their own; joined by the owner.
class ScenarioRun
{
public:
    ScenarioRun(const Scenario& scenario, AutomatedProgram& program, ScriptedSender& sender)
        : m_thread([&scenario, &program, &sender, this] {
              try {
                  scenario.steps(program, sender);
              } catch (const Ice::Exception& e) {
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_failure = e.what();
              }
              m_done = true;
          })
    {
    }
    ~ScenarioRun() { m_thread.join(); }
    bool done() const { return m_done; }
    std::string failure()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }

private:
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
    std::string m_failure;
    std::thread m_thread;
};

// The events the scenario makes the program raise, run once per test
// process when first asked for.
const std::set<std::string>& scenarioEvents(const Scenario& scenario)
{
    static std::map<const Scenario*, std::set<std::string>> made;
    const auto found = made.find(&scenario);
    if (found != made.end())
        return found->second;
    std::set<std::string>& events = made[&scenario];
    ScriptedSender sender(QxAppTest::sslProperties());
    scenario.arrange(sender);
    AutomatedProgram program;
    if (!program.start())
        return events;
    {
        ScenarioRun run(scenario, program, sender);
        if (!QxTest::processEventsUntil([&] { return run.done(); }, 180000))
            ADD_FAILURE() << "the scenario (" << scenario.name << ") did not end\n" << program.logTail();
        if (!run.failure().empty() && std::string(scenario.name) != "stop")
            ADD_FAILURE() << "the scenario (" << scenario.name << ") failed: " << run.failure();
        program.journal->release();
    }
    if (program.program.isRunning())
        program.terminate();
    else
        EXPECT_TRUE(program.program.waitForEnd());
    events = program.journal->names();
    std::cout << "matrix-scenario: " << scenario.name << " events";
    for (const std::string& event : events)
        std::cout << " " << event;
    std::cout << std::endl;
    return events;
}

const Scenario* scenarioRaising(const std::string& operation)
{
    for (const Scenario& scenario : scenarios())
        if (scenarioEvents(scenario).count(operation))
            return &scenario;
    return nullptr;
}

// What raises an event where no scenario does.
const char* reachedBy(const std::string& operation)
{
    static const std::map<std::string, const char*> roads = {
        {"OnConnectionWarning", "a Sender whose connection stops answering for the warning time-out"},
    };
    const auto road = roads.find(operation);
    return road != roads.end() ? road->second : "an automation client's event object";
}

class HoldRow : public QxAppTest::XDisplayTest
{
public:
    HoldRow(const InterfaceSide& side, const Operation& operation) : m_side(side), m_operation(operation) {}

    void TestBody() override
    {
        const std::string row = shortName(m_side.typeId) + "::" + m_operation.name;
        const Scenario* scenario = scenarioRaising(m_operation.name);
        if (!scenario) {
            const char* road = reachedBy(m_operation.name);
            std::cout << "matrix-row: " << row << " | hold | not raised in the scenarios; reached by: " << road
                      << std::endl;
            GTEST_SKIP() << row << " is not raised in the scenarios; reached by " << road;
        }
        ScriptedSender sender(QxAppTest::sslProperties());
        scenario->arrange(sender);
        AutomatedProgram program;
        program.journal->hold(m_operation.name);
        ASSERT_TRUE(program.start());
        ScenarioRun run(*scenario, program, sender);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return program.journal->heldCalls() > 0; }, 180000))
            << row << " never arrived\n" << program.logTail();
        const size_t heldFrom = program.program.log().size();
        QxTest::processEventsUntil([] { return false; }, kHoldBeforeSigtermMs);
        RowFigures figures;
        figures.exitMs = program.terminate();
        figures.longestStallMs = program.longestStallSince(heldFrom);
        program.journal->release();
        printRow(row, std::string("hold (") + scenario->name + ")", figures);
    }

private:
    const InterfaceSide& m_side;
    const Operation& m_operation;
};

const bool holdRowsRegistered = [] {
    for (const InterfaceSide& side : QxMatrix::interfaceSides()) {
        const Interface* interface = interfaceNamed(side.typeId);
        if (!interface || !isAutomation(side) || side.side != Side::CalledOnPeer)
            continue;
        const std::string suite = "AutomationHoldMatrix_" + shortName(side.typeId);
        for (const Operation& operation : interface->operations)
            ::testing::RegisterTest(suite.c_str(), operation.name, nullptr, nullptr, __FILE__, __LINE__,
                                    [&side, &operation]() -> QxAppTest::XDisplayTest* {
                                        return new HoldRow(side, operation);
                                    });
    }
    return true;
}();

// ---------------------------------------------------------------------------
// Flood rows

// The servant each flood calls, made over a connection of the client's own
// ("setup") before the flood.
using TargetOf = std::function<Ice::ObjectPrx(AutomatedProgram&)>;
const std::map<std::string, TargetOf>& floodTargets()
{
    static const std::map<std::string, TargetOf> targets = {
        {"::KvrQxreceiver::IIceApp", [](AutomatedProgram& p) { return Ice::ObjectPrx(p.appOver("setup")); }},
        {"::KvrQxreceiver::IIceSession",
         [](AutomatedProgram& p) {
             KvrQxreceiver::IIceSessionPrx session;
             p.appOver("setup")->CreateReceiverSession(session);
             return Ice::ObjectPrx(session);
         }},
        {"::KvrQxreceiver::IIceVirtualDisplay",
         [](AutomatedProgram& p) {
             KvrQxreceiver::IIceSessionPrx session;
             p.appOver("setup")->CreateReceiverSession(session);
             KvrQxreceiver::IIceVirtualDisplayPrx display;
             session->CreateVirtualDisplay(display);
             return Ice::ObjectPrx(display);
         }},
        {"::KvrQxreceiver::IIceControlPanel",
         [](AutomatedProgram& p) {
             KvrQxreceiver::IIceControlPanelPrx panel;
             p.appOver("setup")->CreateControlPanel(panel);
             return Ice::ObjectPrx(panel);
         }},
    };
    return targets;
}

// Operations flooded last: those that end the target (Destroy) or the
// program (Stop).
int floodOrder(const std::string& operation)
{
    return operation == "Stop" ? 2 : operation == "Destroy" ? 1 : 0;
}

// The target over 6 connections of their own.
std::vector<Ice::ObjectPrx> floodConnections(const Ice::ObjectPrx& target)
{
    std::vector<Ice::ObjectPrx> connections;
    for (int t = 0; t < kConnections; ++t)
        connections.push_back(target->ice_connectionId("flood" + std::to_string(t)));
    return connections;
}

// Waits for the answers of the flood's calls still on their way (given) and
// of a ping over every connection, then twice for a settings save, which the
// GUI thread runs after the work the flood queued for it (and after the
// stall watch has logged the gap that work made): the time the program took
// to work off what the flood left queued, or -1 past 60 s.
long backlogOf(const std::vector<Ice::ObjectPrx>& connections, AutomatedProgram& program,
               std::vector<Ice::AsyncResultPtr> pings)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string saved = program.program.path("gui-round-trip").toStdString();
    const auto guiRoundTrips = [&] {
        try {
            for (int trip = 0; trip < 2; ++trip)
                program.appOver("gui")->SaveProperties(saved);
            return true;
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << "SaveProperties after the flood: " << e;
            return false;
        }
    };
    for (const Ice::ObjectPrx& connection : connections)
        pings.push_back(connection->begin_ice_ping());
    const bool done = QxTest::processEventsUntil(
        [&] {
            return std::all_of(pings.begin(), pings.end(),
                               [](const Ice::AsyncResultPtr& ping) { return ping->isCompleted(); });
        },
        60000);
    return done && guiRoundTrips() ? msSince(start) : -1;
}

class FloodRow : public QxAppTest::XDisplayTest
{
public:
    FloodRow(const InterfaceSide& side, const TargetOf& target) : m_side(side), m_target(target) {}

    void TestBody() override
    {
        const std::string name = shortName(m_side.typeId);
        AutomatedProgram program;
        ASSERT_TRUE(program.start());
        Ice::ObjectPrx target;
        try {
            target = m_target(program);
        } catch (const Ice::Exception& e) {
            FAIL() << "no " << name << " to flood: " << e << "\n" << program.logTail();
        }
        ASSERT_TRUE(target);
        const std::vector<Ice::ObjectPrx> connections = floodConnections(target);
        std::vector<const Operation*> operations;
        for (const Operation& operation : interfaceNamed(m_side.typeId)->operations)
            operations.push_back(&operation);
        std::stable_sort(operations.begin(), operations.end(), [](const Operation* a, const Operation* b) {
            return floodOrder(a->name) < floodOrder(b->name);
        });
        for (const Operation* operation : operations) {
            const std::string row = name + "::" + operation->name;
            SCOPED_TRACE(row);
            ASSERT_TRUE(operation->call) << row << " has no generated arguments";
            const size_t from = program.program.log().size();
            const long before = QxAppTest::residentKb(program.program.pid());
            if (std::string(operation->name) == "Stop") {
                // The first Stop ends the program, within the bound of its
                // start; the others find it going.
                const auto floodStart = std::chrono::steady_clock::now();
                std::atomic<long> sent{0};
                std::thread flooding([&] { sent = flood(connections, operation->call); });
                RowFigures figures;
                EXPECT_TRUE(program.program.waitForEnd(120000)) << program.logTail();
                figures.exitMs = msSince(floodStart);
                flooding.join();
                EXPECT_LT(figures.exitMs, kExitBoundMs) << "ms from the first Stop to the end";
                program.expectCleanEnd();
                figures.longestStallMs = program.longestStallSince(from);
                printRow(row, "flood of " + std::to_string(sent) + " calls; the program ended", figures);
                return;
            }
            std::vector<Ice::AsyncResultPtr> left;
            const long sent = flood(connections, operation->call, &left);
            const std::string logged = program.program.log();
            const long loud = loudLinesIn(logged.substr(std::min(from, logged.size())));
            EXPECT_LE(loud, kLoudLinesBound) << "warning and error lines the flood of " << sent
                                             << " calls added to the log";
            RowFigures figures;
            figures.backlogMs = backlogOf(connections, program, std::move(left));
            figures.rssGrowthKb = QxAppTest::residentKb(program.program.pid()) - before;
            figures.longestStallMs = program.longestStallSince(from);
            EXPECT_GE(figures.backlogMs, 0) << "the backlog was not worked off within 60 s";
            EXPECT_LE(figures.backlogMs, kBacklogBoundMs) << "ms to work off the backlog";
            EXPECT_LE(figures.rssGrowthKb, kRssBoundKb) << "kB more resident memory after the flood";
            printRow(row, "flood of " + std::to_string(sent) + " calls", figures);
        }
        RowFigures end;
        end.exitMs = program.terminate();
        printRow(name, "end after the floods", end);
    }

private:
    const InterfaceSide& m_side;
    const TargetOf& m_target;
};

const bool floodRowsRegistered = [] {
    for (const InterfaceSide& side : QxMatrix::interfaceSides()) {
        if (!isAutomation(side) || (side.side != Side::Served && side.side != Side::Both))
            continue;
        const auto target = floodTargets().find(side.typeId);
        if (target == floodTargets().end()) {
            ::testing::RegisterTest("AutomationFloodMatrixListed", shortName(side.typeId).c_str(), nullptr, nullptr,
                                    __FILE__, __LINE__,
                                    [&side]() -> ::testing::Test* {
                                        return new UnreachedRow(side, "no target in the automation matrix");
                                    });
            continue;
        }
        const std::string suite = "AutomationFloodMatrix_" + shortName(side.typeId);
        ::testing::RegisterTest(suite.c_str(), "AllOperations", nullptr, nullptr, __FILE__, __LINE__,
                                [&side, target]() -> QxAppTest::XDisplayTest* {
                                    return new FloodRow(side, target->second);
                                });
    }
    return true;
}();

// ---------------------------------------------------------------------------
// Clients that loop, stop reading, or ask for more than their share

class AutomationClientMatrix : public QxAppTest::XDisplayTest
{
protected:
    // One round: a new session connects to the Sender (waiting for the
    // connect's end every other round, while it is under way otherwise), is
    // disconnected and destroyed. False, with the failure reported, when the
    // program refuses a step or the connect does not end.
    bool round(AutomatedProgram& p, ScriptedSender& sender, int number)
    {
        try {
            KvrQxreceiver::IIceSessionPrx session = p.newSession(p.app);
            const std::vector<std::string> ends{"OnConnected", "OnConnectFailed"};
            const int ended = p.journal->count("OnConnected") + p.journal->count("OnConnectFailed");
            session->Connect("127.0.0.1", sender.port());
            if (number % 2 == 0 && !p.journal->waitForAny(ends, ended + 1)) {
                ADD_FAILURE() << "round " << number << ": the connect did not end\n" << p.problems();
                return false;
            }
            session->Disconnect();
            session->Destroy();
            return true;
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << "round " << number << ": " << e << "\n" << p.problems();
            return false;
        }
    }
};

// Floods of the servants' operations that neither create nor end anything,
// from 6 connections, until stopped.
class BackgroundFloods
{
public:
    explicit BackgroundFloods(AutomatedProgram& p)
    {
        KvrQxreceiver::IIceSessionPrx session;
        p.appOver("setup")->CreateReceiverSession(session);
        const std::vector<std::pair<Ice::ObjectPrx, const Operation*>> calls = {
            {p.app, operationNamed("::KvrQxreceiver::IIceApp", "GetVersion")},
            {p.app, operationNamed("::KvrQxreceiver::IIceApp", "GetProperty")},
            {p.app, operationNamed("::KvrQxreceiver::IIceApp", "SetProperty")},
            {p.app, operationNamed("::KvrQxreceiver::IIceApp", "IsEventHandlerInstalled")},
            {session, operationNamed("::KvrQxreceiver::IIceSession", "IsConnected")},
            {session, operationNamed("::KvrQxreceiver::IIceSession", "IsEventHandlerInstalled")},
            {session, operationNamed("::KvrQxreceiver::IIceSession", "ShowAuthenticationDialogs")},
            {session, operationNamed("::KvrQxreceiver::IIceSession", "HideAuthenticationDialogs")},
        };
        for (const auto& call : calls)
            EXPECT_NE(call.second, nullptr);
        for (int t = 0; t < kConnections; ++t) {
            m_threads.emplace_back([this, calls, t] {
                std::deque<Ice::AsyncResultPtr> onTheirWay;
                for (int i = t; !m_stop; ++i) {
                    while (!onTheirWay.empty() && onTheirWay.front()->isCompleted())
                        onTheirWay.pop_front();
                    if (onTheirWay.size() >= 32) {
                        onTheirWay.front()->waitForCompleted();
                        continue;
                    }
                    const auto& call = calls[static_cast<size_t>(i) % calls.size()];
                    if (!call.second)
                        break;
                    try {
                        onTheirWay.push_back(call.second->call(
                            call.first->ice_connectionId("flood" + std::to_string(t)), i));
                        ++m_sent;
                    } catch (const Ice::Exception&) {
                        break;
                    }
                }
                for (const Ice::AsyncResultPtr& left : onTheirWay)
                    left->waitForCompleted();
            });
        }
    }
    ~BackgroundFloods() { stop(); }
    long stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
        return m_sent;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sent{0};
    std::vector<std::thread> m_threads;
};

TEST_F(AutomationClientMatrix, SessionsCreatedConnectedDisconnectedAndDestroyedInALoop)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    // Each connect makes the session's device sub-sessions, the clipboard's
    // and the sound's among them, which the disconnect and the destroy end.
    sender.offerAudio();
    sender.offerClipboard();
    AutomatedProgram program;
    ASSERT_TRUE(program.start());
    const size_t from = program.program.log().size();
    const long before = QxAppTest::residentKb(program.program.pid());
    int rounds = 0;
    for (; rounds < 100 && program.program.isRunning(); ++rounds)
        if (!round(program, sender, rounds))
            break;
    // A round that failed may have been the program's end: its status then.
    ASSERT_TRUE(rounds == 100 || !program.program.waitForEnd(10000))
        << "the program ended in round " << rounds << ": "
        << (program.program.process().exitStatus() == QProcess::CrashExit
                ? "crashed, signal " + std::to_string(program.program.process().exitCode())
                : "status " + std::to_string(program.program.process().exitCode()))
        << "\n" << program.problems() << program.program.standardError();
    EXPECT_EQ(rounds, 100) << program.program.standardError();
    RowFigures figures;
    figures.rssGrowthKb = QxAppTest::residentKb(program.program.pid()) - before;
    // Each round makes and removes a session's display window on the GUI
    // thread, which the client asked for: the stalls are shown, not bounded.
    figures.longestStallMs = program.longestStallSince(from, false);
    int withFloods = 0;
    long sent = 0;
    {
        BackgroundFloods floods(program);
        for (; withFloods < 50 && program.program.isRunning(); ++withFloods)
            if (!round(program, sender, withFloods))
                break;
        sent = floods.stop();
    }
    EXPECT_EQ(withFloods, 50) << program.program.standardError();
    figures.longestStallMs = std::max(figures.longestStallMs, program.longestStallSince(from, false));
    figures.exitMs = program.terminate();
    printRow("a session's create, connect, disconnect, destroy",
             std::to_string(rounds) + " rounds, then " + std::to_string(withFloods) + " beside floods of " +
                 std::to_string(sent) + " calls; " + std::to_string(program.journal->count("OnConnected")) +
                 " connected, " + std::to_string(program.journal->count("OnConnectFailed")) + " failed",
             figures);
}

// The client's event objects stop reading what the program sends them (their
// connection's bytes are no longer read) while sessions connect and
// disconnect: the program's GUI thread keeps turning, and SIGTERM ends it
// within the bound.
TEST_F(AutomationClientMatrix, AClientThatStopsReadingItsEvents)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    AutomatedProgram program;
    ASSERT_TRUE(program.start());
    QxTest::ReadStallRelay relay;
    program.communicator->getProperties()->setProperty(
        "Stalled.PublishedEndpoints", "ssl -h 127.0.0.1 -p " + std::to_string(relay.port()));
    const Ice::ObjectAdapterPtr stalled =
        program.communicator->createObjectAdapterWithEndpoints("Stalled", "ssl -h 127.0.0.1");
    stalled->activate();
    const Ice::EndpointSeq own = stalled->getEndpoints();
    ASSERT_FALSE(own.empty());
    const Ice::IPEndpointInfoPtr info = Ice::IPEndpointInfoPtr::dynamicCast(own.front()->getInfo()->underlying
                                                                                ? own.front()->getInfo()->underlying
                                                                                : own.front()->getInfo());
    ASSERT_TRUE(info);
    relay.passTo(info->port);
    program.sessionEvents = KvrQxreceiver::IIceSessionEventsPrx::uncheckedCast(
        stalled->addWithUUID(new SessionEvents(program.journal)));
    // The first round goes through: the relay passes everything.
    ASSERT_TRUE(round(program, sender, 0));
    relay.stopReading();
    const size_t from = program.program.log().size();
    const long before = QxAppTest::residentKb(program.program.pid());
    int rounds = 1;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end && program.program.isRunning()) {
        try {
            KvrQxreceiver::IIceSessionPrx session = program.newSession(program.app);
            session->Connect("127.0.0.1", sender.port());
            session->Disconnect();
            session->Destroy();
            ++rounds;
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << "round " << rounds << ": " << e << "\n" << program.logTail();
            break;
        }
    }
    RowFigures figures;
    figures.rssGrowthKb = QxAppTest::residentKb(program.program.pid()) - before;
    figures.longestStallMs = program.longestStallSince(from);
    figures.exitMs = program.terminate();
    program.journal->release();
    stalled->destroy();
    printRow("the client stops reading its events", std::to_string(rounds) + " sessions connected and disconnected",
             figures);
}

// Virtual displays, like sessions and control panels, are capped per client
// connection and over all of them: a client asking without end gets a
// refusal (IIceFailedException), and the displays of a connection that
// closes leave room for others.
TEST_F(AutomationClientMatrix, VirtualDisplaysStopAtTheClientsCap)
{
    AutomatedProgram program;
    ASSERT_TRUE(program.start());
    constexpr int kAsked = 200;
    const auto displaysMade = [&](const std::string& connection) {
        int made = 0;
        try {
            KvrQxreceiver::IIceSessionPrx session;
            program.appOver(connection)->CreateReceiverSession(session);
            session = session->ice_connectionId(connection);
            for (int i = 0; i < kAsked; ++i) {
                KvrQxreceiver::IIceVirtualDisplayPrx display;
                session->CreateVirtualDisplay(display);
                ++made;
            }
        } catch (const KvrQxreceiver::IIceFailedException&) {
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << connection << ": " << e;
        }
        return made;
    };
    const long before = QxAppTest::residentKb(program.program.pid());
    std::vector<int> made;
    for (int t = 0; t < kConnections; ++t)
        made.push_back(displaysMade("client" + std::to_string(t)));
    // 16 for one connection, 32 for all together.
    EXPECT_EQ(made.front(), 16) << "virtual displays the first client connection holds";
    int total = 0;
    for (int each : made) {
        EXPECT_LE(each, 16) << "virtual displays one client connection holds";
        total += each;
    }
    EXPECT_EQ(total, 32) << "virtual displays all client connections hold";
    // The first connection closes: its displays go, and another client's
    // connection gets room again.
    program.appOver("client0")->ice_getConnection()->close(Ice::ConnectionCloseGracefullyWithWait);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return displaysMade("later") > 0; }, 30000));
    RowFigures figures;
    figures.rssGrowthKb = QxAppTest::residentKb(program.program.pid()) - before;
    figures.exitMs = program.terminate();
    printRow("IIceSession::CreateVirtualDisplay",
             std::to_string(kAsked) + " asked by each of 6 connections; " + std::to_string(total) + " made",
             figures);
}

// Every automation interface of slice/ has a row or is listed.
TEST(AutomationMatrixTable, EveryAutomationInterfaceHasRows)
{
    int automation = 0;
    for (const InterfaceSide& side : QxMatrix::interfaceSides())
        if (isAutomation(side)) {
            ++automation;
            EXPECT_NE(interfaceNamed(side.typeId), nullptr) << side.typeId;
        }
    EXPECT_GT(automation, 0);
    EXPECT_TRUE(holdRowsRegistered);
    EXPECT_TRUE(floodRowsRegistered);
}

} // namespace
} // namespace AutomationMatrixTest
