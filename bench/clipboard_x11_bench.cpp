// The receiver program's clipboard on an X display of the benchmark's own
// (a private Xvfb), against xclip as the local program and the scripted
// Sender in this process, with a Sender that pushes (interface version 1)
// and one that is fetched from (version 0):
// - local -> Sender: from the start of `xclip -i` until the Sender holds the
//   whole text; the peer: from the start of `xclip -i` until an X client of
//   this process, connected beforehand as the receiver is, holds the whole
//   text: it learns of the new owner from XFixes and converts the selection
//   to UTF8_STRING (INCR for large contents) as the receiver does, so that
//   both sides start one process and make one transfer;
// - Sender -> local: `xclip -o`, start to exit, output checked; the peer:
//   `xclip -o` of an `xclip -i` owner of the same text.
// 10 MiB of mixed UTF-8 text (median of 5) and 1 KiB (p50 of 50), one steady
// clock. Targets: 10 MiB <= 4x the peer, 1 KiB <= 2x. The peer works on the
// PRIMARY selection, so that the receiver (which joins CLIPBOARD) stays out
// of its way. Peak memory: each case runs its own receiver process; its
// high-water mark (VmHWM, reset to the resident set once the program is
// connected and idle) above that idle resident set, as a multiple of the
// content's size on the wire (UTF-16 for text). Target: <= 3x.
#include "ConnectedProgram.h"
#include "IceAppTestSupport.h"
#include "support/ClipboardCallWaits.h"
#include "support/PrivateXServer.h"
#include "support/ScriptedClipboardSession.h"

#include "Percentile.h"
#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

using Clock = std::chrono::steady_clock;
using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;

constexpr size_t kLarge = 10u << 20;
constexpr size_t kSmall = 1024;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lines of ASCII, Latin and characters outside the BMP, size bytes of UTF-8
// (cut at a line's end).
std::string benchText(size_t size)
{
    std::string text;
    text.reserve(size + 32);
    for (unsigned line = 0; text.size() + 32 < size; ++line)
        text += "line " + std::to_string(line) + " gr\xc3\xbc\xc3\x9f \xf0\x9f\x93\x8b text\n";
    text.append(size - text.size(), 'x');
    return text;
}

