// The receiver program and the Sender's pen session, end to end: started
// with a session host, the program connects to the scripted Sender, asks it
// for its pen session and for the pen interface version, and nothing else of
// the pen interface, and logs whether the Sender supports pen. Needs an X
// display (scripts/test starts Xvfb).
#include "ConnectedProgram.h"
#include "XDisplayTest.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using QxTest::OperationScript;
using QxTest::ScriptedSender;

class EndToEndPenProgramTest : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndPenProgramTest, AConnectedSessionProbesTheSendersPenSupportAndNothingElse)
{
    struct Case
    {
        const char* name;
        OperationScript probe;
        const char* line;
    };
    const Case cases[] = {
        {"pen", OperationScript(), "DEBUG - WinPenReceiverSessionIce::connect: Sender supports pen"},
        {"no pen", OperationScript().answer(Ice::Int(0)),
         "DEBUG - WinPenReceiverSessionIce::connect: Sender does not support pen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender sender(QxAppTest::sslProperties());
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        sender.script(ScriptedSender::penName, "getPenInterfaceVersion", c.probe);
        QxAppTest::ConnectedProgram connected;
        QxTest::ProgramProcess& program = connected.program;
        connected.start("127.0.0.1:" + std::to_string(sender.port()), QStringLiteral("End-to-end pen"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(program.waitForLog("WinPenReceiverSessionIce::connect: Sender"))
            << program.log() << program.standardError();
        ASSERT_TRUE(program.waitForLog("Status: Connected")) << program.log();
        EXPECT_NE(program.log().find(c.line), std::string::npos) << program.log();
        EXPECT_EQ(1u, sender.log().count(ScriptedSender::sessionName, "createPenDevice"));
        std::vector<std::string> penCalls = sender.log().operations(ScriptedSender::penName);
        std::sort(penCalls.begin(), penCalls.end());
        EXPECT_EQ((std::vector<std::string>{"Pen.connectRemoteSession", "Pen.getPenInterfaceVersion"}),
                  penCalls);
        // The first session of the program makes the pen system, with the
        // Sender's pen data disabled.
        EXPECT_NE(
            program.log().find("ReceiverSession::createReceiverPenSystem: Pen Sender Data not retrieved"),
            std::string::npos)
            << program.log();
        ASSERT_TRUE(program.terminate()) << program.log();
        EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
    }
}

} // namespace
