// The parent-process monitor, the plug-in controller thread and the
// connection statistics.
#include "DirectorFixture.h"

#include "director/IPluginHost.h"
#include "director/ParentProcessMonitorThread.h"
#include "director/PluginControllerThread.h"
#include "platform/ComRuntime.h"
#include "session/KeloStatsFunctions.h"
#include "session/KeloUdpStatisticsProvider.h"
#include "support/Gate.h"

#include <Ice/Properties.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>

using namespace DirectorTest;

namespace {

// The UDP transport library's statistics export as a test scripts it.
struct ScriptedKeloStats
{
    // What getStats returns. Zero fills in the two loss figures; any other value is returned
    // before the statistics are touched, so a failing query leaves the caller's struct as it was.
    static std::atomic<int> result;
    static std::atomic<int> queries;
    static int getStats(KeloSocketStats* stats, int)
    {
        // Counted before the result is looked at, so failing queries count too. The UDP test
        // relies on this when its total goes from 1 to 6 over five failing ticks.
        ++queries;
        if (result != 0)
            return result;
        stats->networkLoss = 9;
        stats->correctedLoss = 3;
        return 0;
    }
    static int clearStats() { return 0; }
};
std::atomic<int> ScriptedKeloStats::result{0};
std::atomic<int> ScriptedKeloStats::queries{0};

// Counts matches that do not overlap, because the search goes on behind the end of the last one:
// "aa" is found twice in "aaaa". The part must not be empty, or the search would find the same
// place for ever.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Starts a child process that lives long enough to be watched. Returns 0 if it cannot be started;
// otherwise the caller has to end the child and reap it with waitpid.
pid_t startSleep()
{
    pid_t pid = 0;
    // posix_spawnp takes pointers to writable characters, so the arguments are arrays and not
    // string literals. The list has to end with a null pointer.
    char arg0[] = "sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0)
        return 0;
    return pid;
}

} // namespace

TEST(ParentProcessMonitorTest, AKilledParentStopsTheReceiverEvenAsAZombie)
{
    const pid_t pid = startSleep();
    if (pid == 0)
        GTEST_SKIP() << "cannot start sleep";
    // Declared before the monitor, and so destroyed after it: the monitor's thread opens the gate
    // through a reference.
    QxTest::Gate stopped;
    Receiver::ParentProcessMonitorThread monitor([&] { stopped.open(); });
    monitor.setParentProcessId(pid);
    monitor.start();
    ::kill(pid, SIGKILL); // not reaped yet: a zombie must count as ended
    // The wait has to come before waitpid. Reaping the child first would remove its process entry,
    // and the monitor would see a missing process instead of a zombie.
    EXPECT_TRUE(stopped.wait());
    ::waitpid(pid, nullptr, 0);
    monitor.join();
}

TEST(ParentProcessMonitorTest, AMissingParentLogsAndTheDestructorEndsAWaitingMonitor)
{
    {
        LogCapture capture(2);
        Receiver::ParentProcessMonitorThread monitor([] { ADD_FAILURE() << "stopped"; });
        // This is 1073741823, far above the process ids Linux hands out (at most 4194304), so no
        // process can have it.
        monitor.setParentProcessId(0x3fffffff);
        monitor.start();
        // Nothing asks the monitor to stop, so this join returns only because the thread gives up
        // by itself. It must do so without calling the stop callback, which would fail the test.
        monitor.join();
        EXPECT_TRUE(capture.contains("ERROR - UIDirector::ParentProcessMonitorThread::run - OpenProcess failed."));
    }
    // Watching ourselves: only the destructor can end the thread.
    Receiver::ParentProcessMonitorThread monitor([] { ADD_FAILURE() << "stopped"; });
    // The test's own process is alive for as long as the monitor is, so a call of the callback
    // would mean that a living parent was taken for an ended one.
    monitor.setParentProcessId(static_cast<int>(::getpid()));
    monitor.start();
}

namespace {

// Records what the controller thread passes in. The two counters are atomic because tests poll
// them while the thread runs. The plain members are set before the thread starts, or read only
// after it was joined or has logged its failure, which comes after the writes.
class RecordingPluginHost : public Receiver::IPluginHost
{
public:
    std::atomic<int> starts{0};
    std::atomic<int> asked{0};
    bool fail = false;
    bool plugins = true;
    bool hasPlugins(const std::string&) override
    {
        ++asked;
        return plugins;
    }
    std::shared_ptr<void> startController(Receiver::UIDirector*, const std::string& folder, int timeout,
                                          const Ice::CommunicatorPtr& communicator) override
    {
        // Counted before the other members are written, so a count of 1 does not yet mean that the
        // model or the folder is there. A test has to join the thread, or wait for a later sign,
        // before it reads them.
        ++starts;
        model = Platform::ComRuntime::threadModel();
        this->folder = folder;
        this->timeout = timeout;
        ciphers = communicator->getProperties()->getProperty("IceSSL.Ciphers");
        // Thrown after everything was recorded, so a test of the failing host can still check the
        // folder and the ciphers it was given.
        if (fail)
            throw std::runtime_error("no plug-in folder");
        return std::make_shared<int>(1);
    }
    std::string folder;
    int timeout = 0;
    std::string ciphers;
    Platform::ComRuntime::Model model = Platform::ComRuntime::Model::None;
};

} // namespace

