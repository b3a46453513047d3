// Named threads, their reports and the per-thread log files.
//
// The log folder of the process is settled once, by the first line logged.
// The environment below logs that line from a temporary current directory, so
// every log file of this test program lies in <temp>/Tolm_logs/<date>_<time>/.
#include "muvra/FileHelpers.h"
#include "muvra/Log.h"
#include "muvra/Semaphore.h"
#include "muvra/StringFormat.h"
#include "muvra/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::string gTempFolder; // the temporary current directory of the first log line
std::string gLogFolder;  // the settled log folder, with a trailing "/"
// Stays empty while the set-up succeeds; otherwise the SetUp of TolmThread fails each of its tests
// with this text.
std::string gSettleError;

// Settles the log folder before the first test runs. Problems are only recorded in gSettleError,
// so that they surface in the tests that depend on the folder.
class TolmLogFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!gTempFolder.empty())
            return; // a repeated run: the folder stays settled
        char pattern[] = "/tmp/tolm_logs_test_XXXXXX";
        if (!mkdtemp(pattern)) {
            gSettleError = "mkdtemp failed";
            return;
        }
        gTempFolder = pattern;
        // The folder is removed at process exit and not in a TearDown, because repeated runs go on
        // using it. gTempFolder is constructed before this registration and therefore still exists
        // when the handler runs.
        std::atexit([] { std::system(("rm -rf '" + gTempFolder + "'").c_str()); });
        std::string previous = Tolm::getCurrentDirectory();
        if (chdir(gTempFolder.c_str()) != 0) {
            gSettleError = "chdir failed";
            return;
        }
        // This line must be logged between the two directory changes: the folder is settled from
        // the directory that is current now and does not move afterwards.
        try {
            Tolm::Thread::logf("TolmLogFolder: first line\n");
        } catch (const std::string& e) {
            gSettleError = e;
        }
        // Reached even when logging failed, so that the other tests do not run in the temporary
        // directory.
        if (chdir(previous.c_str()) != 0)
            gSettleError = "chdir back failed";

        std::vector<std::string> folders;
        // Mode 1 lists directories, including "." and "..", hence the filter below for eight
        // digits, an underscore and six digits.
        sortFiles(folders, gTempFolder + "/Tolm_logs/*", 1);
        std::vector<std::string> dated;
        for (const std::string& folder : folders) {
            if (std::regex_match(folder, std::regex(".*/Tolm_logs/[0-9]{8}_[0-9]{6}")))
                dated.push_back(folder);
        }
        // No match or several mean that the folder cannot be told for certain. An error recorded
        // earlier is kept, as it is closer to the cause.
        if (dated.size() == 1)
            gLogFolder = dated[0] + "/";
        else if (gSettleError.empty())
            gSettleError = "the log folder was settled elsewhere";
    }
};

// The initializer registers the environment before main runs the tests. GoogleTest owns the object
// from then on and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const gLogFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new TolmLogFolder);

// Returns an empty string for a file that does not exist, so a test for absence has to use
// fileExists instead.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string tolmThreadThrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::string& text) {
        return text;
    }
    return "(nothing thrown)";
}

// The Linux thread id of the caller, as it appears in square brackets in the process log.
uint32_t osThreadId()
{
    return static_cast<uint32_t>(gettid());
}

// A routine that runs a step, then waits until the test releases it.
struct Held
{
    // Optional; it runs on the new thread before started is posted, so a test that has waited for
    // started can rely on its effects.
    std::function<void()> step;
    Tolm::Semaphore started{"Held.started"};
    Tolm::Semaphore release{"Held.release"};

    // self must point to a Held that outlives the routine. The tests declare it before the thread
    // and join the thread before leaving the scope.
    static void run(void* self)
    {
        Held& held = *static_cast<Held*>(self);
        if (held.step)
            held.step();
        held.started.post(1);
        held.release.wait();
    }
};

class TolmThread : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, which would otherwise build paths from an empty
    // gLogFolder.
    void SetUp() override { ASSERT_EQ(gSettleError, "") << "log folder: " << gLogFolder; }
};

} // namespace

