/*
 * Runs real child processes through Win32Process on a POSIX system and checks how they are
 * started, observed and ended, along with command line splitting and the token holder. The process
 * tests share a fixture that makes a temporary folder, builds process objects for a helper program
 * and remembers them, so that teardown can stop them before the folder goes. A program's end
 * becomes visible some time after its cause, so tests poll with a time limit before they assert on
 * the outcome. Tests that look processes up by name run copies with unique names, because such a
 * lookup is not tied to one process object.
 */
#include "core/Win32Process.h"
#include "core/Win32ProcessException.h"
#include "core/Win32ProcessHandleHolder.h"
#include "platform/ProcessSpawner.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Utilities::Win32Process;
using Utilities::Win32ProcessException;

namespace {

// Polls about every 10 ms. The condition is tested before the clock, so one that already holds
// succeeds even with a timeout of 0, and one that comes true during the last sleep still counts.
// It is called many times and must tolerate that.
bool waitForProcessCondition(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    // The steady clock keeps the limit right when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A file that cannot be opened gives an empty vector, so callers must check the size before they
// index.
std::vector<std::string> readLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a writable
        // string and is itself the folder's path afterwards.
        std::string pattern = (fs::temp_directory_path() / "qxprocess-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        const fs::path child(QX_TEST_CHILD_PATH);
        childDir = child.parent_path();
        childName = child.filename();
    }
    void TearDown() override
    {
        // Runs after failed assertions too, so no helper that sleeps is left behind by a test that
        // ended early.
        for (const auto& process : started)
            process->stop();
        fs::remove_all(dir);
    }

    // A process object for the test program with the given arguments.
    std::shared_ptr<Win32Process> child(const std::wstring& arguments, const fs::path& folder = {},
                                        const std::string& name = {})
    {
        auto process = std::make_shared<Win32Process>();
        // An empty folder or name falls back to the helper program's own, so child(L"sleep", dir,
        // name) runs a renamed copy while child(L"exit 3") runs the original.
        process->setDirectory((folder.empty() ? childDir : folder).wstring());
        process->setProgram(fs::path(name.empty() ? childName : name).wstring());
        process->setArguments(arguments);
        // Recorded before anything is started. The shared pointer also keeps the object alive
        // until teardown when the test's own pointer goes out of scope.
        started.push_back(process);
        return process;
    }

    // A copy of the test program under a name of its own.
    std::string renamedCopy()
    {
        // The process id separates test programs running at the same time, and the counter
        // separates copies within one of them. With process id 4711 the first two names are
        // qxchild4711x1 and qxchild4711x2.
        static int copies = 0;
        const std::string name = "qxchild" + std::to_string(getpid()) + "x" + std::to_string(++copies);
        fs::copy_file(QX_TEST_CHILD_PATH, dir / name);
        fs::permissions(dir / name, fs::perms::owner_all);
        return name;
    }

    static uint32_t session() { return Platform::currentSessionId(); }

    fs::path dir;
    fs::path childDir;
    std::string childName;
    std::vector<std::shared_ptr<Win32Process>> started; // stopped at the end of each test
};

} // namespace