// A value of a process's /proc status in KiB; -1 when absent.
long statusKiB(qint64 pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Runs xclip with the arguments, feeding it input when given; its output
// into out (when given). False when it fails or does not end.
bool xclip(const QStringList& arguments, const std::string* input, std::string* out)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    if (out == nullptr)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/xclip"), arguments);
    if (!process.waitForStarted())
        return false;
    if (input != nullptr)
        process.write(input->data(), static_cast<qint64>(input->size()));
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return false;
    if (out != nullptr) {
        const QByteArray bytes = process.readAllStandardOutput();
        out->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `xclip -i` of a text, started with the whole text written to it: its
// parent takes the text and leaves a child that owns the selection.
class XclipCopy
{
public:
    bool start(const char* selection, const std::string& text)
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/bin/xclip"),
                        {QStringLiteral("-selection"), QLatin1String(selection), QStringLiteral("-t"),
                         QStringLiteral("UTF8_STRING"), QStringLiteral("-i")});
        if (!m_process.waitForStarted())
            return false;
        m_process.write(text.data(), static_cast<qint64>(text.size()));
        while (m_process.bytesToWrite() > 0)
            if (!m_process.waitForBytesWritten(120000))
                return false;
        m_process.closeWriteChannel();
        return true;
    }
    // Whether the parent ended well.
    bool finish()
    {
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// The peer's X client: connected before the clock starts, it waits for
// XFixes' notice of a new PRIMARY owner and converts the selection to
// UTF8_STRING into a property of its window, piece by piece when the owner
// answers by INCR.
class SelectionPeer
{
public:
    explicit SelectionPeer(const std::string& display)
    {
        m_display = XOpenDisplay(display.c_str());
        if (m_display == nullptr) {
            failure = "the peer could not open " + display;
            return;
        }
        int eventBase = 0;
        int errorBase = 0;
        if (!XFixesQueryExtension(m_display, &eventBase, &errorBase)) {
            failure = "the X server has no XFixes";
            return;
        }
        m_ownerEvent = eventBase + XFixesSelectionNotify;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(m_display, m_window, PropertyChangeMask);
        XFixesSelectSelectionInput(m_display, m_window, XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        m_property = XInternAtom(m_display, "QX_BENCH_PEER", False);
        XSync(m_display, False);
    }
    ~SelectionPeer()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    SelectionPeer(const SelectionPeer&) = delete;
    SelectionPeer& operator=(const SelectionPeer&) = delete;

    // Drops the notices so far: the next owner is a new one.
    void forget()
    {
        XSync(m_display, False);
        XEvent event;
        while (XPending(m_display) > 0)
            XNextEvent(m_display, &event);
    }

    // Waits for the next owner of PRIMARY and takes its text; false (with
    // the reason on stderr) when a step fails or a wait reaches its
    // deadline.
    bool fetchFromNextOwner(std::string& text)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        XEvent event;
        for (;;) {
            if (!next(event, deadline))
                return fail("no new owner of PRIMARY");
            const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (event.type == m_ownerEvent && notice.subtype == XFixesSetSelectionOwnerNotify &&
                notice.owner != None)
                break;
        }
        const Time when = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection_timestamp;
        XConvertSelection(m_display, XA_PRIMARY, m_utf8, m_property, m_window, when);
        XFlush(m_display);
        do {
            if (!next(event, deadline))
                return fail("no answer to the peer's conversion");
        } while (event.type != SelectionNotify || event.xselection.requestor != m_window);
        if (event.xselection.property == None)
            return fail("the owner refused UTF8_STRING");
        Atom type = None;
        if (!take(type, text))
            return fail("the peer could not read the text");
        if (type != m_incr)
            return true;
        // INCR: taking the size asked for the first piece; each piece comes
        // as a new value of the property, and an empty one ends the text.
        text.clear();
        for (std::string piece;;) {
            do {
                if (!next(event, deadline))
                    return fail("a piece of the INCR transfer did not come");
            } while (event.type != PropertyNotify || event.xproperty.window != m_window ||
                     event.xproperty.atom != m_property || event.xproperty.state != PropertyNewValue);
            if (!take(type, piece))
                return fail("the peer could not read a piece");
            if (piece.empty())
                return true;
            text += piece;
        }
    }

    std::string failure;

private:
    static bool fail(const char* why)
    {
        std::fprintf(stderr, "%s\n", why);
        return false;
    }

    // Reads the property (8-bit items) and deletes it.
    bool take(Atom& type, std::string& bytes)
    {
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_window, m_property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type,
                               &format, &items, &after, &data) != Success)
            return false;
        if (format == 8)
            bytes.assign(reinterpret_cast<const char*>(data), items);
        else
            bytes.clear();
        if (data != nullptr)
            XFree(data);
        return after == 0;
    }

    // The next event, waiting for it until the deadline.
    bool next(XEvent& event, Clock::time_point deadline)
    {
        while (XPending(m_display) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&descriptor, 1, int(left.count()) + 1);
        }
        XNextEvent(m_display, &event);
        return true;
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    int m_ownerEvent = -1;
    Atom m_utf8 = 0;
    Atom m_incr = 0;
    Atom m_property = 0;
};

bool copy(const char* selection, const std::string& text, const char* target = "UTF8_STRING")
{
    return xclip({QStringLiteral("-selection"), QLatin1String(selection), QStringLiteral("-t"),
                  QLatin1String(target), QStringLiteral("-i")},
                 &text, nullptr);
}

bool paste(const char* selection, const char* target, std::string* text)
{
    return xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QLatin1String(selection),
                  QStringLiteral("-t"), QLatin1String(target)},
                 nullptr, text);
}