TEST_F(TolmThread, RoutineExceptionsAreCaughtAndReported)
{
    struct Case
    {
        const char* name;
        Tolm::Thread::Routine routine;
        const char* expected;
    };
    // Strings, C strings, void pointers and unsigned ints are reported with their value; int and
    // std::runtime_error fall to the general text. The pointer 0xFFFFFFFF0 needs more than 32 bits
    // and is printed in decimal as 68719476720, so a shortened value would be noticed.
    const Case cases[] = {
        {"TolmTest_String", [](void*) { throw std::string("bad media"); },
         "std::string exception: bad media"},
        {"TolmTest_CString", [](void*) { throw "bad pin"; }, "Const char* exception: bad pin"},
        {"TolmTest_VoidPtr", [](void*) { throw reinterpret_cast<void*>(uintptr_t{0xFFFFFFFF0}); },
         "Void* exception: 68719476720"},
        {"TolmTest_Unsigned", [](void*) { throw 4000000000u; }, "Unsigned int exception: 4000000000"},
        {"TolmTest_Int", [](void*) { throw 5; }, "Unknown exception: No description available."},
        {"TolmTest_StdException", [](void*) { throw std::runtime_error("x"); },
         "Unknown exception: No description available."},
        {"TolmTest_Returns", [](void*) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string logFile = gLogFolder + c.name + ".txt";
        // The folder survives a repeated run and log files are appended to, so an old file would
        // spoil the exact comparison below.
        Tolm::deleteFile(logFile);
        Tolm::Thread thread(c.name, c.routine, nullptr);
        thread.join();
        EXPECT_FALSE(thread.isRunning());
        thread.join(); // returns at once
        // The text stays readable after the thread has ended, and is empty when the routine
        // returned normally.
        EXPECT_EQ(thread.getExceptionText(), c.expected);
        if (*c.expected)
            EXPECT_EQ(readFile(logFile), c.expected);
        else
            EXPECT_FALSE(Tolm::fileExists(logFile)) << "a thread that never logs leaves no file";
    }
}

TEST_F(TolmThread, ReportsGoToTheConsoleWhenMessageBoxesAreOff)
{
    Held held;
    Tolm::Thread thread(
        "TolmTest_Console",
        [](void* self) {
            Held::run(self);
            throw "console report";
        },
        &held);
    // The routine is still held at this point. The setting and the capture have to be in place
    // before release is posted, because the throw follows at once.
    thread.setMessageBoxReports(false);
    testing::internal::CaptureStdout();
    held.release.post(1);
    thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Thread \"TolmTest_Console\":\nconsole report\n");
}

TEST_F(TolmThread, JoinersWaitForTheRoutine)
{
    Held held;
    Tolm::Thread thread("TolmTest_Joiners", &Held::run, &held);
    // Without this wait the check below could run before the routine has been entered.
    held.started.wait();
    EXPECT_TRUE(thread.isRunning());
    Tolm::Semaphore joined("TolmTest.joined");
    std::thread joiner1([&] {
        thread.join();
        joined.post(1);
    });
    std::thread joiner2([&] {
        thread.join();
        joined.post(1);
    });
    // Neither joiner may post within these 50 ms, as the routine is still held. The two waits
    // after the release then account for one post from each.
    EXPECT_FALSE(joined.tryWait(50)) << "joiners return only after the routine";
    held.release.post(1);
    joined.wait();
    joined.wait();
    joiner1.join();
    joiner2.join();
    EXPECT_FALSE(thread.isRunning());
}

TEST_F(TolmThread, NamesAreUniqueWhileRunningAndALaterThreadAppendsToTheLog)
{
    // The constructor throws before the routine runs, so Held::run never sees the null argument.
    // The same holds for the duplicate name below.
    EXPECT_EQ(tolmThreadThrownText([] { Tolm::Thread("", &Held::run, nullptr); }),
              "Tolm::Thread: The name is empty.");

    const std::string name = "TolmTest reused:name";
    // The space and the colon become underscores in the file name, while the header inside the
    // file keeps the name as given.
    const std::string logFile = gLogFolder + "TolmTest_reused_name.txt";
    Tolm::deleteFile(logFile);
    Held first;
    first.step = [] { Tolm::Thread::logf("first thread %d\n", 1); };
    Tolm::Thread thread1(name, &Held::run, &first);
    first.started.wait();
    // The first thread is still held, so its name is taken. Once it has been joined, the same name
    // is accepted again.
    EXPECT_EQ(tolmThreadThrownText([&] { Tolm::Thread(name, &Held::run, nullptr); }),
              "Tolm::Thread: The name \"TolmTest reused:name\" is not unique.");
    first.release.post(1);
    thread1.join();

    Held second;
    second.step = [] { Tolm::Thread::logf("second thread %d\n", 2); };
    Tolm::Thread thread2(name, &Held::run, &second);
    // No wait for started is needed: the semaphore keeps the count, so a post that comes before
    // the routine's wait is not lost.
    second.release.post(1);
    thread2.join();

    std::string log = readFile(logFile);
    EXPECT_TRUE(contains(log, "first thread 1\n")) << log;
    EXPECT_TRUE(contains(log, "second thread 2\n")) << log;
    EXPECT_LT(log.find("first thread"), log.find("second thread"));
    EXPECT_TRUE(contains(log, gLogFolder + "\nLog file for Tolm Thread \"TolmTest reused:name\" (OS id = "))
        << log;
}