TEST(ProcessCommandLine, SplitsByWindowsRulesOnly)
{
    // Backslashes are special only in front of a quote: a\\b stays as it is, \" gives a literal
    // quote, and in "c\\" the pair becomes one backslash while the quote closes the argument.
    // Inside quotes a doubled quote gives one quote, and an empty pair gives an empty argument.
    // Shell characters are ordinary text.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x;rm -rf ~ $(id) `id` | > <", {"x;rm", "-rf", "~", "$(id)", "`id`", "|", ">", "<"}},
        {"a\\\\b \\\"q\\\" \"c\\\\\" d", {"a\\\\b", "\"q\"", "c\\", "d"}},
        {"\"\" \"a\"\"b\"", {"", "a\"b"}},
        {"C:\\dir\\file.txt", {"C:\\dir\\file.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::splitCommandLine(c.first), c.second) << c.first;
}

TEST_F(ProcessTest, ArgumentsArriveLiterallyInAFreshEnvironment)
{
    // Set in the test's own environment before the start, so that the child would show it if it
    // inherited that environment.
    setenv("QX_TEST_SECRET_MARKER", "leak", 1);
    const fs::path out = dir / "args.txt";
    // The output path is quoted in case it holds spaces. The $(touch ...) text is not, so it
    // arrives as two arguments split at the space.
    auto process = child(L"args \"" + out.wstring() + L"\" \"a;b\" $(touch " + (dir / "pwned").wstring() +
                         L") \"two words\" `id` 'q'");
    process->start(session(), false);
    ASSERT_GT(process->getProcessId(), 0);
    ASSERT_TRUE(waitForProcessCondition([&] { return !process->isRunning(); }));
    unsetenv("QX_TEST_SECRET_MARKER");

    // A starting value that the program does not return, so a call that leaves the variable
    // untouched is noticed.
    uint32_t code = 99;
    ASSERT_TRUE(process->getExitCode(code));
    EXPECT_EQ(code, 0u);
    const auto lines = readLines(out);
    // The layout expected in the file is the arguments after the output path, a "--" line, the
    // folder given to setDirectory, another "--" line and then the environment, one entry per
    // line.
    const std::vector<std::string> expected = {
        "a;b", "$(touch", (dir / "pwned").string() + ")", "two words", "`id`", "'q'", "--", childDir.string(),
        "--"};
    // Must be fatal: with fewer lines the iterator arithmetic below would run past the end.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    // The file would exist only if the argument text had been executed as a shell command.
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    const std::vector<std::string> environment(lines.begin() + expected.size(), lines.end());
    auto has = [&](const std::string& prefix) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        return std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("HOME="));
    EXPECT_TRUE(has("PATH="));
    EXPECT_TRUE(has("USER="));
    EXPECT_FALSE(has("QX_TEST_SECRET_MARKER="));
    if (const char* display = std::getenv("DISPLAY")) {
        EXPECT_TRUE(has(std::string("DISPLAY=") + display));
    }
}

TEST_F(ProcessTest, ExitCodesAndStates)
{
    // An object that never started anything has no exit code: the call returns false and leaves
    // the 5 in place.
    Win32Process never;
    uint32_t code = 5;
    EXPECT_FALSE(never.isRunning());
    EXPECT_FALSE(never.getExitCode(code));
    EXPECT_EQ(code, 5u);
    EXPECT_NO_THROW(never.stop());

    // 0 and 255 are the ends of the range a POSIX exit status can carry.
    for (int expected : {0, 3, 255}) {
        auto process = child(L"exit " + std::to_wstring(expected));
        process->start(session(), false);
        ASSERT_TRUE(waitForProcessCondition([&] { return !process->isRunning(); }));
        ASSERT_TRUE(process->getExitCode(code));
        EXPECT_EQ(code, static_cast<uint32_t>(expected));
        // The system hands out a child's status only once, so the second answer has to come from a
        // value the object kept.
        ASSERT_TRUE(process->getExitCode(code)); // asked again after the program was reaped
        EXPECT_EQ(code, static_cast<uint32_t>(expected));
        // Stopping an ended program does nothing: the handle stays open.
        process->stop();
        EXPECT_GE(process->getProcessHandle(), 0);
        process->closeHandles();
        EXPECT_EQ(process->getProcessHandle(), -1);
        EXPECT_FALSE(process->getExitCode(code));
    }
}

TEST_F(ProcessTest, StartWhileRunningDoesNothingAndStopEndsIt)
{
    auto process = child(L"sleep");
    process->start(session(), false);
    const pid_t pid = process->getProcessId();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process->isRunning());
    uint32_t code = 0;
    // A running program also gives true here, with kStillActive as the code, so the return value
    // alone does not say that the program has ended.
    ASSERT_TRUE(process->getExitCode(code));
    EXPECT_EQ(code, Win32Process::kStillActive);

    process->start(session(), false);
    // The same id shows that the second start neither replaced the program nor launched another.
    EXPECT_EQ(process->getProcessId(), pid);

    process->stop();
    EXPECT_EQ(process->getProcessHandle(), -1);
    EXPECT_FALSE(process->isRunning());
    // Signal 0 delivers nothing and only checks that the process exists. It still succeeds for a
    // dead child that was not waited for, so a failure here means it was reaped.
    EXPECT_TRUE(waitForProcessCondition([&] { return kill(pid, 0) != 0; })) << "the stopped program is reaped";

    // The object can start its program again.
    process->start(session(), false);
    EXPECT_TRUE(process->isRunning());
    EXPECT_NE(process->getProcessId(), 0);
}