TEST(PluginControllerThreadTest, DisabledPluginsStillWaitUntilStopped)
{
    Receiver::setBoolProperty("Plugins.IsEnabled", false);
    RecordingPluginHost host;
    // The thread gets a plain pointer to the host on the stack, so it has to be joined before the
    // test returns.
    Receiver::PluginControllerThreadPtr thread = new Receiver::PluginControllerThread(nullptr, &host);
    IceUtil::ThreadControl control = thread->start(0);
    EXPECT_TRUE(thread->isAlive());
    thread->stop();
    control.join();
    EXPECT_EQ(host.starts.load(), 0);
}

TEST(PluginControllerThreadTest, NothingToStartMakesNeitherCommunicatorNorController)
{
    Receiver::setBoolProperty("Plugins.IsEnabled", true);
    RecordingPluginHost host;
    host.plugins = false;
    Receiver::PluginControllerThreadPtr thread = new Receiver::PluginControllerThread(nullptr, &host);
    IceUtil::ThreadControl control = thread->start(0);
    // Waits for the question before stopping. A stop that came first could end the thread before
    // it asked, and the test would then show nothing about a host without plug-ins.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return host.asked.load() == 1; }));
    thread->stop();
    control.join();
    EXPECT_EQ(0, host.starts.load());
    // The property outlives this test, so it is set back for the tests that run after it in the
    // same process.
    Receiver::setBoolProperty("Plugins.IsEnabled", false);
}

TEST(PluginControllerThreadTest, TheControllerRunsInTheMultithreadedModelAndAThreadThatCannotJoinEnds)
{
    Receiver::setBoolProperty("Plugins.IsEnabled", true);
    {
        RecordingPluginHost host;
        Receiver::PluginControllerThreadPtr thread = new Receiver::PluginControllerThread(nullptr, &host);
        IceUtil::ThreadControl control = thread->start(0);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return host.starts.load() == 1; }));
        thread->stop();
        // The model is a plain member written on the controller thread. The join makes the write
        // complete and visible before the next line reads it.
        control.join();
        EXPECT_EQ(Platform::ComRuntime::Model::Multithreaded, host.model);
    }
    // Set only after the first thread was joined, so that the failure meets the second thread
    // alone.
    Platform::ComRuntime::setInitializeFailure(E_FAIL);
    RecordingPluginHost host;
    LogCapture capture(2);
    Receiver::PluginControllerThreadPtr thread = new Receiver::PluginControllerThread(nullptr, &host);
    IceUtil::ThreadControl control = thread->start(0);
    // The thread ends by itself, before it looks at the plug-ins.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !thread->isAlive(); }));
    // Taken back only once the thread has ended. Earlier, the thread might still join the runtime
    // successfully and go on to the plug-ins.
    Platform::ComRuntime::setInitializeFailure(S_OK);
    thread->stop();
    control.join();
    EXPECT_EQ(0, host.starts.load());
    EXPECT_TRUE(capture.contains("ERROR - PluginControllerThread::run(): unexpected exception")) << capture.all();
    Receiver::setBoolProperty("Plugins.IsEnabled", false);
}

TEST(PluginControllerThreadTest, CommunicatorPropertiesAskForAnonymousTls12)
{
    Ice::PropertiesPtr properties = Ice::createProperties();
    Receiver::PluginControllerThread::setCommunicatorProperties(properties);
    // The ADH suites work without certificates. OpenSSL admits them only at security level 0, and
    // TLS 1.3 has no such suites, so the ciphers and the protocol below have to be changed
    // together.
    EXPECT_EQ(properties->getProperty("IceSSL.Ciphers"), "ADH:@SECLEVEL=0");
    EXPECT_EQ(properties->getProperty("IceSSL.Protocols"), "tls1_2");
    EXPECT_EQ(properties->getProperty("Ice.Default.EncodingVersion"), "1.0");
    // Plug-in connections are never closed as idle.
    EXPECT_EQ(properties->getProperty("Ice.ACM.Server.Close"), "0");
    EXPECT_EQ(properties->getProperty("Ice.ACM.Client.Close"), "0");
}

