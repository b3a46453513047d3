// The receiver program's clipboard on an X display of the benchmark's own
// (a private Xvfb), against xclip as the local program and the scripted
// Sender in this process, with a Sender that pushes (interface version 1)
// and one that is fetched from (version 0):
// - local -> Sender: from the start of `xclip -i` until the Sender holds the
//   whole text; the peer: from the start of `xclip -i` until a following
//   `xclip -o` of the same X server ends;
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

// The peer on the same X server, on PRIMARY.
double peerLocalToLocal(const std::string& text)
{
    const auto start = Clock::now();
    std::string pasted;
    if (!copy("primary", text) || !paste("primary", "UTF8_STRING", &pasted))
        return -1;
    const double ms = msSince(start);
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
    const std::string text = benchText(size);
    const Ice::ByteSeq record = QxTest::unicodeRecordOf(text);
    std::vector<double> through, peer;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const double ms = toSender ? rig.localToSender(text, record, version == 0)
                                       : rig.senderToLocal(text, record);
            const double peerMs = toSender ? peerLocalToLocal(text) : peerPaste(text);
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
