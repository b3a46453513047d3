// The receiver program ends on SIGTERM while the Sender's calls are inside
// the session: a hostile lens list far beyond the session's cap, or lens
// toggles over several connections of the Sender's that go on while the
// program tears its windows and sessions down. The program ends cleanly
// (status 0, so no sanitizer report) once the calls have left the session.
// It also ends cleanly, and soon, while the Sender holds any one of the
// calls its connect makes. Needs an X display (scripts/test starts Xvfb)
// and xdotool.
#include "ConnectedProgram.h"
#include "OnewayCallLoop.h"
#include "XDisplayTest.h"
#include "support/Gate.h"
#include "support/ProgramBounds.h"
#include "support/ScriptedSender.h"
#include "support/WaitUntil.h"

#include <Receiver/IReceiverIntf.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using QxTest::ScriptedSender;

class EndToEndSessionEndTest : public QxAppTest::XDisplayTest
{
protected:
    EndToEndSessionEndTest()
    {
        m_sender.script(ScriptedSender::mainName, "registerReceiver",
                        QxTest::OperationScript().onCall([this](const Ice::Current& current) {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_connection = current.con;
                        }));
        QxAppTest::ConnectedProgram::acceptAnonymously(m_sender);
    }

    // The Sender's proxy of the session's call-back object, over the
    // connection it was registered on; null without one.
    Receiver::IReceiverIntfPrx callBack()
    {
        Ice::ConnectionPtr connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = m_connection;
        }
        return connected.callBackOver(connection);
    }

    ScriptedSender m_sender{QxAppTest::sslProperties()};
    QxAppTest::ConnectedProgram connected;
    std::mutex m_mutex;
    Ice::ConnectionPtr m_connection;
};

TEST_F(EndToEndSessionEndTest, SigtermDuringAHostileLensCallEndsCleanly)
{
    ASSERT_NE(connected.startConnectedTo(m_sender), WId(0)) << connected.mapped();
    const Receiver::IReceiverIntfPrx receiver = callBack();
    ASSERT_TRUE(receiver) << connected.program.log();

    // 60,000 separate little squares in rows over the Sender's desktop.
    Sender::IIceLensRectSeq lens;
    for (int i = 0; i < 60000; ++i)
        lens.push_back(Sender::IIceLensRect{(i % 250) * 4, (i / 250) * 3, 2, 2});
    const Ice::AsyncResultPtr call = receiver->begin_lensViewportEvent(lens);
    call->waitForSent();
    connected.expectCleanEnd();
    try {
        receiver->end_lensViewportEvent(call);
    } catch (const Ice::Exception&) {
        // the program went with the call unanswered
    }
}

