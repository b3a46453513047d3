// A termination signal ends the receiver program also in the phases before
// its application runs: here while the version or usage box is up, which
// waits for the user until the signal comes. The program ends as the
// signal's default action ends a process.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "XDisplayTest.h"
#include "support/ProgramProcess.h"
#include "support/XWindows.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

class ProgramSignalOnScreenTest : public QxAppTest::XDisplayTest
{
};

} // namespace

TEST_F(ProgramSignalOnScreenTest, TheVersionAndUsageBoxesEndOnSigterm)
{
    for (const char* option : {"-v", "-h"}) {
        SCOPED_TRACE(option);
        QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
        ASSERT_TRUE(program.start({QString::fromLatin1(option)}));
        const WId box =
            QxTest::waitForVisibleWindow(program.pid(), QStringLiteral("Kv Qxview Receiver"), 120000);
        ASSERT_NE(box, 0u) << "no box; mapped: " << QxTest::windowNames(QxTest::windowsOf(program.pid()))
                           << "\n"
                           << program.standardError();
        ASSERT_EQ(::kill(static_cast<pid_t>(program.pid()), SIGTERM), 0);
        ASSERT_TRUE(program.waitForEnd(120000)) << "the box outlived SIGTERM";
        EXPECT_EQ(program.process().exitStatus(), QProcess::CrashExit) << program.standardError();
        EXPECT_EQ(program.process().exitCode(), SIGTERM) << program.standardError();
    }
}
