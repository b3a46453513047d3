// Goodput across an impaired link: the library's sockets against kernel TCP
// (CUBIC and BBR, chosen per socket with TCP_CONGESTION) and SRT
// (srt-file-transmit in file mode, its sending rate capped at the link rate
// with maxbw, since it does not find that rate by itself; no other protocol
// is told the rate), each run crossing the same seeded TUN bridge between
// two network namespaces made for it (or, with --form netem or where the
// kernel has netem, a veth pair with netem). The grid is RTT x random loss x
// link rate, three seeded runs each; the table shows medians and the
// library's ratio to each of the others (BBR's beside the goals too), and
// under a row the range of every cell whose runs differ more than twofold.
//
// Every protocol is timed the same way, at the receiver: its bytes in the
// first S seconds after its first byte arrived (the senders offer more than
// the link carries for longer than that). Every stream is a run of numbered
// records whose bytes the receiver checks, and a cell is byte-exact when
// nothing arrived changed and, for the library and TCP, everything sent
// arrived ("exact" column; SRT is ended after the window, so only what
// arrived is checked).
//
// Further figures: recovery time after a burst of total loss (library, TCP
// CUBIC and BBR) until a 100 ms window carries 80 % of the link rate again,
// one-way latency of the three media types with the redundant and recovered
// packet counts of block FEC, CPU time per MB (sender and receiver processes
// together).
//
//   transport_goodput_bench [--quick] [--seconds S] [--runs N] [--json FILE]
//       [--part goodput|recovery|latency] [--form auto|tun|netem]
//       [--protos kelo,cubic,bbr,srt] [--links TEXT,...] [--srt-options QUERY]
//
// --quick runs the 40 ms / 50 Mbit/s cells and the extra impairments only;
// --protos limits the goodput table to the named protocols, --links to the
// rows whose name holds one of the texts (e.g. "40 ms 1.0 %"); --srt-options
// adds URI options to both SRT ends (one naming maxbw replaces the cap).
// Needs root (namespaces, TUN); every run is bounded in bytes and time and
// its traffic stays inside the namespaces. Competitors that are not
// installed are left out of the table.
#include "NetemLink.h"
#include "TunBridge.h"
#include "keloSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using KeloTest::ImpairedLink;
using KeloTest::ImpairmentConfig;
using KeloTest::ImpairmentQueue;
using KeloTest::NetemLink;
using KeloTest::TunBridge;

// Payload per send: its send time (8 bytes), its number (8 bytes), then
// bytes that follow from the number, so the receiver can check every byte.
constexpr size_t kRecord = 1408;
constexpr size_t kRecordHead = 16;
constexpr uint64_t kBinUs = 10000;
constexpr double kMB = 1024.0 * 1024.0;

uint64_t nowUs()
{
    return ImpairmentQueue::clockUs();
}

