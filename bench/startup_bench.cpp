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
//
// First paint: the same receiver start (fresh HOME, -nosplash) against a
// minimal Qt widget program (a QWidget with a label, minimal_window.cpp),
// the two started in turn in the same run, each timed from the spawn to the
// first XDamage report on its mapped top-level window (a damage object is
// made on each top-level window as the X server reports its creation). Gives
// p50 and p90 of both and the ratio of the medians; target ratio: 1.5. The
// split of the receiver's start comes from a second set of starts with its
// log at DEBUG: library loading (spawn to the end of "-version" without a
// display, which ends at the argument check before Qt starts), then from the
// spawn to the log's "instantiating IceFacade" (options, settings, Ice; the
// Qt application is made right after), to "UIDirector::initUI" (Qt start-up,
// translator, user settings), to "UIDirector::destroySplashScreen", which
// the main window's show calls (director construction with its session,
// display and main windows, and the show), to the first damage (first
// paint). The log's own timestamps have whole seconds only: each line is
// timed as it reaches the log file (the log flushes every line; inotify
// reports it). The last line can reach the file after the first paint: the
// paint part is then negative, and the director part holds the paint.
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
#include <QDir>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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

// The process id the window carries in _NET_WM_PID, 0 when none.
pid_t windowPid(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Whether the window is the main window of the process pid.
bool isMainWindowOf(Display* display, Window window, pid_t pid)
{
    bool ours = windowPid(display, window) == pid;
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

// Spawns the program with a fresh home, its output to
// /dev/null, without DISPLAY when asked; 0 with the reason when it could not
// be started.
pid_t spawnIn(const QString& home, const std::vector<std::string>& arguments, std::string& error,
              bool withDisplay = true)
{
    std::vector<std::string> environment;
    for (std::string& entry : childEnvironment(home))
        if (withDisplay || (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0))
            environment.push_back(std::move(entry));
    std::vector<std::string> texts = arguments;
    std::vector<char*> envp = pointers(environment);
    std::vector<char*> argv = pointers(texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot start " + arguments.front() + ": " + std::strerror(spawned);
        return 0;
    }
    return pid;
}

// Starts the program and waits for its main window to be mapped; the time
// from the spawn in milliseconds, or a negative value with the reason.
double startToMappedMs(Display* display, std::string& error)
{
    QTemporaryDir home;
    XSync(display, True); // nothing of an earlier start stays queued
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawnIn(home.path(), {QX_RECEIVER_PATH, "-nosplash"}, error);
    if (pid == 0)
        return -1;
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

// One start of a program for the first-paint benchmark.
struct PaintStart
{
    double mappedMs = -1; // spawn to the MapNotify of its top-level window
    double paintedMs = -1; // spawn to the first damage reported on it
    Clock::time_point spawned;
};


// Times the lines of a log file as they are written: the folder is watched
// with inotify and the file read on from where it was left at each change.
class LogWatch
{
public:
    LogWatch(const std::string& folder, const std::string& file, std::vector<std::string> markers)
        : m_path(folder + "/" + file), m_markers(std::move(markers)), m_times(m_markers.size(), Clock::time_point())
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, folder.c_str(), IN_MODIFY | IN_CREATE);
    }
    ~LogWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    int fd() const { return m_fd; }

    // Reads what is new since the last call; the markers found get the time.
    void update(Clock::time_point now)
    {
        char events[4096];
        while (m_fd >= 0 && read(m_fd, events, sizeof events) > 0) {
        }
        std::ifstream log(m_path, std::ios::binary);
        log.seekg(static_cast<std::streamoff>(m_offset));
        std::string added((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        const std::size_t end = added.rfind('\n');
        if (end == std::string::npos)
            return;
        m_offset += end + 1;
        added.resize(end + 1);
        for (std::size_t i = 0; i < m_markers.size(); ++i)
            if (m_times[i] == Clock::time_point() && added.find(m_markers[i]) != std::string::npos)
                m_times[i] = now;
    }

    bool allSeen() const
    {
        return std::find(m_times.begin(), m_times.end(), Clock::time_point()) == m_times.end();
    }

    // When the marker's line was seen; the epoch when it was not.
    Clock::time_point seen(std::size_t marker) const { return m_times[marker]; }

private:
    std::string m_path;
    std::vector<std::string> m_markers;
    std::vector<Clock::time_point> m_times;
    std::size_t m_offset = 0;
    int m_fd = -1;
};

// Starts the program and waits for the first damage on the first top-level
// window it maps (override-redirect windows such as tool tips left out); the
// program is then ended with SIGTERM, untimed. False with the reason when it
// did not paint within 20 s.
bool startToFirstPaint(Display* display, int damageEventBase, const QString& home,
                       const std::vector<std::string>& arguments, PaintStart& result, std::string& error,
                       LogWatch* log = nullptr)
{
    const Window root = DefaultRootWindow(display);
    XSync(display, True); // nothing of an earlier start stays queued
    std::map<Window, Damage> damages;
    const Clock::time_point start = Clock::now();
    result.spawned = start;
    const pid_t pid = spawnIn(home, arguments, error);
    if (pid == 0)
        return false;
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    Window target = None;
    bool ended = false;
    while (result.paintedMs < 0) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            error = arguments.front() + " ended before its first paint, status " + std::to_string(status);
            ended = true;
            break;
        }
        if (Clock::now() > deadline) {
            error = arguments.front() + ": no painted window within 20 s";
            break;
        }
        while (XPending(display) && result.paintedMs < 0) {
            XEvent event;
            XNextEvent(display, &event);
            const Clock::time_point now = Clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - start).count();
            if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
                !event.xcreatewindow.override_redirect) {
                // Made before the window can be mapped and drawn: its first
                // drawing is reported.
                damages[event.xcreatewindow.window] =
                    XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
                XFlush(display);
            } else if (event.type == MapNotify && event.xmap.event == root && target == None &&
                       !event.xmap.override_redirect && damages.count(event.xmap.window) &&
                       windowPid(display, event.xmap.window) == pid) {
                target = event.xmap.window;
                result.mappedMs = ms;
            } else if (event.type == damageEventBase + XDamageNotify) {
                const auto* damage = reinterpret_cast<const XDamageNotifyEvent*>(&event);
                if (target != None && damage->drawable == target)
                    result.paintedMs = ms;
            }
        }
        pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {log ? log->fd() : -1, POLLIN, 0}};
        if (result.paintedMs < 0)
            poll(watched, 2, 10);
        if (log && (watched[1].revents & POLLIN))
            log->update(Clock::now());
    }
    // A line written around the paint may reach the file just after it: the
    // log is followed for up to 2 s more while the program runs on.
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
         log && result.paintedMs >= 0 && !log->allSeen() && Clock::now() < end;) {
        pollfd watched = {log->fd(), POLLIN, 0};
        poll(&watched, 1, 10);
        log->update(Clock::now());
    }
    for (const auto& entry : damages)
        XDamageDestroy(display, entry.second);
    XSync(display, False);
    if (!ended)
        endProgram(pid);
    return result.paintedMs >= 0;
}

