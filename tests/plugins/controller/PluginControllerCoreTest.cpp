// The start run and the password check of the plug-in controller core, with
// stand-in processes: registrations arrive from another thread the way the
// plug-in manager delivers them (lock, check, unlock and wake).
#include "ControllerFakes.h"
#include "core/LogCapture.h"
#include "core/StopToken.h"
#include "plugins/PluginControllerCore.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using QxPluginTest::FakeProcess;
using QxPluginTest::FakeProcessManager;
using QxPluginTest::kLong;

class TestCore : public KvrPlugin::PluginControllerCore
{
public:
    TestCore(int timeout, ProcessManagerCreator creator) : PluginControllerCore("plugins/test", timeout, creator) {}
    void publishConnectionInfo(const std::shared_ptr<KvrPlugin::IPluginProcessManager>& manager) override
    {
        manager->updateConnectionInfo("endpoint");
    }
    void loadPlugins() override { startPlugins(); }
    void unloadPlugins() override { stopPlugins(); }
};

// What a registering program presents, in order.
enum class Present { Right, Wrong, Empty, WakeOnly };

bool present(KvrPlugin::PluginControllerCore& core, Present what, const std::string& password)
{
    core.lock();
    bool valid = false;
    if (what == Present::Right)
        valid = core.validatePassword(password);
    else if (what == Present::Wrong)
        valid = core.validatePassword(password + "x");
    else if (what == Present::Empty)
        valid = core.validatePassword("");
    core.unlockAndNotifyAll();
    return valid;
}

