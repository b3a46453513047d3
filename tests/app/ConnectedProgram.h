#pragma once
// The receiver program, run by an end-to-end test with one session that
// connects to a Sender at start-up: the arguments that start it, the wait for
// the connected status and the session's display window, the program's
// windows and log for failure messages, and the check of a clean end.
#include "GuiStalls.h"
#include "IceAppTestSupport.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"
#include "support/xcbgrab/KeyboardGrabProbe.h"

#include <Receiver/IReceiverIntf.h>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace QxAppTest {

class ConnectedProgram
{
public:
    // The number the program gives its one session.
    static constexpr int session = 0;
    // A wait that spans the program's start-up, its windows being made
    // included: the program's own start-up waits (ProgramProcess) allow as
    // long. The sanitized program makes its windows in about 5 s of
    // processor time, and on two processors shared with other tests and
    // their programs that took 50 s.
    static constexpr int startUpWaitMs = 180000;

    // The Sender lets anyone in without credentials.
    static void acceptAnonymously(QxTest::ScriptedSender& sender)
    {
        sender.script(
            QxTest::ScriptedSender::securityName, "getSupportedAuthenticationMethods",
            QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
    }

    // The Sender's proxy of the session's call-back object, which the
    // program's log names ("receiver id <name>"), over the connection it was
    // registered on; null without either.
    Receiver::IReceiverIntfPrx callBackOver(const Ice::ConnectionPtr& connection)
    {
        const std::string identity = receiverId();
        if (!connection || identity.empty())
            return nullptr;
        return Receiver::IReceiverIntfPrx::uncheckedCast(connection->createProxy(Ice::stringToIdentity(identity)));
    }

    // The name of the session's call-back object, as the program's log
    // names it ("receiver id <name>"); empty before that.
    std::string receiverId() const
    {
        std::smatch found;
        const std::string log = program.log();
        static const std::regex idLine(R"(: receiver id ([^\s]+))");
        return std::regex_search(log, found, idLine) ? found[1].str() : std::string();
    }

    // The session's call-back object at each port the program listens on for
    // SSL (its log at the network trace, --Ice.Trace.Network=1, names them),
    // as the Sender reaches it over connections of its own: the first that
    // answers a ping; null when none does.
    Receiver::IReceiverIntfPrx callBackOnItsOwnPort(const Ice::CommunicatorPtr& communicator)
    {
        const std::string identity = receiverId();
        if (identity.empty())
            return nullptr;
        return Receiver::IReceiverIntfPrx::uncheckedCast(
            onItsOwnPort(communicator, Ice::stringToIdentity(identity)));
    }

    // The program's object of the identity at each port the program listens
    // on for SSL (its log at the network trace, --Ice.Trace.Network=1, names
    // them), as a peer reaches it over connections of its own: the first
    // that answers a ping; null when none does (the object is not served
    // there, or only over a connection the program opened).
    Ice::ObjectPrx onItsOwnPort(const Ice::CommunicatorPtr& communicator, const Ice::Identity& identity)
    {
        const std::string log = program.log();
        static const std::regex listening(
            R"(listening for ssl connections[\s\S]{0,300}?local address = [^\s]*:(\d+))");
        for (std::sregex_iterator at(log.begin(), log.end(), listening), end; at != end; ++at) {
            const Ice::ObjectPrx candidate =
                communicator->stringToProxy("x:ssl -h 127.0.0.1 -p " + (*at)[1].str() + " -t 20000")
                    ->ice_identity(identity);
            try {
                candidate->ice_ping();
                return candidate;
            } catch (const Ice::Exception&) {
                // another listener of the program's
            }
        }
        return nullptr;
    }

    // Starts the program, logging at DEBUG, with one session that connects to
    // the host at start-up under the caption given, and the further arguments.
    void start(const std::string& host, const QString& caption, const QStringList& more = {})
    {
        const QString prefix = QStringLiteral("-Qxreceiver.Session.%1.").arg(session);
        QStringList arguments = {QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG")};
        arguments << more;
        arguments << prefix + QStringLiteral("Hostname=") + QString::fromStdString(host)
                  << prefix + QStringLiteral("IsConnectOnStartup=1")
                  << prefix + QStringLiteral("RemoteDisplayWindow.Caption=") + caption;
        ASSERT_TRUE(program.start(arguments));
    }

    // Starts the program with a session that connects to the Sender at
    // start-up; waits for the connected status and the session's display
    // window and returns it (0, with the failure reported, when either does
    // not come).
    WId startConnectedTo(QxTest::ScriptedSender& sender, const QStringList& more = {})
    {
        const QString caption = QStringLiteral("End-to-end receiver %1").arg(sender.port());
        start("127.0.0.1:" + std::to_string(sender.port()), caption, more);
        if (!program.waitForLog("Status: Connected")) {
            ADD_FAILURE() << "not connected\n" << program.log() << program.standardError();
            return 0;
        }
        const WId window = QxTest::waitForVisibleWindow(program.pid(), caption);
        if (window == 0)
            ADD_FAILURE() << "no display window; " << mapped();
        return window;
    }

    // Waits until the program has connected the Sender's keyboard/mouse
    // device session and its input router has taken it; false, with the
    // failure reported, when either does not come.
    bool waitForKeyboardAndMouse(QxTest::ScriptedSender& sender)
    {
        if (!QxTest::processEventsUntil(
                [&] {
                    return sender.log().count(QxTest::ScriptedSender::keybdMouseName,
                                              "connectRemoteSession") > 0;
                },
                60000)) {
            ADD_FAILURE() << "no keyboard/mouse session\n" << program.log();
            return false;
        }
        if (!program.waitForLog("InputRouterOperator::handleConnectionOk")) {
            ADD_FAILURE() << "the input router has no connection\n" << program.log();
            return false;
        }
        return true;
    }

    // The key events the Sender has got so far, once it has at least count
    // of them (or the time has passed).
    static std::vector<std::string> senderKeys(QxTest::ScriptedSender& sender, size_t count)
    {
        std::vector<std::string> keys;
        QxTest::processEventsUntil(
            [&] {
                keys.clear();
                for (const std::string& text : sender.inputLog().texts())
                    if (text.rfind("key ", 0) == 0)
                        keys.push_back(text);
                return keys.size() >= count;
            },
            30000);
        return keys;
    }

    // Waits until some X client holds the keyboard grabbed (the display
    // view's hook, once its window is active) or, with held false, until
    // none does. Keys typed before the hook's grab and let go after it stay
    // down on the Sender: the hook keeps the releases of keys that were down
    // when it grabbed.
    static bool waitForKeyboardGrab(bool held)
    {
        return QxTest::processEventsUntil(
            [held] { return QxTest::KeyboardGrabProbe::heldByAnotherClient() == held; }, 30000);
    }

    // A gap of the GUI thread's event loop that the program's stall watch
    // (QX_GUI_STALL_WATCH) logged, and the program's log lines before it.
    struct GuiStall
    {
        int ms;
        std::string before;
    };
    // The gaps logged past the log's offset.
    std::vector<GuiStall> guiStallsSince(size_t from) const
    {
        const std::regex& stall = stallLine();
        const std::string log = program.log();
        std::vector<GuiStall> stalls;
        from = std::min(from, log.size());
        for (auto it = std::sregex_iterator(log.begin() + from, log.end(), stall); it != std::sregex_iterator();
             ++it) {
            const size_t at = from + static_cast<size_t>(it->position());
            const size_t start = at > 1500 ? log.rfind('\n', at - 1500) : 0;
            stalls.push_back({std::stoi((*it)[1].str()), log.substr(start == std::string::npos ? 0 : start, at - start)});
        }
        return stalls;
    }

    // The program's windows and its log, for a failure message.
    std::string mapped() const
    {
        return "mapped: " + QxTest::windowNames(QxTest::visibleWindowsOf(program.pid())) + "\n" +
               program.log() + "standard error:\n" + program.standardError();
    }

    // SIGTERM ends the program with status 0.
    void expectCleanEnd()
    {
        ASSERT_TRUE(program.terminate()) << mapped();
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
        EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
        EXPECT_NE(program.log().find("ReceiverApplication::shutdownOnInterruptCallback, signal: 15"),
                  std::string::npos);
        // Qt's warnings reach the log: the windows found every picture of
        // their style sheets, and the application's style sheet parsed.
        for (const char* warning : {"Could not create pixmap", "Could not parse application stylesheet"})
            EXPECT_EQ(program.log().find(warning), std::string::npos) << warning << "\n" << program.log();
    }

    QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
};

} // namespace QxAppTest