// Spawn to the end of a program run with -version and no display (the
// receiver then writes its version to the standard error instead of showing
// a box): library loading and what runs before the program's argument
// check. Negative when it failed.
double startToVersionEndMs(const QString& home, const std::string& program, std::string& error)
{
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawnIn(home, {program, "-version"}, error, false);
    if (pid == 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = program + " -version ended with status " + std::to_string(status);
        return -1;
    }
    return ms;
}

struct XDamageDisplay
{
    Display* display = nullptr;
    int eventBase = 0;
    std::string error;

    XDamageDisplay()
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) {
            error = "DISPLAY is not set: run under an X server without a window manager, e.g. "
                    "Xvfb :92 -noreset -screen 0 1920x1080x24 & DISPLAY=:92";
            return;
        }
        display = XOpenDisplay(name);
        if (!display) {
            error = std::string("no X server answers on DISPLAY=") + name;
            return;
        }
        int errorBase = 0;
        if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
            error = "the X server has no DAMAGE extension";
            return;
        }
        // A window of an ended start may be gone before it is looked at.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    }
    ~XDamageDisplay()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Counters "<name>_p50_ms" (and "<name>_p90_ms") of each set of samples.
void putPercentiles(benchmark::State& state,
                    const std::vector<std::pair<const char*, const std::vector<double>*>>& samples, bool withP90)
{
    for (const auto& entry : samples) {
        state.counters[std::string(entry.first) + "_p50_ms"] = QxBench::percentile(*entry.second, 0.5);
        if (withP90)
            state.counters[std::string(entry.first) + "_p90_ms"] = QxBench::percentile(*entry.second, 0.9);
    }
}

