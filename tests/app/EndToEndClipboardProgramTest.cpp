// The receiver program and a Sender that offers clipboard redirection, end to
// end: without the clipboard hook library in the program's folder the program
// keeps the clipboard off, asks the Sender for no clipboard device and logs
// no clipboard ERROR. Needs an X display (scripts/test starts Xvfb).
#include "ConnectedProgram.h"
#include "XDisplayTest.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <sstream>
#include <string>

namespace {

using QxTest::ScriptedSender;

class EndToEndClipboardProgramTest : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndClipboardProgramTest, WithoutTheHookLibraryNoClipboardDeviceIsAskedFor)
{
    const QString library =
        QFileInfo(QStringLiteral(QX_RECEIVER_PROGRAM)).absolutePath() + "/libkvrclipboard.so";
    if (QFileInfo::exists(library))
        GTEST_SKIP() << "the clipboard hook library is present: " << library.toStdString();
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    sender.offerClipboard();
    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
    // The clipboard settings are on; only the missing library keeps it off.
    ASSERT_NE(0u, connected.startConnectedTo(
                      sender, {QStringLiteral("-Qxreceiver.Clipboard.IsEnabled=1"),
                               QStringLiteral("-Qxreceiver.Session.0.Clipboard.IsEnabled=1")}));
    // The connected status follows the device sub-sessions.
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::sessionName, "createClipboardDevice"));
    EXPECT_TRUE(sender.clipboard().calls().empty());
    std::istringstream log(program.log());
    for (std::string line; std::getline(log, line);)
        if (line.find("ERROR - ") != std::string::npos && line.find("lipboard") != std::string::npos)
            ADD_FAILURE() << line;
    ASSERT_TRUE(program.terminate()) << program.log();
    EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
}

} // namespace