// One receiver program on a private X server, connected to the scripted
// Sender with its clipboard, for one case.
class Rig
{
public:
    explicit Rig(int senderVersion)
    {
        if (!x.running()) {
            failure = "no private X server: " + x.failure();
            return;
        }
        if (::access("/usr/bin/xclip", X_OK) != 0) {
            failure = "xclip is not installed";
            return;
        }
        // The X clients of this process (the window wait, xclip) use it too.
        setenv("DISPLAY", x.name().c_str(), 1);
        connected.program.setEnvironmentValue(QStringLiteral("DISPLAY"), QString::fromStdString(x.name()));
        connected.program.removeEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"));
        connected.program.setEnvironmentValue(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        sender.offerClipboard();
        if (senderVersion != 1) {
            sender.script(ScriptedSender::clipboardName, "getInterfaceVersion",
                          QxTest::OperationScript().answer(Ice::Int(senderVersion)));
            sender.clipboard().setDelivery(ScriptedClipboardSession::Delivery::Pull);
        }
        const WId window = connected.startConnectedTo(
            sender, {QStringLiteral("-Qxreceiver.Clipboard.IsEnabled=1"),
                     QStringLiteral("-Qxreceiver.Session.0.Clipboard.IsEnabled=1")});
        if (window == 0 || !connected.program.isRunning()) {
            failure = "the receiver did not connect: " + connected.program.log();
            return;
        }
        // Its first call pairs the Sender's clipboard with it.
        if (!sender.clipboard().waitForCalls(1, std::chrono::seconds(60))) {
            failure = "the receiver's clipboard did not start";
            return;
        }
        // Idle: the high-water mark starts again from the resident set.
        std::ofstream(("/proc/" + std::to_string(connected.program.pid()) + "/clear_refs").c_str()) << "5";
        idleKiB = statusKiB(connected.program.pid(), "VmRSS");
    }
    ~Rig()
    {
        if (connected.program.isRunning())
            connected.program.terminate();
    }

    size_t calls(const std::string& part) { return QxTest::clipboardCalls(sender.clipboard(), part); }
    bool waitForCall(const std::string& part, size_t count)
    {
        return QxTest::waitForClipboardCall(sender.clipboard(), part, count);
    }
    // Waits until the receiver owns CLIPBOARD with the Sender's text.
    static bool waitForTargets()
    {
        for (int round = 0; round < 600; ++round) {
            std::string targets;
            if (paste("clipboard", "TARGETS", &targets) && targets.find("UTF8_STRING") != std::string::npos)
                return true;
            QProcess::execute(QStringLiteral("/bin/sleep"), {QStringLiteral("0.05")});
        }
        return false;
    }

    // Local -> Sender through the receiver, in milliseconds; -1 on failure.
    double localToSender(const std::string& text, const Ice::ByteSeq& record, bool pull)
    {
        const size_t lists = calls("setClipboardTypes [13,1]");
        const size_t received = sender.clipboard().received().size();
        sender.clipboard().selectOnAnnounce(pull ? "" : "13");
        const auto start = Clock::now();
        if (!copy("clipboard", text))
            return -1;
        Ice::ByteSeq got;
        if (pull) {
            if (!waitForCall("setClipboardTypes [13,1]", lists + 1) || !sender.clipboard().select("13"))
                return -1;
            for (int fetch = 0; fetch < 100000; ++fetch) {
                const KvrClipboard::ClipboardData piece = sender.clipboard().getData();
                if (piece.size < 0)
                    return -1;
                got.insert(got.end(), piece.data.begin(), piece.data.end());
                if (piece.size > 0 && piece.remaining == 0)
                    break;
            }
        } else {
            if (!sender.clipboard().waitForReceived(received + 1, std::chrono::seconds(120)))
                return -1;
            got = sender.clipboard().received().back();
        }
        const double ms = msSince(start);
        // Toward the Sender a whole record may gain the terminator byte.
        if (got.size() == record.size() + 1 && got.back() == 0)
            got.pop_back();
        return got == record ? ms : -1;
    }

    // Sender -> local through the receiver, in milliseconds; -1 on failure.
    double senderToLocal(const std::string& text, const Ice::ByteSeq& record)
    {
        // The Sender's new list (twoway: taken when the call returns) drops
        // what the receiver kept of an earlier paste; a run that the
        // receiver answered without asking the Sender fails.
        const size_t selects = calls("selectClipboardType");
        sender.clipboard().offer("13", record);
        if (!sender.clipboard().announce({"13"}, true))
            return fail("the Sender's announce failed");
        if (!waitForTargets())
            return fail("the receiver did not offer the Sender's text");
        std::string pasted;
        const auto start = Clock::now();
        if (!paste("clipboard", "UTF8_STRING", &pasted))
            return fail("the paste failed");
        const double ms = msSince(start);
        if (calls("selectClipboardType") != selects + 1)
            return fail("the paste did not ask the Sender");
        return pasted == text ? ms : fail("the paste gave " + std::to_string(pasted.size()) + " other bytes");
    }

    double fail(const std::string& why)
    {
        std::fprintf(stderr, "%s\n", why.c_str());
        return -1;
    }

    long peakAboveIdleKiB() const
    {
        const long peak = statusKiB(connected.program.pid(), "VmHWM");
        return peak < 0 || idleKiB < 0 ? -1 : peak - idleKiB;
    }

    QxTest::PrivateXServer x;
    ScriptedSender sender{senderProperties()};
    QxAppTest::ConnectedProgram connected;
    std::string failure;
    long idleKiB = -1;

private:
    // One dispatch at a time: the pieces of a transfer are oneway calls.
    static QxTest::IceProperties senderProperties()
    {
        QxTest::IceProperties properties = QxAppTest::sslProperties();
        properties["Ice.ThreadPool.Server.Serialize"] = "1";
        return properties;
    }
};

// The peer on the same X server, on PRIMARY: `xclip -i` to the peer's X
// client.
double peerLocalToLocal(SelectionPeer& peer, const std::string& text)
{
    peer.forget();
    const auto start = Clock::now();
    XclipCopy copy;
    if (!copy.start("primary", text))
        return -1;
    std::string pasted;
    const bool fetched = peer.fetchFromNextOwner(pasted);
    const double ms = msSince(start);
    if (!copy.finish() || !fetched)
        return -1;
    return pasted == text ? ms : -1;
}

double peerPaste(const std::string& text)
{
    if (!copy("primary", text))
        return -1;
    std::string pasted;
    const auto start = Clock::now();
    if (!paste("primary", "UTF8_STRING", &pasted))
        return -1;
    const double ms = msSince(start);
    return pasted == text ? ms : -1;
}

// args: direction (0 local -> Sender, 1 Sender -> local), size, Sender
// version (1 push, 0 pull).
void BM_ClipboardX11(benchmark::State& state)
{
    const bool toSender = state.range(0) == 0;
    const size_t size = static_cast<size_t>(state.range(1));
    const int version = static_cast<int>(state.range(2));
    const int runs = size >= kLarge ? 5 : 50;
    const double target = size >= kLarge ? 4.0 : 2.0;

    Rig rig(version);
    if (!rig.failure.empty()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    std::unique_ptr<SelectionPeer> selectionPeer;
    if (toSender) {
        selectionPeer = std::make_unique<SelectionPeer>(rig.x.name());
        if (!selectionPeer->failure.empty()) {
            state.SkipWithError(selectionPeer->failure.c_str());
            return;
        }
    }
    const std::string text = benchText(size);
    const Ice::ByteSeq record = QxTest::unicodeRecordOf(text);
    std::vector<double> through, peer;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const double ms = toSender ? rig.localToSender(text, record, version == 0)
                                       : rig.senderToLocal(text, record);
            const double peerMs = toSender ? peerLocalToLocal(*selectionPeer, text) : peerPaste(text);
            if (ms < 0 || peerMs < 0) {
                state.SkipWithError(ms < 0 ? "a transfer through the receiver failed" : "a peer transfer failed");
                return;
            }
            through.push_back(ms);
            peer.push_back(peerMs);
        }
    }
    const double p50 = QxBench::percentile(through, 0.5), peerP50 = QxBench::percentile(peer, 0.5);
    const long peakKiB = rig.peakAboveIdleKiB();
    state.counters["receiver_ms"] = p50;
    state.counters["peer_ms"] = peerP50;
    state.counters["x_peer"] = p50 / peerP50;
    state.counters["target_x_peer"] = target;
    state.counters["MB_per_s"] = double(text.size()) / 1e6 / (p50 / 1e3);
    state.counters["wire_bytes"] = double(record.size());
    state.counters["idle_rss_KiB"] = double(rig.idleKiB);
    state.counters["peak_above_idle_KiB"] = double(peakKiB);
    state.counters["peak_x_wire"] = double(peakKiB) * 1024.0 / double(record.size());
    state.counters["target_peak_x_wire"] = 3.0;
    std::printf("%s %zu B, Sender version %d: %.2f ms through the receiver, %.2f ms peer -> %.2fx (target <= "
                "%.0fx); %.3f MB/s; peak %.2fx the wire size (target <= 3x)\n",
                toSender ? "local -> Sender" : "Sender -> local", size, version, p50, peerP50, p50 / peerP50,
                target, double(text.size()) / 1e6 / (p50 / 1e3), double(peakKiB) * 1024.0 / double(record.size()));
    std::fflush(stdout);
}

BENCHMARK(BM_ClipboardX11)
    ->ArgNames({"to_local", "bytes", "sender_version"})
    ->ArgsProduct({{0, 1}, {long(kLarge), long(kSmall)}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv, true);
}