sockaddr_in at(const char* address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

uint8_t recordByte(uint64_t number, size_t at)
{
    return static_cast<uint8_t>(number * 31 + at);
}

// Record `number` with its send time `stamp` (0: none).
void fillRecord(uint8_t* record, uint64_t number, uint64_t stamp)
{
    std::memcpy(record, &stamp, 8);
    std::memcpy(record + 8, &number, 8);
    for (size_t i = kRecordHead; i < kRecord; ++i) {
        record[i] = recordByte(number, i);
    }
}

// ---------------------------------------------------------------------------
// Child side: one end of a stream, run inside a namespace.

// What a receiving end saw: bytes, arrival bins and one-way latencies.
class SinkRecord
{
public:
    explicit SinkRecord(bool messages) : messages_(messages) {}

    void add(const uint8_t* bytes, size_t size)
    {
        const uint64_t now = nowUs();
        if (total_ == 0) {
            first_ = now;
        }
        last_ = now;
        total_ += size;
        const size_t bin = static_cast<size_t>((now - first_) / kBinUs);
        if (bins_.size() <= bin) {
            bins_.resize(bin + 1);
        }
        bins_[bin] += size;
        if (messages_) {
            // Whole records, one or more per receive; a lost one leaves no gap.
            for (size_t at = 0; at < size; at += kRecord) {
                const size_t length = std::min(kRecord, size - at);
                uint64_t number = 0;
                if (length == kRecord) {
                    std::memcpy(&number, bytes + at + 8, 8);
                    for (size_t i = kRecordHead; i < kRecord; ++i) {
                        corrupt_ += bytes[at + i] != recordByte(number, i);
                    }
                    latency(bytes + at, now);
                } else {
                    corrupt_ += length;
                }
            }
            return;
        }
        // A byte stream of records, numbered from 0 without a gap.
        for (size_t i = 0; i < size; ++i) {
            if (inRecord_ < 8) {
                head_[inRecord_] = bytes[i];
                if (inRecord_ == 7) {
                    latency(head_, now);
                }
            } else if (inRecord_ < kRecordHead) {
                corrupt_ += bytes[i] != static_cast<uint8_t>(number_ >> (8 * (inRecord_ - 8)));
            } else {
                corrupt_ += bytes[i] != recordByte(number_, inRecord_);
            }
            if (++inRecord_ == kRecord) {
                inRecord_ = 0;
                ++number_;
            }
        }
    }

    void print() const
    {
        std::vector<uint64_t> sorted(latencies_);
        std::sort(sorted.begin(), sorted.end());
        const auto pick = [&](double q) {
            return sorted.empty()
                       ? 0
                       : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
        };
        std::printf("result %llu %llu %llu %zu %llu %llu %llu\n", static_cast<unsigned long long>(total_),
                    static_cast<unsigned long long>(first_), static_cast<unsigned long long>(last_),
                    sorted.size(), static_cast<unsigned long long>(pick(0.5)),
                    static_cast<unsigned long long>(pick(0.99)), static_cast<unsigned long long>(corrupt_));
        std::printf("bins");
        for (uint64_t b : bins_) {
            std::printf(" %llu", static_cast<unsigned long long>(b));
        }
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    void latency(const uint8_t* stamp, uint64_t now)
    {
        uint64_t sent = 0;
        std::memcpy(&sent, stamp, 8);
        if (sent != 0 && sent <= now) {
            latencies_.push_back(now - sent);
        }
    }

    bool messages_;
    uint64_t total_ = 0;
    uint64_t first_ = 0;
    uint64_t last_ = 0;
    uint64_t corrupt_ = 0; // bytes that differ from what was sent
    size_t inRecord_ = 0;
    uint64_t number_ = 0;
    uint8_t head_[8] = {};
    std::vector<uint64_t> bins_;
    std::vector<uint64_t> latencies_;
};

// Fills records with their send time and paces them (0: as fast as the
// socket takes them) for the given time; send answers false to stop.
template <typename Send> void sendRecords(double seconds, uint64_t paceUs, Send send)
{
    std::vector<uint8_t> record(kRecord);
    const uint64_t start = nowUs();
    const uint64_t end = start + static_cast<uint64_t>(seconds * 1e6);
    for (uint64_t n = 0;; ++n) {
        uint64_t now = nowUs();
        if (now >= end) {
            break;
        }
        if (paceUs != 0) {
            const uint64_t due = start + n * paceUs;
            if (due > now) {
                const timespec wait{static_cast<time_t>((due - now) / 1000000),
                                    static_cast<long>((due - now) % 1000000) * 1000};
                nanosleep(&wait, nullptr);
                now = nowUs();
            }
        }
        fillRecord(record.data(), n, now);
        if (!send(record.data(), record.size())) {
            break;
        }
    }
}

// Receives until the peer closes or is silent for 10 s.
template <typename Receive> void receiveRecords(int fd, SinkRecord& record, Receive receive)
{
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) {
            break;
        }
        const long got = receive(buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        record.add(buffer.data(), static_cast<size_t>(got));
    }
}

int keloSinkMain(const char* address, uint32_t mediaType)
{
    if (keloInitialize() != 0) {
        return 2;
    }
    KeloSocketConfiguration listen{};
    listen.mediaType = mediaType;
    const sockaddr_in local = at(address, 0);
    KeloSocket listener = keloSocket(reinterpret_cast<const sockaddr*>(&local), &listen);
    sockaddr_in bound{};
    if (listener == nullptr || keloSockName(listener, reinterpret_cast<sockaddr*>(&bound)) != 0) {
        return 3;
    }
    std::printf("port %u\n", ntohs(bound.sin_port));
    std::fflush(stdout);
    KeloSocket client = keloAccept(listener, nullptr);
    if (client == nullptr) {
        return 4;
    }
    SinkRecord record(mediaType != 0);
    receiveRecords(getBridgeSocketReadHandleFD(client), record, [&](uint8_t* buffer, size_t capacity) {
        return static_cast<long>(keloRecv(client, buffer, static_cast<int>(capacity), 0, nullptr));
    });
    record.print();
    KeloSocketStats stats{};
    if (kelosockstats(client, &stats, 2) == 0) {
        std::printf("fec %u\n", stats.recoveredPackets);
        std::fflush(stdout);
    }
    keloClose(client);
    keloClose(listener);
    keloShutdown();
    return 0;
}

int keloSourceMain(const char* address, uint16_t port, double seconds, uint32_t mediaType, uint64_t paceUs)
{
    if (keloInitialize() != 0) {
        return 2;
    }
    KeloSocketConfiguration connecting{};
    connecting.kind = 2;
    connecting.mediaType = mediaType;
    KeloSocket client = keloSocket(nullptr, &connecting);
    const sockaddr_in peer = at(address, port);
    if (client == nullptr || keloConnect(client, reinterpret_cast<const sockaddr*>(&peer)) != 0) {
        return 3;
    }
    uint64_t sent = 0;
    sendRecords(seconds, paceUs, [&](const uint8_t* bytes, size_t size) {
        return keloSend(client, bytes, static_cast<int>(size), 0, nullptr) == static_cast<int>(size) &&
               ++sent;
    });
    std::printf("sent %llu\n", static_cast<unsigned long long>(sent));
    std::fflush(stdout);
    // Time for what is still queued to arrive; the receiver times its own bytes.
    const timespec linger{3, 0};
    nanosleep(&linger, nullptr);
    KeloSocketStats stats{};
    if (kelosockstats(client, &stats, 2) == 0) {
        std::printf("fec %u %u %u\n", stats.redundantPackets, stats.retransmittedPackets, stats.txPackets);
        std::fflush(stdout);
    }
    keloClose(client);
    keloShutdown();
    return 0;
}

int tcpSinkMain(const char* address)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = at(address, 0);
    socklen_t length = sizeof local;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 3;
    }
    std::printf("port %u\n", ntohs(local.sin_port));
    std::fflush(stdout);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return 4;
    }
    SinkRecord record(false);
    receiveRecords(connection, record, [&](uint8_t* buffer, size_t capacity) {
        return static_cast<long>(recv(connection, buffer, capacity, 0));
    });
    record.print();
    close(connection);
    close(listener);
    return 0;
}