using DirectorThreadsTest = DirectorFixture;

namespace {

// Hands out controllers and watches them: a thread releases its controller
// when it is stopped, just before it ends.
class WatchingPluginHost : public Receiver::IPluginHost
{
public:
    std::shared_ptr<void> startController(Receiver::UIDirector*, const std::string&, int,
                                          const Ice::CommunicatorPtr&) override
    {
        auto controller = std::make_shared<int>(1);
        // Controller threads add entries while the test's thread asks for them, so each access to
        // the list takes the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_controllers.push_back(controller);
        // Opened after the entry was added, so whoever passes the gate finds two controllers in
        // the list.
        if (m_controllers.size() == 2)
            secondStarted.open();
        return controller;
    }
    std::size_t started()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_controllers.size();
    }
    // Also false for a controller that was never started. A test that wants to see one ended
    // therefore checks started() first.
    bool running(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return index < m_controllers.size() && !m_controllers[index].expired();
    }
    QxTest::Gate secondStarted;

private:
    std::mutex m_mutex;
    // Weak, so that the host does not keep a controller alive itself. An entry expires when the
    // thread drops its pointer, and that is how running() notices the end.
    std::vector<std::weak_ptr<void>> m_controllers;
};

} // namespace

TEST_F(DirectorThreadsTest, PluginControllerStartsAndTheDestructorStopsIt)
{
    Receiver::setBoolProperty("Plugins.IsEnabled", true);
    // The test keeps its own share of the host, so it can still ask it after the director is gone.
    auto host = std::make_shared<WatchingPluginHost>();
    auto p = parts();
    p.plugins = host;
    director = Receiver::UIDirector::createInstance(0, nullptr, &app, false, p);
    director->startPluginController();
    director->startPluginController(); // replaces the first, which is stopped and joined
    ASSERT_GE(host->started(), 1u);    // the first thread ran its controller ...
    EXPECT_FALSE(host->running(0));    // ... and has ended
    ASSERT_TRUE(host->secondStarted.wait());
    EXPECT_EQ(2u, host->started());
    EXPECT_TRUE(host->running(1));
    destroy(); // stops and joins the second
    EXPECT_FALSE(host->running(1));
}

TEST_F(DirectorThreadsTest, AFailingPluginHostIsLoggedAndTheThreadWaits)
{
    Receiver::setBoolProperty("Plugins.IsEnabled", true);
    Receiver::setStringProperty("Plugins.Directory", "plugins");
    auto host = std::make_shared<RecordingPluginHost>();
    host->fail = true;
    auto p = parts();
    p.plugins = host;
    LogCapture capture(2);
    director = Receiver::UIDirector::createInstance(0, nullptr, &app, false, p);
    director->startPluginController();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return capture.contains("unable to start plugin controller"); }));
    // One start although the thread lives on: a failed start is not tried again.
    EXPECT_EQ(host->starts.load(), 1) << capture.all();
    EXPECT_EQ(host->folder, "plugins");
    EXPECT_EQ(host->ciphers, "ADH:@SECLEVEL=0");
    EXPECT_TRUE(capture.contains("exception: no plug-in folder"));
    destroy();
}

TEST(ConnectionStatisticsFormatTest, Rates)
{
    struct Case
    {
        double rate;
        const char* text;
    };
    // Below 1 Mbit/s the rate is shown in whole kbit/s (0.5 gives 500), from exactly 1.0 on in
    // Mbit/s with two decimals (1.234 gives 1.23).
    for (const Case& c : {Case{0.5, "500 kbit/s"}, Case{1.234, "1.23 Mbit/s"}, Case{0.0, "0 kbit/s"},
                          Case{1.0, "1.00 Mbit/s"}})
        EXPECT_EQ(Receiver::UIDirector::formatTraffic(c.rate).toStdString(), c.text);
}

