// The on-screen keyboard launcher: one keyboard at a time, closed by the
// process it started and by nothing else.
#include "input/keybd/Win32KeyboardProcess.h"
#include "core/LogCapture.h"
#include "input/keybd/FakeKeyboardProgram.h"
#include "support/ChildProcesses.h"
#include "support/XWindows.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Utilities::Win32KeyboardProcess;

namespace {

// Waits until the number of mapped windows named exactly "Keyboard" (the
// keyboard sets no process id on its window) is as wanted.
bool waitForKeyboardWindows(size_t wanted)
{
    return QxTest::waitForVisibleWindowsNamed(QStringLiteral("^Keyboard$"), wanted);
}

// Waits until the process has ended (it may already be reaped).
bool waitForEnd(int pidfd, int timeoutMs = 60000)
{
    pollfd descriptor{pidfd, POLLIN, 0};
    return poll(&descriptor, 1, timeoutMs) == 1;
}

// Closes the launcher's keyboard and waits until that process has ended
// (close only tells it to end; it is reaped in the background), so that no
// keyboard of this test is still running while the next test counts the
// children of the process.
void closeAndWaitForEnd(Win32KeyboardProcess& launcher)
{
    const pid_t pid = launcher.processId();
    const int pidfd = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    launcher.close();
    if (pidfd >= 0) {
        EXPECT_TRUE(waitForEnd(pidfd));
        close(pidfd);
    }
}

class Win32KeyboardProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_keyboard.ok());
        m_script = m_keyboard.path();
    }

    pid_t startBystander() { return m_keyboard.startBystander(); }

    QxTest::FakeKeyboardProgram m_keyboard;
    std::string m_script;
};

} // namespace

TEST_F(Win32KeyboardProcessTest, LaunchTwiceStartsOneKeyboard)
{
    // Children that were already running (a keyboard of an earlier test may
    // still be ending) are left out: the launches add exactly one, the first.
    const std::vector<pid_t> before = QxTest::runningChildrenOfThisProcess();
    Win32KeyboardProcess launcher(m_script);
    launcher.launch();
    const pid_t first = launcher.processId();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(launcher.isRunning());
    launcher.launch();
    EXPECT_EQ(launcher.processId(), first);
    const std::vector<pid_t> added = QxTest::runningChildrenStartedSince(before);
    EXPECT_EQ(std::vector<pid_t>{first}, added);
    closeAndWaitForEnd(launcher);
}

TEST_F(Win32KeyboardProcessTest, CloseEndsTheStartedKeyboardOnlyAndALaunchAfterItStartsAgain)
{
    const pid_t bystander = startBystander();
    ASSERT_GT(bystander, 0);
    Win32KeyboardProcess launcher(m_script);
    launcher.launch();
    const pid_t started = launcher.processId();
    ASSERT_GT(started, 0);
    const int startedFd = static_cast<int>(syscall(SYS_pidfd_open, started, 0));
    ASSERT_GE(startedFd, 0);

    launcher.close();
    EXPECT_TRUE(waitForEnd(startedFd));
    close(startedFd);
    EXPECT_EQ(launcher.processId(), 0);
    EXPECT_FALSE(launcher.isRunning());
    // The other process of the same name still runs.
    EXPECT_EQ(kill(bystander, 0), 0);
    int status = 0;
    EXPECT_EQ(waitpid(bystander, &status, WNOHANG), 0);

    launcher.launch();
    EXPECT_GT(launcher.processId(), 0);
    EXPECT_NE(launcher.processId(), started);
    closeAndWaitForEnd(launcher);

    kill(bystander, SIGTERM);
    waitpid(bystander, &status, 0);
}

TEST_F(Win32KeyboardProcessTest, CloseWithoutAKeyboardDoesNothing)
{
    const pid_t bystander = startBystander();
    ASSERT_GT(bystander, 0);
    Win32KeyboardProcess launcher(m_script);
    launcher.close();
    EXPECT_EQ(kill(bystander, 0), 0);

    // A keyboard the user closed: close only forgets it.
    launcher.launch();
    const pid_t started = launcher.processId();
    ASSERT_GT(started, 0);
    const int startedFd = static_cast<int>(syscall(SYS_pidfd_open, started, 0));
    ASSERT_GE(startedFd, 0);
    ASSERT_EQ(kill(started, SIGKILL), 0);
    ASSERT_TRUE(waitForEnd(startedFd));
    close(startedFd);
    launcher.close();
    EXPECT_EQ(launcher.processId(), 0);
    EXPECT_EQ(kill(bystander, 0), 0);

    int status = 0;
    kill(bystander, SIGTERM);
    waitpid(bystander, &status, 0);
}

TEST_F(Win32KeyboardProcessTest, AMissingProgramStartsNothingAndLogsAtDebug)
{
    QxTest::LogCapture log;
    Win32KeyboardProcess launcher("qx-no-such-keyboard-program");
    launcher.launch();
    EXPECT_EQ(launcher.processId(), 0);
    EXPECT_TRUE(
        QxTest::LogCapture::contains("DEBUG - Win32KeyboardProcess::launch - qx-no-such-keyboard-program"));
    for (const std::string& line : QxTest::LogCapture::lines())
        EXPECT_NE(line.find("DEBUG - "), std::string::npos) << line;
}

TEST(Win32KeyboardProcessOnScreenTest, TheRealKeyboardMapsItsWindowAndGoesAwayOnClose)
{
    const std::string missing = QxTest::missingForXWindowTests();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    Win32KeyboardProcess launcher;
    launcher.launch();
    const pid_t pid = launcher.processId();
    if (pid == 0)
        GTEST_SKIP() << Win32KeyboardProcess::kDefaultProgram << " is not installed";
    EXPECT_TRUE(waitForKeyboardWindows(1));
    launcher.launch();
    EXPECT_EQ(launcher.processId(), pid);
    EXPECT_TRUE(waitForKeyboardWindows(1));
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    launcher.close();
    EXPECT_TRUE(waitForEnd(pidfd));
    close(pidfd);
    EXPECT_TRUE(waitForKeyboardWindows(0));
}