TEST_F(TolmThread, KeepsItsFullNameWhileTheSystemKeepsFifteenCharacters)
{
    // Filled in by the routine and read only after join, which is why it needs no lock.
    struct Seen
    {
        char osName[64] = {};
        Tolm::Thread* current = nullptr;
        uint32_t id = 0;
    } seen;
    const std::string name = "TolmTest_AVeryLongThreadName_Muvra_Scheduler";
    Tolm::deleteFile(gLogFolder + name + ".txt");
    Tolm::Thread thread(
        name,
        [](void* argument) {
            Seen& seen = *static_cast<Seen*>(argument);
            // Linux keeps 16 bytes for a thread name, terminator included, so "TolmTest_AVeryL" is
            // what remains of this one.
            pthread_getname_np(pthread_self(), seen.osName, sizeof seen.osName);
            seen.current = Tolm::Thread::current();
            seen.id = static_cast<uint32_t>(gettid());
            Tolm::Thread::logf("Scheduler::execute: Entered.\n");
        },
        &seen);
    thread.join();

    EXPECT_EQ(std::string(seen.osName), name.substr(0, 15));
    EXPECT_EQ(seen.current, &thread);
    // The test's own thread was not started through Tolm::Thread and therefore has no object.
    EXPECT_EQ(Tolm::Thread::current(), nullptr);
    // Compares the whole file: the folder line, the header with the full name and the thread's id,
    // then the logged line, with no id in front of it.
    EXPECT_EQ(readFile(gLogFolder + name + ".txt"),
              stringf("%s\nLog file for Tolm Thread \"%s\" (OS id = %u)\nScheduler::execute: Entered.\n",
                      gLogFolder.c_str(), name.c_str(), seen.id));
}