int tcpSourceMain(const char* address, uint16_t port, double seconds, const char* congestion)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, congestion,
                             static_cast<socklen_t>(std::strlen(congestion))) != 0) {
        std::printf("no %s\n", congestion); // the kernel lacks this congestion control
        std::fflush(stdout);
        return 5;
    }
    const sockaddr_in peer = at(address, port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        return 3;
    }
    uint64_t sent = 0;
    sendRecords(seconds, 0, [&](const uint8_t* bytes, size_t size) {
        for (size_t offset = 0; offset < size;) {
            const ssize_t n = send(fd, bytes + offset, size - offset, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            offset += static_cast<size_t>(n);
        }
        ++sent;
        return true;
    });
    std::printf("sent %llu\n", static_cast<unsigned long long>(sent));
    std::fflush(stdout);
    close(fd);
    return 0;
}

// Reads a named pipe that another program writes (SRT's receiver).
int fifoSinkMain(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 3;
    }
    SinkRecord record(false);
    receiveRecords(fd, record, [&](uint8_t* buffer, size_t capacity) {
        return static_cast<long>(read(fd, buffer, capacity));
    });
    record.print();
    close(fd);
    return 0;
}

// ---------------------------------------------------------------------------
// Parent side.

std::string selfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// A program started inside a namespace, its standard output read by lines.
class Child
{
public:
    Child(const std::string& ns, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {"ip", "netns", "exec", ns};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~Child()
    {
        finish(0);
        if (out_ >= 0) {
            close(out_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    // The next line, or empty after timeoutMs or at the end of the output.
    std::string line(int timeoutMs)
    {
        const uint64_t end = nowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
        for (;;) {
            const size_t newline = buffered_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            const uint64_t now = nowUs();
            pollfd p{out_, POLLIN, 0};
            if (out_ < 0 || now >= end || poll(&p, 1, static_cast<int>((end - now) / 1000) + 1) != 1) {
                return {};
            }
            char chunk[65536];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                return {};
            }
            buffered_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Everything left on its output, up to timeoutMs.
    std::string rest(int timeoutMs)
    {
        std::string all;
        for (std::string l; !(l = line(timeoutMs)).empty() || !buffered_.empty();) {
            all += l + "\n";
        }
        return all;
    }

    // Waits up to timeoutMs for the exit (then ends it); true on exit status 0.
    bool finish(int timeoutMs)
    {
        if (pid_ <= 0) {
            return status_ == 0;
        }
        const uint64_t end = nowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
        int status = 0;
        rusage usage{};
        for (;;) {
            const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
            if (done == pid_) {
                break;
            }
            if (nowUs() >= end) {
                kill(pid_, SIGKILL);
                wait4(pid_, &status, 0, &usage);
                break;
            }
            const timespec nap{0, 5000000};
            nanosleep(&nap, nullptr);
        }
        pid_ = -1;
        cpuSeconds_ = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                      usage.ru_stime.tv_usec / 1e6;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_ == 0;
    }
    double cpuSeconds() const { return cpuSeconds_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    double cpuSeconds_ = 0;
    int status_ = -1;
};

struct Link
{
    std::string name;
    uint32_t rttMs;
    double loss;       // Bernoulli, each direction
    uint32_t rateMbit; // each direction
    bool bursty = false;
    double reorder = 0;
    double duplicate = 0;
};

ImpairmentConfig linkConfig(const Link& link, uint64_t seed, double seconds)
{
    ImpairmentConfig c;
    c.seed = seed;
    if (link.bursty) {
        c.lossModel = ImpairmentConfig::GilbertElliott;
        c.goodToBad = 0.01; // 5 % in bursts of about five
        c.badToGood = 0.19;
        c.lossInBad = 1;
    } else if (link.loss > 0) {
        c.lossModel = ImpairmentConfig::Bernoulli;
        c.loss = link.loss;
    }
    c.delayUs = link.rttMs * 500;
    c.rateBytesPerSecond = uint64_t{link.rateMbit} * 125000;
    c.bucketBytes = 16 * 1500;
    // A link queue of one round trip (at least 20 ms) of the link rate.
    c.queueLimitUs = std::max<uint32_t>(20, link.rttMs) * 1000;
    c.reorder = link.reorder;
    c.reorderUs = link.reorder > 0 ? 5000 : 0;
    c.duplicate = link.duplicate;
    c.maxBytes = static_cast<uint64_t>(c.rateBytesPerSecond * (seconds + 30) * 2);
    c.maxDurationUs = static_cast<uint64_t>((seconds + 60) * 1e6);
    return c;
}

struct Outcome
{
    bool ok = false;
    bool exact = false;  // nothing changed and (unless cut) nothing missing
    double goodputMbit = 0; // bytes of the receiver's window of S seconds
    double cpuPerMB = 0;    // seconds of CPU per MB delivered
    uint64_t bytes = 0;     // everything that arrived
    uint64_t corrupt = 0;
    uint64_t first = 0;
    std::vector<uint64_t> bins;
    size_t latencyCount = 0;
    uint64_t sentRecords = 0;
    uint64_t p50 = 0;
    uint64_t p99 = 0;
    bool fec = false; // the library's counts below were read
    uint64_t redundant = 0;
    uint64_t recovered = 0;
    uint64_t retransmitted = 0;
    uint64_t packets = 0;
};

// Bytes that arrived in the first `seconds` after the first, as Mbit/s.
double windowMbit(const std::vector<uint64_t>& bins, double seconds)
{
    const size_t count = static_cast<size_t>(seconds * 1e6 / kBinUs);
    uint64_t bytes = 0;
    for (size_t b = 0; b < count && b < bins.size(); ++b) {
        bytes += bins[b];
    }
    return bytes * 8.0 / (seconds * 1e6);
}

// Parses a sink's "result ..." and "bins ..." lines.
bool readSink(Child& sink, int timeoutMs, double seconds, Outcome* out)
{
    std::istringstream result(sink.line(timeoutMs));
    std::string word;
    uint64_t last = 0;
    if (!(result >> word) || word != "result" ||
        !(result >> out->bytes >> out->first >> last >> out->latencyCount >> out->p50 >> out->p99 >>
          out->corrupt)) {
        return false;
    }
    std::istringstream bins(sink.line(1000));
    bins >> word;
    for (uint64_t b; bins >> b;) {
        out->bins.push_back(b);
    }
    out->goodputMbit = windowMbit(out->bins, seconds);
    return out->bytes > 0;
}

// Whether runs cross the kernel's netem (where it has it) or the seeded TUN
// bridge; set once at the start.
bool g_netem = false;

// An outage has no netem form: such runs always take the bridge.
std::unique_ptr<ImpairedLink> makeBridge(const ImpairmentConfig& forward)
{
    ImpairmentConfig reverse = forward;
    reverse.seed = forward.seed + 1;
    std::unique_ptr<ImpairedLink> bridge;
    if (g_netem && forward.outageUs == 0) {
        bridge.reset(new NetemLink(forward, reverse));
    } else {
        bridge.reset(new TunBridge(forward, reverse));
    }
    std::string why;
    if (!bridge->start(&why)) {
        std::fprintf(stderr, "bridge: %s\n", why.c_str());
        return nullptr;
    }
    return bridge;
}

// How much longer than the receiver's window the senders offer load: the
// first byte arrives after the set-up, and the window must stay full.
constexpr double kOfferedExtra = 2;

// One stream through the bridge with the library or kernel TCP (own sink
// and source). Bulk streams (paceUs 0) offer load for the window and more;
// paced ones send for `seconds`.
Outcome ownStream(const ImpairmentConfig& config, const std::string& proto, double seconds,
                  uint32_t mediaType = 0, uint64_t paceUs = 0)
{
    Outcome out;
    std::unique_ptr<ImpairedLink> bridge = makeBridge(config);
    if (!bridge) {
        return out;
    }
    const std::string self = selfPath();
    const bool kelo = proto == "kelo";
    Child sink(bridge->ns(1), kelo ? std::vector<std::string>{self, "--kelo-sink", ImpairedLink::addressB,
                                                              std::to_string(mediaType)}
                                   : std::vector<std::string>{self, "--tcp-sink", ImpairedLink::addressB});
    std::istringstream portLine(sink.line(10000));
    std::string word;
    unsigned port = 0;
    if (!(portLine >> word >> port) || port == 0) {
        return out;
    }
    const double offered = paceUs == 0 ? seconds + kOfferedExtra : seconds;
    std::vector<std::string> sourceArgs = {self, kelo ? "--kelo-source" : "--tcp-source",
                                           ImpairedLink::addressB, std::to_string(port),
                                           std::to_string(offered)};
    if (kelo) {
        sourceArgs.push_back(std::to_string(mediaType));
        sourceArgs.push_back(std::to_string(paceUs));
    } else {
        sourceArgs.push_back(proto); // the congestion control
    }
    Child source(bridge->ns(0), sourceArgs);
    const int limitMs = static_cast<int>(offered * 1000) + 60000;
    out.ok = readSink(sink, limitMs, seconds, &out);
    std::istringstream fecLine(kelo ? sink.line(1000) : std::string());
    if (fecLine >> word >> out.recovered) {
        out.fec = true;
    }
    std::istringstream sentLine(source.line(10000));
    if (!(sentLine >> word >> out.sentRecords) || word != "sent") {
        out.ok = false; // e.g. "no bbr": the kernel lacks it
    }
    std::istringstream sourceFec(kelo ? source.line(10000) : std::string());
    out.fec = out.fec && static_cast<bool>(sourceFec >> word >> out.redundant >> out.retransmitted >> out.packets);
    source.finish(10000);
    sink.finish(10000);
    // Data streams must arrive whole; media types may lose records.
    out.exact = out.ok && out.corrupt == 0 && (mediaType != 0 || out.bytes == out.sentRecords * kRecord);
    const double mb = out.bytes / kMB;
    out.cpuPerMB = mb > 0 ? (source.cpuSeconds() + sink.cpuSeconds()) / mb : 0;
    return out;
}

// SRT's URI options on both ends: its file mode's congestion control does
// not find the link rate by itself (on the 40 ms / 50 Mbit/s link it stays
// near 6 Mbit/s with a processor busy, and near 21 Mbit/s when capped at
// twice the link rate), so its sending rate is capped at the link rate
// (maxbw, bytes per second) unless the options name maxbw themselves; the
// other protocols are told nothing.
std::string srtQuery(const ImpairmentConfig& config, const std::string& extra)
{
    std::string query = extra;
    if (("&" + extra).find("&maxbw=") == std::string::npos) {
        query = "maxbw=" + std::to_string(config.rateBytesPerSecond) + (extra.empty() ? "" : "&" + extra);
    }
    return query;
}

// SRT's file mode: a file of records longer than the link carries in the
// run, received into a named pipe that a sink of ours reads, so SRT is timed
// and checked like the others. The sender is ended once the window is over.
Outcome srtStream(const ImpairmentConfig& config, double seconds, const std::string& srtOptions)
{
    Outcome out;
    char dir[] = "/tmp/qxgoodputXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return out;
    }
    const std::string source = std::string(dir) + "/stream.bin";
    const std::string target = std::string(dir) + "/out/";
    const std::string pipePath = target + "stream.bin";
    mkdir(target.c_str(), 0700);
    const double offered = seconds + kOfferedExtra + 1;
    const uint64_t records = static_cast<uint64_t>(config.rateBytesPerSecond * offered) / kRecord + 1;
    {
        std::ofstream file(source, std::ios::binary);
        std::vector<uint8_t> record(kRecord);
        for (uint64_t n = 0; n < records; ++n) {
            fillRecord(record.data(), n, 0);
            file.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(kRecord));
        }
    }
    if (mkfifo(pipePath.c_str(), 0600) == 0) {
        std::unique_ptr<ImpairedLink> bridge = makeBridge(config);
        if (bridge) {
            Child sink(bridge->ns(1), {selfPath(), "--fifo-sink", pipePath});
            const std::string query = "?" + srtQuery(config, srtOptions);
            Child receiver(bridge->ns(1), {"srt-file-transmit", "-q", "srt://:9000" + query, "file://" + target});
            const timespec settle{0, 300000000}; // the listener has no ready line in quiet mode
            nanosleep(&settle, nullptr);
            Child sender(bridge->ns(0), {"srt-file-transmit", "-q", "file://" + source,
                                         "srt://" + std::string(ImpairedLink::addressB) + ":9000" + query});
            const bool whole = sender.finish(static_cast<int>(offered * 1000));
            out.ok = readSink(sink, 30000, seconds, &out);
            receiver.finish(15000);
            sink.finish(5000);
            out.sentRecords = records;
            out.exact = out.ok && out.corrupt == 0 && (!whole || out.bytes == records * kRecord);
            const double mb = out.bytes / kMB;
            out.cpuPerMB = mb > 0 ? (sender.cpuSeconds() + receiver.cpuSeconds()) / mb : 0;
        }
    }
    unlink(pipePath.c_str());
    rmdir(target.c_str());
    unlink(source.c_str());
    rmdir(dir);
    return out;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Time from the end of the outage until a 100 ms window carries 80 % of the
// link rate (the same mark for every protocol, so a slow flow is not
// credited with a quick return to its own low rate); -1 when it never does.
double recoveryMs(const Outcome& o, uint64_t outageAt, uint64_t outageEnd, uint64_t linkBytesPerSecond)
{
    if (o.bins.empty() || outageAt <= o.first + 1000000) {
        return -1;
    }
    const auto binOf = [&](uint64_t t) { return static_cast<size_t>((t - o.first) / kBinUs); };
    const double rate = 0.8 * static_cast<double>(linkBytesPerSecond) * kBinUs / 1e6; // per bin
    for (size_t b = binOf(outageEnd); b + 10 <= o.bins.size(); ++b) {
        double window = 0;
        for (size_t i = b; i < b + 10; ++i) {
            window += o.bins[i];
        }
        if (window / 10 >= rate) {
            return static_cast<double>(o.first + (b + 10) * kBinUs - outageEnd) / 1000.0;
        }
    }
    return -1;
}

struct Options
{
    bool quick = false;
    double seconds = 5;
    int runs = 3;
    std::string json = "transport_goodput.json";
    std::string part;          // empty: all; else goodput, recovery or latency
    std::string form = "auto"; // auto (netem where the kernel has it), tun or netem
    std::string protos;        // goodput table: comma-separated, empty for all
    std::string links;         // goodput table: rows whose name holds one of these (comma-separated)
    std::string srt;           // further URI options of both SRT ends
};

// The runs as JSON, one record each.
class RunLog
{
public:
    RunLog(const std::string& path, double seconds) : file_(std::fopen(path.c_str(), "w"))
    {
        if (file_ != nullptr) {
            std::fprintf(file_, "{\"seconds\": %.1f, \"runs\": [\n", seconds);
        }
    }
    ~RunLog()
    {
        if (file_ != nullptr) {
            std::fprintf(file_, "\n]}\n");
            std::fclose(file_);
        }
    }
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // value: the kind's own figure (recovery time in ms), 0 otherwise.
    void add(const char* kind, const std::string& link, const std::string& proto, int run, const Outcome& o,
             double value)
    {
        if (file_ == nullptr) {
            return;
        }
        std::fprintf(file_,
                     "%s  {\"kind\": \"%s\", \"link\": \"%s\", \"proto\": \"%s\", \"run\": %d, \"ok\": %s, "
                     "\"exact\": %s, \"bytes\": %llu, \"corrupt_bytes\": %llu, \"sent_records\": %llu, "
                     "\"goodput_mbit\": %.3f, \"cpu_s_per_mb\": %.5f, \"p50_us\": %llu, \"p99_us\": %llu, "
                     "\"redundant\": %llu, \"recovered\": %llu, \"retransmitted\": %llu, \"value\": %.3f}",
                     first_ ? "" : ",\n", kind, link.c_str(), proto.c_str(), run, o.ok ? "true" : "false",
                     o.exact ? "true" : "false", static_cast<unsigned long long>(o.bytes),
                     static_cast<unsigned long long>(o.corrupt), static_cast<unsigned long long>(o.sentRecords),
                     o.goodputMbit, o.cpuPerMB, static_cast<unsigned long long>(o.p50),
                     static_cast<unsigned long long>(o.p99), static_cast<unsigned long long>(o.redundant),
                     static_cast<unsigned long long>(o.recovered), static_cast<unsigned long long>(o.retransmitted),
                     value);
        first_ = false;
    }

private:
    FILE* file_;
    bool first_ = true;
};

std::vector<Link> gridLinks(bool quick)
{
    std::vector<Link> links;
    for (uint32_t rate : {50u, 200u}) {
        for (uint32_t rtt : {10u, 40u, 150u}) {
            for (double loss : {0.0, 0.001, 0.01, 0.03}) {
                if (!quick || (rtt == 40 && rate == 50)) {
                    char name[64];
                    std::snprintf(name, sizeof name, "%u ms %.1f %% %u Mbit/s", rtt, loss * 100, rate);
                    links.push_back(Link{name, rtt, loss, rate});
                }
            }
        }
    }
    links.push_back(Link{"40 ms 5 % bursts 50 Mbit/s", 40, 0.05, 50, true});
    links.push_back(Link{"40 ms 20 %+5 % reord+2 % dup 50", 40, 0.20, 50, false, 0.05, 0.02});
    return links;
}

// Whether the goals for the library hold on this row (40 ms, 50 Mbit/s).
std::string goalsOf(const Link& link, std::map<std::string, double>& goodput)
{
    if (link.rttMs != 40 || link.rateMbit != 50 || link.bursty || link.reorder > 0) {
        return {};
    }
    const double kelo = goodput["kelo"];
    // A peer that is not in the table (or did not run) is no goal.
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    if (goodput["cubic"] <= 0 || (link.loss == 0.01 && goodput["srt"] <= 0)) {
        return {};
    }
    char text[160] = "";
    if (link.loss == 0) {
        std::snprintf(text, sizeof text, "   goal >=0.8x cubic: %s", verdict(kelo >= 0.8 * goodput["cubic"]));
    } else if (link.loss == 0.01) {
        const double share = link.rateMbit * (1 - link.loss);
        std::snprintf(text, sizeof text, "   goal >=2x cubic: %s, >=srt: %s, >=90%% of %.1f: %s",
                      verdict(kelo >= 2 * goodput["cubic"]), verdict(kelo >= goodput["srt"]), share,
                      verdict(kelo >= 0.9 * share));
    } else if (link.loss == 0.03) {
        std::snprintf(text, sizeof text, "   goal >=1x cubic: %s", verdict(kelo >= goodput["cubic"]));
    }
    std::string goals = text;
    // BBR has no goal, but its ratio stands beside the others'.
    if (goodput["bbr"] > 0 && !goals.empty()) {
        char bbr[48];
        std::snprintf(bbr, sizeof bbr, ", bbr (no goal) %.2fx", kelo / goodput["bbr"]);
        goals += bbr;
    }
    return goals;
}

void goodputTable(const Options& options, RunLog& log)
{
    std::vector<std::string> protos;
    for (const char* proto : {"kelo", "cubic", "bbr", "srt"}) {
        const bool wanted = options.protos.empty() || ("," + options.protos + ",").find(std::string(",") + proto +
                                                                                         ",") != std::string::npos;
        if (wanted && (std::strcmp(proto, "srt") != 0 || onPath("srt-file-transmit"))) {
            protos.push_back(proto);
        }
    }
    std::printf("Goodput (Mbit/s over the receiver's first %.0f s, median of %d seeded runs), CPU per MB (ms, "
                "sender+receiver), runs that arrived byte-exact\n",
                options.seconds, options.runs);
    if (std::find(protos.begin(), protos.end(), "srt") != protos.end()) {
        ImpairmentConfig named; // the link rate by name, for the header
        named.rateBytesPerSecond = 1;
        std::string query = srtQuery(named, options.srt);
        const size_t rate = query.find("maxbw=1");
        if (rate != std::string::npos && (rate + 7 == query.size() || query[rate + 7] == '&')) {
            query.replace(rate, 7, "maxbw=<link rate, bytes/s>");
        }
        std::printf("SRT: srt-file-transmit (file mode), both ends srt://...?%s\n", query.c_str());
    }
    std::printf("%-34s", "link (RTT, loss, rate)");
    for (const std::string& p : protos) {
        std::printf(" %8s %6s %5s", p.c_str(), "cpu", "exact");
    }
    std::printf("  kelo/cubic kelo/bbr kelo/srt\n");
    std::fflush(stdout);
    const std::vector<Link> links = gridLinks(options.quick);
    for (size_t l = 0; l < links.size(); ++l) {
        const Link& link = links[l];
        if (!options.links.empty()) {
            bool wanted = false;
            std::stringstream parts(options.links);
            for (std::string part; std::getline(parts, part, ',');) {
                wanted = wanted || (!part.empty() && link.name.find(part) != std::string::npos);
            }
            if (!wanted) {
                continue;
            }
        }
        std::map<std::string, double> goodput;
        std::string spread; // cells whose runs differ more than twofold
        std::printf("%-34s", link.name.c_str());
        for (const std::string& proto : protos) {
            std::vector<double> rates, cpus;
            int exact = 0;
            for (int run = 0; run < options.runs; ++run) {
                const ImpairmentConfig config =
                    linkConfig(link, 1000 + 10 * l + run * 100000, options.seconds + kOfferedExtra + 1);
                const Outcome o = proto == "srt" ? srtStream(config, options.seconds, options.srt)
                                                 : ownStream(config, proto, options.seconds);
                log.add("goodput", link.name, proto, run, o, 0);
                rates.push_back(o.goodputMbit);
                exact += o.exact;
                if (o.ok) {
                    cpus.push_back(o.cpuPerMB);
                }
            }
            goodput[proto] = median(rates);
            const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
            if (rates.size() > 1 && *high > 2 * *low) {
                char range[96];
                std::snprintf(range, sizeof range, " %s %.2f-%.2f", proto.c_str(), *low, *high);
                spread += range;
            }
            std::printf(" %8.2f %6.1f %3d/%d", goodput[proto], median(cpus) * 1000, exact, options.runs);
            std::fflush(stdout);
        }
        for (const char* other : {"cubic", "bbr", "srt"}) {
            const auto found = goodput.find(other);
            if (found == goodput.end() || found->second <= 0 || goodput.count("kelo") == 0) {
                std::printf(" %9s", "-");
            } else {
                std::printf(" %9.2f", goodput["kelo"] / found->second);
            }
        }
        if (goodput.count("kelo") != 0) {
            std::printf("%s", goalsOf(link, goodput).c_str());
        }
        std::printf("\n");
        if (!spread.empty()) {
            std::printf("%-34s runs differ more than twofold (min-max Mbit/s):%s\n", "", spread.c_str());
        }
        std::fflush(stdout);
    }
}

// 300 ms of total loss 4 s into a 12 s stream on 40 ms / 50 Mbit/s.
void recoveryTable(const Options& options, RunLog& log)
{
    std::printf(
        "\nRecovery after a 300 ms outage (40 ms RTT, 50 Mbit/s, no other loss): ms from its end until "
        "a 100 ms window carries 80 %% of the link rate\n");
    const Link link{"recovery", 40, 0, 50};
    const double seconds = 12;
    for (const char* proto : {"kelo", "cubic", "bbr"}) {
        std::vector<double> times;
        for (int run = 0; run < options.runs; ++run) {
            ImpairmentConfig config = linkConfig(link, 7000 + run, seconds);
            // Well after the connection is up: set-up in fresh namespaces
            // takes well under a second.
            config.outageAtUs = nowUs() + 4000000;
            config.outageUs = 300000;
            const Outcome o = ownStream(config, proto, seconds);
            const double ms = recoveryMs(o, config.outageAtUs, config.outageAtUs + config.outageUs,
                                         config.rateBytesPerSecond);
            log.add("recovery", link.name, proto, run, o, ms);
            times.push_back(ms < 0 ? 1e9 : ms);
        }
        const double m = median(times);
        if (m >= 1e9) {
            std::printf("  %-6s not within the run (or not at 80 %% of the link rate)\n", proto);
        } else {
            std::printf("  %-6s %8.0f ms\n", proto, m);
        }
    }
}

// One-way latency of a paced 5.6 Mbit/s stream (1408 bytes every 2 ms) at
// 40 ms RTT and 1 % loss for each media type: video flows carry block FEC
// (no retransmission), audio flows neither, data flows retransmit and carry
// block FEC too. Block FEC only adds parity while the peer reports loss
// above the target, so the redundant packets the sender made and the data
// packets the receiver recovered are read back: a flow that sent nothing
// redundant is reported as unprotected.
void latencyTable(const Options& options, RunLog& log)
{
    std::printf("\nOne-way latency, 5.6 Mbit/s paced, 40 ms RTT, 1 %% loss (link delay 20 ms): p50 / p99 ms, "
                "share of sent records delivered, block FEC packets (redundant sent / recovered), "
                "retransmitted packets\n");
    const Link link{"latency", 40, 0.01, 50};
    std::map<uint32_t, Outcome> byMedia;
    for (uint32_t media : {1u, 2u, 0u}) {
        const ImpairmentConfig config = linkConfig(link, 9000 + media, options.seconds);
        const Outcome o = ownStream(config, "kelo", options.seconds, media, 2000);
        byMedia[media] = o;
        log.add("latency", link.name, "kelo-media-" + std::to_string(media), 0, o, 0);
        const double sent = std::max<double>(1, static_cast<double>(o.sentRecords * kRecord));
        char fec[64] = "not read";
        if (o.fec && o.redundant == 0) {
            std::snprintf(fec, sizeof fec, "absent (0 redundant)");
        } else if (o.fec) {
            std::snprintf(fec, sizeof fec, "%llu / %llu", static_cast<unsigned long long>(o.redundant),
                          static_cast<unsigned long long>(o.recovered));
        }
        std::printf("  %-30s %7.1f / %7.1f   %5.1f %%   FEC %-22s retx %llu of %llu\n",
                    media == 1   ? "audio (no FEC)"
                    : media == 2 ? "video (block FEC)"
                                 : "data (retransmission, FEC)",
                    o.p50 / 1000.0, o.p99 / 1000.0, 100.0 * o.bytes / sent, fec,
                    static_cast<unsigned long long>(o.retransmitted), static_cast<unsigned long long>(o.packets));
    }
    const Outcome& protectedFlow = byMedia[2];
    if (!protectedFlow.fec || protectedFlow.redundant == 0) {
        std::printf("  FEC absent: the video flow sent nothing redundant, no comparison\n");
    } else {
        std::printf("  FEC against none: p50 %+.1f ms, p99 %+.1f ms, delivered %+.1f points\n",
                    (static_cast<double>(protectedFlow.p50) - static_cast<double>(byMedia[1].p50)) / 1000.0,
                    (static_cast<double>(protectedFlow.p99) - static_cast<double>(byMedia[1].p99)) / 1000.0,
                    100.0 * (static_cast<double>(protectedFlow.bytes) /
                                 std::max<double>(1, static_cast<double>(protectedFlow.sentRecords * kRecord)) -
                             static_cast<double>(byMedia[1].bytes) /
                                 std::max<double>(1, static_cast<double>(byMedia[1].sentRecords * kRecord))));
    }
}

int benchMain(const Options& options)
{
    std::string why;
    if (!TunBridge::available(&why)) {
        std::fprintf(stderr, "transport_goodput_bench: %s\n", why.c_str());
        return 77;
    }
    std::string noNetem;
    g_netem = options.form != "tun" && NetemLink::available(&noNetem);
    if (options.form == "netem" && !g_netem) {
        std::fprintf(stderr, "transport_goodput_bench: %s\n", noNetem.c_str());
        return 77;
    }
    std::printf("Link: %s\n\n", g_netem ? "kernel netem on a veth pair (not seeded)"
                                        : ("seeded TUN bridge" +
                                           (noNetem.empty() ? std::string() : " (netem: " + noNetem + ")"))
                                              .c_str());
    {
        RunLog log(options.json, options.seconds);
        if (options.part.empty() || options.part == "goodput") {
            goodputTable(options, log);
        }
        if (options.part.empty() || options.part == "recovery") {
            recoveryTable(options, log);
        }
        if (options.part.empty() || options.part == "latency") {
            latencyTable(options, log);
        }
    }
    std::printf("\nRuns written to %s\n", options.json.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--kelo-sink" && argc == 4) {
        return keloSinkMain(argv[2], static_cast<uint32_t>(std::atoi(argv[3])));
    }
    if (mode == "--kelo-source" && argc == 7) {
        return keloSourceMain(argv[2], static_cast<uint16_t>(std::atoi(argv[3])), std::atof(argv[4]),
                              static_cast<uint32_t>(std::atoi(argv[5])), std::strtoull(argv[6], nullptr, 10));
    }
    if (mode == "--tcp-sink" && argc == 3) {
        return tcpSinkMain(argv[2]);
    }
    if (mode == "--fifo-sink" && argc == 3) {
        return fifoSinkMain(argv[2]);
    }
    if (mode == "--tcp-source" && argc == 6) {
        return tcpSourceMain(argv[2], static_cast<uint16_t>(std::atoi(argv[3])), std::atof(argv[4]), argv[5]);
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            options.quick = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            options.seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--form" && i + 1 < argc &&
                   (std::string(argv[i + 1]) == "auto" || std::string(argv[i + 1]) == "tun" ||
                    std::string(argv[i + 1]) == "netem")) {
            options.form = argv[++i];
        } else if (a == "--part" && i + 1 < argc) {
            options.part = argv[++i];
        } else if (a == "--links" && i + 1 < argc) {
            options.links = argv[++i];
        } else if (a == "--protos" && i + 1 < argc) {
            options.protos = argv[++i];
        } else if (a == "--srt-options" && i + 1 < argc) {
            options.srt = argv[++i];
        } else if (a == "--json" && i + 1 < argc) {
            options.json = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--seconds S] [--runs N] [--part goodput|recovery|latency] "
                         "[--form auto|tun|netem] [--protos kelo,cubic,bbr,srt] [--links TEXT,...] [--srt-options QUERY] "
                         "[--json FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    return benchMain(options);
}