void BM_FirstPaintAgainstMinimalQtProgram(benchmark::State& state)
{
    XDamageDisplay x;
    if (!x.error.empty()) {
        state.SkipWithError(x.error.c_str());
        return;
    }
    std::vector<double> receiver;
    std::vector<double> minimal;
    std::vector<double> receiverMapped;
    std::vector<double> minimalMapped;
    for (auto _ : state) {
        PaintStart receiverStart;
        PaintStart minimalStart;
        std::string error;
        QTemporaryDir receiverHome;
        QTemporaryDir minimalHome;
        if (!startToFirstPaint(x.display, x.eventBase, receiverHome.path(), {QX_RECEIVER_PATH, "-nosplash"},
                               receiverStart, error) ||
            !startToFirstPaint(x.display, x.eventBase, minimalHome.path(), {QX_MINIMAL_WINDOW_PATH, "-nosplash"},
                               minimalStart, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        receiver.push_back(receiverStart.paintedMs);
        minimal.push_back(minimalStart.paintedMs);
        receiverMapped.push_back(receiverStart.mappedMs);
        minimalMapped.push_back(minimalStart.mappedMs);
        state.SetIterationTime(receiverStart.paintedMs / 1000);
    }
    if (receiver.empty())
        return;
    putPercentiles(state, {{"receiver", &receiver}, {"minimal", &minimal}}, true);
    putPercentiles(state, {{"receiver_mapped", &receiverMapped}, {"minimal_mapped", &minimalMapped}}, false);
    state.counters["ratio_p50"] = QxBench::percentile(receiver, 0.5) / QxBench::percentile(minimal, 0.5);
    state.counters["ratio_p90"] = QxBench::percentile(receiver, 0.9) / QxBench::percentile(minimal, 0.9);
    state.counters["target_ratio"] = 1.5;
}
BENCHMARK(BM_FirstPaintAgainstMinimalQtProgram)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The receiver's first paint split by its log lines (at DEBUG); library
// loading of both programs from -version runs.
void BM_FirstPaintSplit(benchmark::State& state)
{
    XDamageDisplay x;
    if (!x.error.empty()) {
        state.SkipWithError(x.error.c_str());
        return;
    }
    std::vector<double> loading, minimalLoading, beforeQt, qtStart, director, paint, total;
    for (auto _ : state) {
        std::string error;
        QTemporaryDir home;
        const double receiverLoad = startToVersionEndMs(home.path(), QX_RECEIVER_PATH, error);
        const double minimalLoad = startToVersionEndMs(home.path(), QX_MINIMAL_WINDOW_PATH, error);
        const QString logFolder = QDir(home.path()).filePath(QStringLiteral("kvremote/qxreceiver"));
        QDir().mkpath(logFolder);
        LogWatch log(logFolder.toStdString(), "qx.log",
                     {"ReceiverApplication::run: instantiating IceFacade", "UIDirector::initUI",
                      "UIDirector::destroySplashScreen"});
        PaintStart start;
        if (receiverLoad < 0 || minimalLoad < 0 ||
            !startToFirstPaint(x.display, x.eventBase, home.path(),
                               {QX_RECEIVER_PATH, "-nosplash", "-Qxreceiver.Log.Level=DEBUG"}, start, error,
                               &log)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const auto since = [&start](Clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - start.spawned).count();
        };
        if (log.seen(0) == Clock::time_point() || log.seen(1) == Clock::time_point() ||
            log.seen(2) == Clock::time_point()) {
            const std::string missing = std::string(log.seen(0) == Clock::time_point() ? " IceFacade" : "") +
                                        (log.seen(1) == Clock::time_point() ? " initUI" : "") +
                                        (log.seen(2) == Clock::time_point() ? " destroySplashScreen" : "");
            state.SkipWithError(("the receiver's log lacks a start-up line:" + missing).c_str());
            break;
        }
        loading.push_back(receiverLoad);
        minimalLoading.push_back(minimalLoad);
        beforeQt.push_back(since(log.seen(0)));
        qtStart.push_back(since(log.seen(1)) - since(log.seen(0)));
        director.push_back(since(log.seen(2)) - since(log.seen(1)));
        paint.push_back(start.paintedMs - since(log.seen(2)));
        total.push_back(start.paintedMs);
        state.SetIterationTime(start.paintedMs / 1000);
    }
    if (total.empty())
        return;
    putPercentiles(state,
                   {{"load", &loading},
                    {"minimal_load", &minimalLoading},
                    {"to_qt", &beforeQt},
                    {"qt_start", &qtStart},
                    {"director", &director},
                    {"paint", &paint},
                    {"total", &total}},
                   false);
}
BENCHMARK(BM_FirstPaintSplit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