TEST_F(TolmThread, PriorityAndAffinityRefusalsAreIgnored)
{
    uint32_t id = 0;
    Held held;
    // Stored by the new thread itself; waiting for started makes it valid for the system calls
    // below.
    held.step = [&id] { id = static_cast<uint32_t>(gettid()); };
    Tolm::Thread thread("TolmTest_Priority", &Held::run, &held);
    held.started.wait();

    EXPECT_NO_THROW(thread.setPriority(0)); // raising may be refused
    EXPECT_NO_THROW(thread.setPriority(4));
    // On Linux the nice value belongs to the single thread, so its id can be passed here. Level 4
    // corresponds to nice 5, and level 9 leaves that value alone.
    EXPECT_EQ(getpriority(PRIO_PROCESS, id), 5) << "below normal";
    EXPECT_NO_THROW(thread.setPriority(9));
    EXPECT_EQ(getpriority(PRIO_PROCESS, id), 5) << "a level above 6 is only recorded";

    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(thread.setAffinityMask(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tolm::Thread::setAffinityMask: Error in setting affinity mask.\n");
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    // Looks for the lowest processor this process may use among the first 32, as the mask has 32
    // bits. If only processors 2 and 3 are allowed, cpu becomes 2 and the mask 4. If none is
    // found, the check is skipped.
    while (cpu < 32 && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    if (cpu < 32) {
        thread.setAffinityMask(1u << cpu);
        cpu_set_t applied;
        ASSERT_EQ(sched_getaffinity(static_cast<pid_t>(id), sizeof applied, &applied), 0);
        EXPECT_EQ(CPU_COUNT(&applied), 1);
        EXPECT_TRUE(CPU_ISSET(cpu, &applied));
    }

    held.release.post(1);
    thread.join();
    // After the end of the thread both setters throw, in contrast to the refusals above, which are
    // ignored.
    EXPECT_EQ(tolmThreadThrownText([&] { thread.setPriority(3); }),
              "Tolm::Thread::setPriority: Thread is already terminated.");
    EXPECT_EQ(tolmThreadThrownText([&] { thread.setAffinityMask(1); }),
              "Tolm::Thread::setAffinityMask: Thread is already terminated.");
}

TEST_F(TolmThread, OtherThreadsWriteToTheProcessLog)
{
    const std::string processLog = gLogFolder + "NonThread.txt";
    const uint32_t id = osThreadId();
    Tolm::Thread::logf("main thread %s %u\n", "line", 42u);
    // This thread has no Tolm::Thread object, so the call changes nothing and leaves a line in the
    // process log, which is checked below.
    Tolm::Thread::setNoLogFlush();
    std::string tooLong(6000, 'z');
    // Cutting a text returns no error to the caller; the only trace is a line in the log.
    EXPECT_EQ(stringf("%s", tooLong.c_str()).size(), 4999u);

    std::string log = readFile(processLog);
    EXPECT_TRUE(contains(log, stringf("[%u] TolmLogFolder: first line\n", id))) << log;
    EXPECT_TRUE(contains(log, stringf("[%u] main thread line 42\n", id))) << log;
    EXPECT_TRUE(contains(log, stringf("setNoLogFlush: Can't find thread[%u]", id))) << log;
    EXPECT_TRUE(contains(log, stringf("[%u] stringf: Format error; possibly too many characters.\n", id)))
        << log;
}

TEST_F(TolmThread, OverlongLinesAreCut)
{
    Tolm::deleteFile(gLogFolder + "TolmTest_Overlong.txt");
    testing::internal::CaptureStdout();
    Tolm::Thread thread(
        "TolmTest_Overlong",
        [](void*) {
            // plogf writes to standard output as well as to the thread's log, and both receive the
            // same 4999 characters.
            std::string text(6000, 'y');
            Tolm::Thread::plogf("%s", text.c_str());
        },
        nullptr);
    thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(4999, 'y'));

    std::string log = readFile(gLogFolder + "TolmTest_Overlong.txt");
    // The text itself holds no newline, so the last one in the file ends the header and everything
    // after it is the cut line.
    EXPECT_EQ(log.substr(log.rfind('\n') + 1), std::string(4999, 'y')) << "after the header";
    // The complaint goes to the process log although a named thread made the call, which keeps
    // that thread's own file to its text.
    EXPECT_TRUE(contains(readFile(gLogFolder + "NonThread.txt"),
                         "Tolm::Thread::plogf(...): Format error; possibly too many characters."));
}

TEST_F(TolmThread, ListenersReceiveLinesWhileLogFilesAreOff)
{
    struct Recorder : Tolm::LogListener
    {
        std::vector<std::string> lines;
        // Stores a copy of the line, so the test does not depend on the buffer after the call.
        void logLine(const char* line) override { lines.push_back(line); }
    } recorder, second;

    // The switch applies to the whole process and has to be turned on again before the test ends,
    // or later tests would find no files.
    Tolm::Thread::disableLogFiles();
    Tolm::Thread::addLogListener(&recorder);
    // Adding a listener twice must not deliver its lines twice, and a null listener is ignored
    // when added or removed.
    Tolm::Thread::addLogListener(&recorder);
    Tolm::Thread::addLogListener(nullptr);
    Tolm::Thread::addLogListener(&second);
    Tolm::Thread::logf("from main\n");
    Tolm::Thread thread(
        "TolmTest Listener", [](void*) { Tolm::Thread::logf("from %s\n\n", "thread"); }, nullptr);
    thread.join();
    Tolm::Thread::removeLogListener(&recorder);
    Tolm::Thread::removeLogListener(nullptr);
    Tolm::Thread::logf("after removal");
    Tolm::Thread::removeLogListener(&second);
    Tolm::Thread::logf("nobody listens");
    Tolm::Thread::enableLogFiles();

    // Listeners get the prefix, then the thread's name if it has one, and the text without one
    // trailing newline: "from thread\n\n" keeps a single newline, and "after removal" has none to
    // lose.
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"MUVRA: from main", "MUVRA: TolmTest Listener, from thread\n"}));
    EXPECT_EQ(second.lines,
              (std::vector<std::string>{"MUVRA: from main", "MUVRA: TolmTest Listener, from thread\n",
                                        "MUVRA: after removal"}));
    EXPECT_FALSE(Tolm::fileExists(gLogFolder + "TolmTest_Listener.txt"));
}

TEST_F(TolmThread, TheLogFolderIsLockedOnceAFileExists)
{
    EXPECT_EQ(tolmThreadThrownText([] { Tolm::Log::setDirectory(""); }),
              "Tolm::Log::setDirectory: Empty directory name.");
    // The environment's first line has already created a file, so the folder can no longer change.
    EXPECT_EQ(
        tolmThreadThrownText([] { Tolm::Log::setDirectory("/tmp"); }),
        "Tolm::Log::setDirectory: Cannot change the directory; it is locked after the first log file has "
        "been created.");
    EXPECT_EQ(tolmThreadThrownText([] { Tolm::Log(""); }), "Log: The name is empty.");
    EXPECT_EQ(
        tolmThreadThrownText([] { Tolm::Log("a b.txt"); }),
        "Log: The name \"a b.txt\" contains white-space characters, which are invalid for a Log file name.");

    Tolm::deleteFile(gLogFolder + "TolmTest_Log.txt");
    {
        // The inner scope destroys the first Log before the second opens the same file, so "two",
        // written with flushing off, is in place before "three" is appended.
        Tolm::Log log("TolmTest_Log.txt");
        log("%s", ""); // an empty text still opens the file
        log("one %d\n", 1);
        log.setNoFlush();
        log("two\n");
    }
    {
        Tolm::Log log("TolmTest_Log.txt");
        // A null format writes nothing and does not fail.
        log(nullptr);
        log("three\n");
    }
    EXPECT_EQ(readFile(gLogFolder + "TolmTest_Log.txt"), "one 1\ntwo\nthree\n");
}
