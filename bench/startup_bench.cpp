// The receiver's start-up without a Sender: from the program entry (argument
// check, options, settings store and configuration file, Ice properties, Ice
// communicator with IceSSL and the kelo plug-in, the Ice facade's two
// adapters, Qt application, translator, per-user settings) to the first
// iteration of the Qt event loop. The teardown after the loop is not timed.
// These are warm starts: 20 in one process, on the offscreen platform.
//
// What a user sees is measured beside it: the built receiver program started
// in a fresh process (with a fresh temporary HOME and -nosplash) on the X
// display named by DISPLAY, timed from the spawn to the MapNotify of its main
// window ("Kv Qxview Receiver", _NET_WM_PID of the child) on the X server,
// seen through this bench's own X connection listening on the root window
// (so no reparenting window manager may run), and found viewable then. The
// program starts as a user has it: UI director, main window and one session
// that does not connect. It is then ended with SIGTERM and waited for,
// untimed. Ten such starts give p50, p90
// and min; first_ms is the very first of them, which is the first start after
// a fresh X server when the caller has just started one, e.g.
//   Xvfb :92 -noreset -screen 0 1920x1080x24 & DISPLAY=:92 startup_bench
// (-noreset: the server keeps its state when its last client goes). Without
// DISPLAY or an answering X server that case is skipped with a message.
// Target for both: under 150 ms.
#include "app/IReceiverApplication.h"
#include "app/IStartupSubsystems.h"
#include "app/IUiDirector.h"
#include "app/IceFacade.h"
#include "app/KeloTransport.h"
#include "app/NullAutomationServerFactory.h"
#include "app/ProgramEntry.h"
#include "app/ProgramPaths.h"
#include "app/StartupOptions.h"

#include "Percentile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double targetMs = 150;
constexpr const char* mainWindowTitle = "Kv Qxview Receiver";

// Ends the run at the first event-loop iteration and notes the time.
class FirstIterationDirector : public Receiver::IUiDirector
{
public:
    explicit FirstIterationDirector(Receiver::IReceiverApplication* application, Clock::time_point& reached)
        : m_application(application), m_reached(reached)
    {
    }
    void startPluginController() override {}
    void setHostnames(const std::vector<std::string>&) override {}
    void connectAll() override {}
    void disconnectAll() override {}
    void showMainWindow() override {}
    void activate() override
    {
        Receiver::IReceiverApplication* application = m_application;
        Clock::time_point& reached = m_reached;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [application, &reached] {
                reached = Clock::now();
                application->exit();
            },
            Qt::QueuedConnection);
    }
    void deactivate() override {}

private:
    Receiver::IReceiverApplication* m_application;
    Clock::time_point& m_reached;
};

// The Ice facade as the program has it; a UI director that only ends the run.
class BenchSubsystems : public Receiver::IStartupSubsystems
{
public:
    void setCommunicator(const Ice::CommunicatorPtr& communicator) override
    {
        m_facade.reset(new Receiver::IceFacade());
        m_facade->setCommunicator(communicator);
    }
    void createRouterSession(const std::string&, const std::string&) override {}
    std::shared_ptr<Receiver::IDirectory> createDirectory() override { return nullptr; }
    std::shared_ptr<Receiver::IUiDirector> createUiDirector(int, Receiver::IReceiverApplication* application,
                                                            bool) override
    {
        return std::make_shared<FirstIterationDirector>(application, reached);
    }
    void reportError(int, bool) override {}

    void release() { m_facade.reset(); }

    Clock::time_point reached;

private:
    std::unique_ptr<Receiver::IceFacade> m_facade;
};

// The environment of a started program: this one's, with a fresh home and
// the X platform.
std::vector<std::string> childEnvironment(const QString& home)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" &&
            name != "QT_QPA_PLATFORM")
            entries.push_back(text);
    }
    const std::string path = home.toStdString();
    entries.insert(entries.end(), {"HOME=" + path, "XDG_CONFIG_HOME=" + path + "/config",
                                   "XDG_RUNTIME_DIR=" + path, "QT_QPA_PLATFORM=xcb"});
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(&text[0]);
    result.push_back(nullptr);
    return result;
}