// The Sender holds one of the calls the program's connect makes, on every
// step of the connect, and SIGTERM comes as soon as the call is held: the
// program ends with status 0, long before the held call or any time-out
// would end it (the time-outs are set far off: only the session's cancel
// can end the call).
TEST_F(EndToEndSessionEndTest, SigtermWhileTheSenderHoldsACallOfTheConnectEndsCleanlyAndSoon)
{
    struct Case
    {
        const std::string& object;
        const char* operation;
        bool udp; // the Sender offers the UDP transport
    };
    const Case cases[] = {{ScriptedSender::securityName, "getSupportedAuthenticationMethods", false},
                          {ScriptedSender::securityName, "Authorize", false},
                          {ScriptedSender::securityName, "getId", false},
                          {ScriptedSender::mainName, "getDisplayIntf", false},
                          {ScriptedSender::mainName, "getLens", false},
                          {ScriptedSender::mainName, "getTransportCapabilities", false},
                          {ScriptedSender::mainName, "getKeloSenderIntf", true},
                          {ScriptedSender::displayName, "getDisplayProperties", false},
                          {ScriptedSender::lensName, "isLensEnabled", false},
                          {ScriptedSender::lensName, "getLensViewport", false},
                          {ScriptedSender::mainName, "getSenderDeviceFactory", false},
                          {ScriptedSender::codecName, "getSupportedCodecs", false},
                          {ScriptedSender::codecName, "setCodec", false},
                          {ScriptedSender::mainName, "getSyncTimeout", false},
                          {ScriptedSender::mainName, "connectionComplete", false}};
    // Far below the time-outs set here; a cut call ends at once. The bound is
    // the rule's 3 s (ProgramBounds.h), relaxed for the sanitized program,
    // whose exit-time leak check took up to 16 s on a loaded machine.
    const qint64 exitBoundMs = QxTest::programExitBoundMs();
    const QStringList farTimeouts = {QStringLiteral("-Qxreceiver.Network.Timeout.Error=600000"),
                                     QStringLiteral("-Qxreceiver.Network.Timeout.Dialog=600000")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        struct Hold
        {
            QxTest::Gate arrived, release;
        };
        const auto hold = std::make_shared<Hold>();
        QxTest::OperationScript held = QxTest::OperationScript().onCall([hold](const Ice::Current&) {
            hold->arrived.open();
            hold->release.wait(std::chrono::minutes(10));
        });
        if (c.object == ScriptedSender::securityName && std::string(c.operation) == "getSupportedAuthenticationMethods")
            held.answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous});
        m_sender.script(c.object, c.operation, held);
        if (c.udp)
            m_sender.script(ScriptedSender::mainName, "getTransportCapabilities",
                            QxTest::OperationScript().answer(std::string("transportype:keloudp;transporttype:tcp")));

        QxAppTest::ConnectedProgram run;
        const QString caption = QStringLiteral("Held %1").arg(QString::fromLatin1(c.operation));
        ASSERT_NO_FATAL_FAILURE(run.start("127.0.0.1:" + std::to_string(m_sender.port()), caption, farTimeouts));
        const bool arrived = hold->arrived.wait(std::chrono::seconds(120));
        QElapsedTimer ending;
        ending.start();
        const bool ended = arrived && run.program.terminate(60000);
        const qint64 took = ending.elapsed();
        hold->release.open();
        std::cout << "[ figure ] SIGTERM during a held " << c.operation << ": ended after " << took << " ms\n";
        EXPECT_TRUE(arrived) << "the connect did not reach the call\n" << run.program.log();
        EXPECT_TRUE(ended) << "the program outlived SIGTERM\n" << run.program.log();
        if (ended) {
            EXPECT_LT(took, exitBoundMs);
            EXPECT_EQ(run.program.process().exitStatus(), QProcess::NormalExit) << run.program.standardError();
            EXPECT_EQ(run.program.process().exitCode(), 0) << run.program.standardError();
        }
        m_sender.script(c.object, c.operation, QxTest::OperationScript());
        if (c.udp)
            m_sender.script(ScriptedSender::mainName, "getTransportCapabilities", QxTest::OperationScript());
        QxAppTest::ConnectedProgram::acceptAnonymously(m_sender);
    }
}

class EndToEndLensTogglesAtExitTest : public QxAppTest::XDisplayTest
{
protected:
    EndToEndLensTogglesAtExitTest() { QxAppTest::ConnectedProgram::acceptAnonymously(m_sender); }

    ScriptedSender m_sender{QxAppTest::sslProperties()};
};

TEST_F(EndToEndLensTogglesAtExitTest, TogglesFromSeveralConnectionsDuringSigtermEndCleanly)
{
    // A toggle caught inside a window or view that is going is a matter of
    // timing: a few programs in turn.
    constexpr int kConnections = 6;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("program " + std::to_string(round));
        QxAppTest::ConnectedProgram connected;
        ASSERT_NE(connected.startConnectedTo(m_sender, {QStringLiteral("--Ice.Trace.Network=1")}), WId(0))
            << connected.mapped();
        const Receiver::IReceiverIntfPrx receiver = connected.callBackOnItsOwnPort(m_sender.communicator());
        ASSERT_TRUE(receiver) << connected.program.log();

        std::vector<std::unique_ptr<QxAppTest::OnewayCallLoop>> togglers;
        for (int i = 0; i < kConnections; ++i)
            togglers.push_back(std::make_unique<QxAppTest::OnewayCallLoop>(
                receiver, "lens" + std::to_string(i), &QxAppTest::OnewayCallLoop::toggleLens));
        // Every connection is sending before the program is told to end.
        ASSERT_TRUE(QxTest::waitUntil(
            [&togglers] {
                for (const auto& toggler : togglers)
                    if (toggler->sent() < 200)
                        return false;
                return true;
            },
            std::chrono::seconds(120)));
        const auto sigterm = std::chrono::steady_clock::now();
        connected.expectCleanEnd();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sigterm);
        togglers.clear();
        std::cout << "[ measured ] program " << round << " ended " << took.count() << " ms after SIGTERM" << std::endl;
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

} // namespace