struct StartCase
{
    const char* name;
    std::vector<Present> presents;
    bool running;         // the program still runs when it is given up
    int timeoutMs;        // long where the wait must end on the registration
    std::vector<bool> answers;
    bool kept;
    int stops;
    const char* logLine;  // nullptr: no WARN or ERROR line
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class PluginControllerCoreStartTest : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(PluginControllerCoreStartTest, KeepsOnlyAValidRegistration)
{
    const StartCase& c = GetParam();
    QxTest::LogCapture log;
    std::vector<bool> answers;
    std::thread registrar;
    std::shared_ptr<FakeProcessManager> manager;
    TestCore* corePointer = nullptr;
    auto creator = [&](const std::string&) {
        manager = std::make_shared<FakeProcessManager>(
            std::vector<std::string>{"one/program"}, [&](const std::string&, const std::string& password) {
                registrar = std::thread([&, password] {
                    for (Present what : c.presents)
                        answers.push_back(present(*corePointer, what, password));
                });
                return std::make_shared<FakeProcess>(c.running);
            });
        return manager;
    };
    TestCore core(c.timeoutMs, creator);
    corePointer = &core;
    core.startPlugins();
    if (registrar.joinable())
        registrar.join();

    EXPECT_EQ(c.answers, answers);
    EXPECT_EQ(c.kept ? 1u : 0u, core.getProcesses().size());
    ASSERT_EQ(1u, manager->processes.size());
    EXPECT_EQ(c.stops, manager->processes[0]->stops());
    EXPECT_EQ(1, manager->clearCalls);
    const std::size_t problems = log.count("WARN  - ") + log.count("ERROR - ");
    if (c.logLine) {
        EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
        EXPECT_EQ(1u, problems);
    } else {
        EXPECT_EQ(0u, problems);
    }
    // Nothing registers with that password once the wait is over.
    EXPECT_FALSE(present(core, Present::Right, "password-0="));
}

// These waits end at the deadline. Where nothing is presented the deadline
// can be short; where a registration is presented and refused, the deadline
// gives the registering thread long enough to present it first on a busy
// machine under ThreadSanitizer (the outcome would differ if it came later).
const int kShort = 150;
const int kPresentedFirst = 15000;

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginControllerCoreStartTest,
    ::testing::Values(
        StartCase{"Right", {Present::Right}, true, kLong, {true}, true, 0, nullptr},
        StartCase{"WrongThenRight", {Present::Wrong, Present::Right}, true, kLong, {false, true}, true, 0, nullptr},
        StartCase{"WakeWithoutRegistrationThenRight", {Present::WakeOnly, Present::Right}, true, kLong,
                  {false, true}, true, 0, nullptr},
        StartCase{"RightTwice", {Present::Right, Present::Right}, true, kLong, {true, false}, true, 0, nullptr},
        StartCase{"WrongOnly", {Present::Wrong}, true, kPresentedFirst, {false}, false, 1, "unable to valid password"},
        StartCase{"EmptyOnly", {Present::Empty}, true, kPresentedFirst, {false}, false, 1, "unable to valid password"},
        StartCase{"SilentAndRunning", {}, true, kShort, {}, false, 1, "is taking too long to respond"},
        StartCase{"WakeOnlyAndRunning", {Present::WakeOnly}, true, kShort, {false}, false, 1,
                  "is taking too long to respond"},
        StartCase{"ExitedEarly", {}, false, kShort, {}, false, 0, "terminated unexpectedly"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// One start run, then the end of every registration it caused.
void runAndJoin(TestCore& core, std::vector<std::thread>& registrars)
{
    core.startPlugins();
    for (std::thread& registrar : registrars)
        registrar.join();
}

TEST(PluginControllerCoreTest, NoPendingPasswordRefusesEverything)
{
    TestCore core(0, KvrPlugin::PluginControllerCore::ProcessManagerCreator());
    for (const std::string& password : {std::string(), std::string("password-0="), std::string(1 << 16, 'a')}) {
        core.lock();
        EXPECT_FALSE(core.validatePassword(password));
        core.unlockAndNotifyAll();
    }
}

TEST(PluginControllerCoreTest, RunStartsEachProgramWithItsOwnPasswordAndSkipsOneWithout)
{
    QxTest::LogCapture log;
    std::shared_ptr<FakeProcessManager> manager;
    std::vector<std::string> passwords;
    std::vector<std::thread> registrars;
    TestCore* corePointer = nullptr;
    auto creator = [&](const std::string& folder) {
        EXPECT_EQ("plugins/test", folder);
        manager = std::make_shared<FakeProcessManager>(
            std::vector<std::string>{"a/one", "b/two", "c/three", "d/four"},
            [&](const std::string& program, const std::string& password) -> std::shared_ptr<FakeProcess> {
                passwords.push_back(password);
                if (program == "c/three")
                    return nullptr; // could not be started
                registrars.emplace_back([&, password] { present(*corePointer, Present::Right, password); });
                return std::make_shared<FakeProcess>();
            });
        manager->failPasswordFor = {"b/two"};
        return manager;
    };
    TestCore core(kLong, creator);
    corePointer = &core;
    runAndJoin(core, registrars);

    EXPECT_EQ(1, manager->initCalls);
    EXPECT_EQ("endpoint", manager->endpoint);
    EXPECT_EQ((std::vector<std::string>{"a/one", "c/three", "d/four"}), manager->started);
    EXPECT_EQ(3, manager->clearCalls);
    ASSERT_EQ(3u, passwords.size());
    EXPECT_NE(passwords[0], passwords[2]);
    EXPECT_EQ(2u, core.getProcesses().size());
    EXPECT_TRUE(log.contains("plugin response timeout configured as 30000 milliseconds"));
}

TEST(PluginControllerCoreTest, StopTerminatesRunningProcessesAndReportsAFailedOne)
{
    QxTest::LogCapture log;
    std::shared_ptr<FakeProcessManager> manager;
    TestCore* corePointer = nullptr;
    std::vector<std::thread> registrars;
    // The second program's stop fails, the third has ended by itself.
    std::vector<std::shared_ptr<FakeProcess>> made{std::make_shared<FakeProcess>(true),
                                                   std::make_shared<FakeProcess>(true, true),
                                                   std::make_shared<FakeProcess>(false)};
    auto creator = [&](const std::string&) {
        manager = std::make_shared<FakeProcessManager>(
            std::vector<std::string>{"a/1", "b/2", "c/3"}, [&](const std::string&, const std::string& password) {
                registrars.emplace_back([&, password] { present(*corePointer, Present::Right, password); });
                return made[manager->started.size() - 1];
            });
        return manager;
    };
    TestCore core(kLong, creator);
    corePointer = &core;
    runAndJoin(core, registrars);
    ASSERT_EQ(3u, core.getProcesses().size());

    EXPECT_FALSE(core.stopPlugins());
    EXPECT_EQ(1, made[0]->stops());
    EXPECT_EQ(1, made[1]->stops());
    EXPECT_EQ(0, made[2]->stops());
    EXPECT_TRUE(log.contains("PluginControllerCore::stopPlugins: unable to terminate plugin"));
    EXPECT_TRUE(core.getProcesses().empty());
    EXPECT_TRUE(core.stopPlugins());
}

// A start time-out no test waits for: a wait that ends ends for another reason.
const int kHour = 3600000;

// Runs the core's start run on a thread of its own, with the stop token
// current there; ready() answers whether it has finished within a limit only
// a hang reaches, and a run still going is stopped before it is joined.
class StartRun
{
public:
    StartRun(TestCore& core, const std::shared_ptr<Utilities::StopToken>& stop) : m_stop(stop)
    {
        m_done = std::async(std::launch::async, [&core] { core.startPlugins(); });
    }
    ~StartRun()
    {
        m_stop->request();
        m_done.wait();
    }
    bool ready() { return m_done.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }

private:
    std::shared_ptr<Utilities::StopToken> m_stop;
    std::future<void> m_done;
};

// A program that has already ended does not hold the run for the time-out:
// its failure is reported and the next program is started.
TEST(PluginControllerCoreWaitTest, AProgramThatEndedAtOnceIsGivenUpWithoutWaitingForTheTimeOut)
{
    QxTest::LogCapture log;
    std::shared_ptr<FakeProcessManager> manager;
    auto creator = [&](const std::string&) {
        manager = std::make_shared<FakeProcessManager>(
            std::vector<std::string>{"a/ends", "b/ends"},
            [&](const std::string&, const std::string&) { return std::make_shared<FakeProcess>(false); });
        return manager;
    };
    auto stop = std::make_shared<Utilities::StopToken>();
    Utilities::StopToken::Scope scope(stop);
    TestCore core(kHour, creator);
    {
        StartRun run(core, stop);
        ASSERT_TRUE(run.ready()) << "the run waits for the time-out of a program that has ended";
    }
    EXPECT_EQ((std::vector<std::string>{"a/ends", "b/ends"}), manager->started);
    EXPECT_EQ(2u, log.count("terminated unexpectedly"));
    EXPECT_TRUE(core.getProcesses().empty());
}

// A stop asked while a program is awaited ends the wait: that program is
// terminated, and no further one is started.
TEST(PluginControllerCoreWaitTest, AStopAskedDuringTheWaitEndsTheRun)
{
    QxTest::LogCapture log;
    std::shared_ptr<FakeProcessManager> manager;
    QxTest::Gate started;
    auto creator = [&](const std::string&) {
        manager = std::make_shared<FakeProcessManager>(
            std::vector<std::string>{"a/silent", "b/next"}, [&](const std::string&, const std::string&) {
                started.open();
                return std::make_shared<FakeProcess>(true);
            });
        return manager;
    };
    auto stop = std::make_shared<Utilities::StopToken>();
    Utilities::StopToken::Scope scope(stop);
    TestCore core(kHour, creator);
    StartRun run(core, stop);
    ASSERT_TRUE(started.wait(std::chrono::seconds(60)));
    // The program starts under the core's lock, which the wait lets go of:
    // the stop comes while the first program is awaited.
    stop->request();
    ASSERT_TRUE(run.ready()) << "the stop did not end the wait";
    EXPECT_EQ((std::vector<std::string>{"a/silent"}), manager->started);
    ASSERT_EQ(1u, manager->processes.size());
    EXPECT_EQ(1, manager->processes[0]->stops());
    EXPECT_TRUE(core.getProcesses().empty());
    EXPECT_TRUE(log.contains("PluginControllerCore::startPlugin: the plugin start is stopped"));
}

// A stop asked before the run starts anything starts nothing.
TEST(PluginControllerCoreWaitTest, AStopAskedBeforeTheRunStartsNothing)
{
    std::shared_ptr<FakeProcessManager> manager;
    auto creator = [&](const std::string&) {
        manager = std::make_shared<FakeProcessManager>(
            std::vector<std::string>{"a/one"},
            [&](const std::string&, const std::string&) { return std::make_shared<FakeProcess>(true); });
        return manager;
    };
    auto stop = std::make_shared<Utilities::StopToken>();
    Utilities::StopToken::Scope scope(stop);
    TestCore core(kHour, creator);
    stop->request();
    StartRun run(core, stop);
    ASSERT_TRUE(run.ready());
    EXPECT_TRUE(manager->started.empty());
}

} // namespace