// Whether the window is the main window of the process pid.
bool isMainWindowOf(Display* display, Window window, pid_t pid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    bool ours = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                   &after, &data) == Success &&
                data && format == 32 && count == 1 &&
                *reinterpret_cast<unsigned long*>(data) == unsigned(pid);
    if (data)
        XFree(data);
    char* name = nullptr;
    ours = ours && XFetchName(display, window, &name) && std::strcmp(name, mainWindowTitle) == 0;
    if (name)
        XFree(name);
    XWindowAttributes attributes;
    return ours && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// SIGTERM, then SIGKILL if the program has not ended within 10 s.
void endProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Starts the program and waits for its main window to be mapped; the time
// from the spawn in milliseconds, or a negative value with the reason.
double startToMappedMs(Display* display, std::string& error)
{
    QTemporaryDir home;
    std::vector<std::string> environment = childEnvironment(home.path());
    std::vector<std::string> arguments = {QX_RECEIVER_PATH, "-nosplash"};
    std::vector<char*> envp = pointers(environment);
    std::vector<char*> argv = pointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    XSync(display, True); // nothing of an earlier start stays queued

    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = std::string("cannot start ") + QX_RECEIVER_PATH + ": " + std::strerror(spawned);
        return -1;
    }
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    double mappedMs = -1;
    while (mappedMs < 0) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            error = "the receiver ended before showing its main window, status " + std::to_string(status);
            return -1;
        }
        if (Clock::now() > deadline) {
            error = "no main window within 20 s";
            break;
        }
        while (XPending(display) && mappedMs < 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            const Clock::time_point mapped = Clock::now();
            if (isMainWindowOf(display, event.xmap.window, pid))
                mappedMs = std::chrono::duration<double, std::milli>(mapped - start).count();
        }
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        if (mappedMs < 0)
            poll(&connection, 1, 10);
    }
    endProgram(pid);
    return mappedMs;
}

void BM_ProcessStartToMappedMainWindow(benchmark::State& state)
{
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) {
        state.SkipWithError("DISPLAY is not set: run under an X server, e.g. "
                            "Xvfb :92 -noreset -screen 0 1920x1080x24 & DISPLAY=:92");
        return;
    }
    Display* display = XOpenDisplay(displayName);
    if (!display) {
        state.SkipWithError((std::string("no X server answers on DISPLAY=") + displayName).c_str());
        return;
    }
    // A window of an ended start may be gone before it is looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::vector<double> times;
    for (auto _ : state) {
        std::string error;
        const double ms = startToMappedMs(display, error);
        if (ms < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    XCloseDisplay(display);
    if (times.empty())
        return;
    state.counters["first_ms"] = times.front();
    state.counters["p50_ms"] = QxBench::percentile(times, 0.5);
    state.counters["p90_ms"] = QxBench::percentile(times, 0.9);
    state.counters["min_ms"] = QxBench::percentile(times, 0);
    state.counters["target_ms"] = targetMs;
}
// First: its first start is the first after the caller's fresh X server.
BENCHMARK(BM_ProcessStartToMappedMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartupToFirstEventLoopIteration(benchmark::State& state)
{
    for (auto _ : state) {
        Receiver::StartupOptions::instance().reset();
        Receiver::NullAutomationServerFactory automationServers;
        BenchSubsystems subsystems;
        Receiver::ProgramEntry entry(automationServers, subsystems);
        std::vector<std::string> texts = {"qxreceiver", "-nosplash"};
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(&text[0]);
        argv.push_back(nullptr);
        int argc = static_cast<int>(texts.size());

        const Clock::time_point start = Clock::now();
        const int status = entry.main(argc, argv.data(), nullptr);
        subsystems.release();
        if (status != 0) {
            state.SkipWithError("the receiver did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(subsystems.reached - start).count());
    }
    state.counters["target_ms"] = targetMs;
}
BENCHMARK(BM_StartupToFirstEventLoopIteration)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // A home of its own: the run writes its log and per-user settings there.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The transport plug-in is built beside the receiver program.
    Receiver::KeloTransport::preloadPlugin(Receiver::ProgramPaths::getProgramFolder() + "/../src/app");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