TEST_F(DirectorThreadsTest, StatisticsPerSessionAndTotals)
{
    Receiver::StartupOptions::instance().useDirectoryFile = true;
    create(2);
    session(0).connected = true;
    // 1 s interval: 62500 + 62500 bytes = 1 Mbit/s, 25 updates.
    clock += 1000;
    auto& s0 = *session(0).statistics();
    s0.received = 62500;
    s0.sent = 62500;
    s0.frames = 25;
    s0.uncompressed = 625000;
    log.clear();
    director->slotUpdateStats();
    EXPECT_TRUE(log.has("window0 bandwidth 1.00 Mbit/s"));
    EXPECT_TRUE(log.has("window0 updates 25 fps"));
    EXPECT_TRUE(log.has("window1 bandwidth 0 kbit/s"));
    // Two windows, none focused: no compression ratio.
    EXPECT_TRUE(log.has("panel statistics 1 25 -1"));
    EXPECT_TRUE(log.texts("panel loss").empty()); // no session uses the UDP transport

    // A counter going backwards (a new connection) counts 0; the focused window gives the ratio.
    window(0).active = true;
    session(1).udp = true;
    clock += 1000;
    // Received falls from 62500 to 10 and counts 0. Sent grows by 10 bytes, which is 80 bits in
    // the second and still shows as 0 kbit/s.
    s0.received = 10;
    s0.sent = 62510;
    log.clear();
    director->slotUpdateStats();
    EXPECT_TRUE(log.has("window0 bandwidth 0 kbit/s"));
    EXPECT_TRUE(log.has("panel loss 7 2 7"));

    // Within the same millisecond nothing is computed.
    log.clear();
    // The clock was not moved, so the interval is 0 ms and a rate would mean dividing by zero.
    director->slotUpdateStats();
    EXPECT_TRUE(log.texts("window0 bandwidth").empty());
}

TEST_F(DirectorThreadsTest, CompressionRatioFromTheOnlyWindow)
{
    create(1);
    session(0).connected = true;
    clock += 2000;
    auto& s0 = *session(0).statistics();
    s0.received = 1000;
    s0.uncompressed = 4000;
    log.clear();
    director->slotUpdateStats();
    // 1000 bytes in 2 s are 4000 bit/s, or 0.004 Mbit/s, and 4000 uncompressed bytes over 1000
    // received give the ratio 4. The window is not made active here: as the only one it counts
    // anyway.
    EXPECT_TRUE(log.has("panel statistics 0.004 0 4")) << log.texts("panel").front();
}

// The director's statistics tick on the receiver's own UDP statistics reader:
// a session over TCP never asks the transport library; a UDP session asks it
// once per tick for both loss figures, and a library that keeps failing is
// logged once per session (again after that session has gone).
TEST_F(DirectorThreadsTest, TheUdpTransportIsAskedOncePerTickOnlyForAUdpSession)
{
    Utilities::KeloStatsFunctions::install({&ScriptedKeloStats::getStats, &ScriptedKeloStats::clearStats});
    // Takes the scripted functions out again on every way out of the test, a failed ASSERT
    // included, since they are installed for the whole process.
    struct Restore
    {
        ~Restore() { Utilities::KeloStatsFunctions::install({nullptr, nullptr}); }
    } restore;
    ScriptedKeloStats::queries = 0;
    ScriptedKeloStats::result = 0;
    Receiver::UIDirectorParts p = parts();
    // Replaces the provider from parts() with the receiver's own reader, so a tick runs through it
    // down to the scripted getStats.
    p.udpStatisticsProvider = std::make_shared<Utilities::KeloUdpStatisticsProvider>();
    director = Receiver::UIDirector::createInstance(1, nullptr, &app, false, p);
    session(0).connected = true;
    LogCapture capture(2);
    const auto tick = [this] {
        // Each tick needs time to have passed, because an update within the same millisecond
        // computes nothing.
        clock += 1000;
        director->slotUpdateStats();
    };

    tick();
    tick();
    EXPECT_EQ(ScriptedKeloStats::queries.load(), 0);
    EXPECT_TRUE(log.texts("panel loss").empty());

    session(0).udp = true;
    log.clear();
    tick();
    EXPECT_EQ(ScriptedKeloStats::queries.load(), 1);
    EXPECT_TRUE(log.has("panel loss 9 3 9"));

    ScriptedKeloStats::result = -1;
    // One query from the tick before and five failing ones make 6, while the log text appears
    // once.
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(ScriptedKeloStats::queries.load(), 6);
    EXPECT_EQ(occurrences(capture.all(), "Kelo UDP statistics"), 1u) << capture.all();

    // The session ends and connects again: a new session, logged once more.
    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalDisconnected(s); });
    // The signal was emitted on another thread. It has to be handled on this one before the next
    // tick, or that tick would still belong to the old session.
    settle();
    tick();
    // The library still fails. Two ticks after the reconnect add only one log entry, which brings
    // the total to 2.
    tick();
    EXPECT_EQ(occurrences(capture.all(), "Kelo UDP statistics"), 2u) << capture.all();
}

TEST_F(DirectorThreadsTest, NoConnectedSessionMeansNoWork)
{
    create(1);
    clock += 1000;
    log.clear();
    director->slotUpdateStats();
    // The clock did move, so it is the missing connection, not an empty interval, that keeps the
    // panel from being updated.
    EXPECT_TRUE(log.texts("panel statistics").empty());
}