TEST_F(ProcessTest, FailedStartsCarryTheirWindowsCode)
{
    struct Case
    {
        std::string program;
        uint32_t session;
        uint32_t code;
        const char* message;
    };
    // The first case names a program that does not exist, the second asks for a session other than
    // the current one. Each must fail with its own code and message.
    const Case cases[] = {
        {"no-such-program-qx", session(), 2,
         "Win32Process::createProcessWithAdditionalOptions - CreateProcessAsUser failed!"},
        {childName, session() + 1, 1314,
         "Win32Process::changeSessionIdOfToken - SetTokenInformation failed!"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that lines logged by the first cannot satisfy the
        // second.
        QxTest::LogCapture log;
        auto process = child(L"exit 0", {}, c.program);
        try {
            process->start(c.session, false);
            // FAIL returns from the test rather than throwing, so the handler below does not see
            // it.
            FAIL() << "no exception for " << c.program;
        } catch (const Win32ProcessException& e) {
            EXPECT_EQ(e.getErrorCode(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(log.contains(std::string("ERROR - Win32Process::throwIfFailed - ") + c.message));
        EXPECT_TRUE(log.contains("WARN  - Win32Process::startWithAdditionalOptions - failed with error " +
                                 std::to_string(c.code)));
        EXPECT_FALSE(process->isRunning());
    }
}

TEST_F(ProcessTest, KillByNameEndsEveryCopyOfThatNameOnly)
{
    const std::string name = renamedCopy();
    // Differs from the first name only in its number, so matching on a shared prefix would end the
    // bystander too.
    const std::string other = renamedCopy();
    auto first = child(L"sleep", dir, name);
    auto second = child(L"sleep", dir, name);
    auto bystander = child(L"sleep", dir, other);
    first->start(session(), false);
    second->start(session(), false);
    bystander->start(session(), false);
    ASSERT_TRUE(waitForProcessCondition([&] { return Win32Process::getProcessId(name) != 0; }));

    EXPECT_TRUE(Win32Process::killProcessByName(name));
    // Waiting for both to end also prepares the next step, where the same name must no longer be
    // found.
    EXPECT_TRUE(waitForProcessCondition([&] { return !first->isRunning() && !second->isRunning(); }));
    EXPECT_TRUE(bystander->isRunning());

    QxTest::LogCapture log;
    EXPECT_FALSE(Win32Process::killProcessByName(name));
    EXPECT_TRUE(
        log.contains("Win32Process::killProcessByName - No running process found with the name " + name));
    EXPECT_EQ(Win32Process::getProcessId(name), 0);
    EXPECT_TRUE(log.contains("Win32Process::getProcessId - No running process found with the name " + name));
}

TEST_F(ProcessTest, KillProcessEndsTheFirstMatchOnly)
{
    const std::string name = renamedCopy();
    auto first = child(L"sleep", dir, name);
    auto second = child(L"sleep", dir, name);
    first->start(session(), false);
    second->start(session(), false);
    // The lookup is expected to report the lowest process id. That need not be the program started
    // first, because process ids wrap around.
    const pid_t firstFound = std::min(first->getProcessId(), second->getProcessId());
    ASSERT_TRUE(waitForProcessCondition([&] { return Win32Process::getProcessId(name) == firstFound; }));

    EXPECT_TRUE(Win32Process::killProcess(name));
    // Picks the objects by id, so the checks hold whichever of the two got the lower one.
    Win32Process& killed = first->getProcessId() == firstFound ? *first : *second;
    Win32Process& spared = first->getProcessId() == firstFound ? *second : *first;
    EXPECT_TRUE(waitForProcessCondition([&] { return !killed.isRunning(); }));
    EXPECT_TRUE(spared.isRunning());
}

TEST_F(ProcessTest, ProcessGroupIdsAreRefused)
{
    QxTest::LogCapture log;
    // To POSIX kill, 0 means the caller's own group, -1 every process it may signal, and other
    // negative ids a whole group. Passing one on could end the test run itself.
    for (pid_t id : {0, -1, -static_cast<pid_t>(getpgrp())})
        EXPECT_FALSE(Win32Process::killProcessById(id)) << id;
    // One line for each of the three ids, counted before the next call is made.
    EXPECT_EQ(log.count("Win32Process::killProcessById - OpenProcess failed: "), 3u);
    EXPECT_FALSE(Win32Process::killProcess("no-such-program-qx")); // not found is id 0
}

TEST_F(ProcessTest, OtherUsersProcessesAreNotKilledByName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program as another user";
    const std::string name = renamedCopy();
    // mkdtemp gives access to the owner alone, so search permission is added for the other user
    // id.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    auto foreign = child(L"setuid 65534", dir, name);
    foreign->start(session(), false);
    const pid_t pid = foreign->getProcessId();
    // The helper changes its user only after it has started. Killing by name before the Uid line
    // shows 65534 would meet a process that still belongs to the test's user.
    ASSERT_TRUE(waitForProcessCondition([&] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Uid:", 0) == 0)
                return line.find("65534") != std::string::npos;
        return false;
    }));
    EXPECT_FALSE(Win32Process::killProcessByName(name));
    EXPECT_EQ(Win32Process::getProcessId(name), 0);
    EXPECT_TRUE(foreign->isRunning());
    foreign->stop(); // the object still ends the program it started
    EXPECT_FALSE(foreign->isRunning());
}

TEST_F(ProcessTest, ShellOpenStartsExecutablesAndReportsMissingFiles)
{
    QxTest::LogCapture log;
    Win32Process::startWithShellExecute(dir.string() + "/", "missing.txt");
    EXPECT_TRUE(log.contains("Win32Process::startWithShellExecute - ShellExecute Failed. Error code: 2"));

    // Drops the failure logged above, which would otherwise make the last check fail.
    log.clear();
    const std::string name = renamedCopy();
    Win32Process::startWithShellExecute(dir.string() + "/", name); // exits at once without arguments
    EXPECT_FALSE(log.contains("ShellExecute Failed"));
}

TEST(ProcessHandleHolder, NullTokenThrows)
{
    try {
        // A null token must be refused by the constructor itself, so no holder exists afterwards.
        Utilities::Win32ProcessHandleHolder holder(nullptr);
        FAIL();
    } catch (const Win32ProcessException& e) {
        EXPECT_STREQ(e.what(), "Win32ProcessException");
    }
    Utilities::Win32ProcessHandleHolder holder(new Platform::AccessToken());
    EXPECT_NE(holder.get(), nullptr);
}
