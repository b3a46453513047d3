// Loopback throughput of the socket interface between two processes, next to
// iperf3 UDP in the same run, with CPU time per MB for each library thread and
// the connect (handshake) time.
//
// This process connects and sends 1408-byte payloads with keloSend; a
// kelo_peer "sink" process receives them with keloRecv and prints the byte
// count. The run is bounded by bytes (KELO_BENCH_BYTES, 128 MiB by default)
// and by time (KELO_BENCH_SECONDS, 10 s by default); 127.0.0.1 only.
#include "keloSocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Shared by the keloSend loop and iperf3's -l option, so datagram rates from the two runs compare
// equal payloads.
constexpr int kPayload = 1408;
// How long a sink may take to report its byte count after the client closes.
constexpr int kCloseWaitMs = 3000;
// Binary megabyte, so the default bound of 128 * 1024 * 1024 bytes counts as 128 MB in the printed
// rates.
constexpr double kMB = 1024.0 * 1024.0;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// An unset variable, text that does not start with a number, zero and negative values all give the
// fallback, so callers can rely on a positive bound.
long envLong(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atol(text) > 0 ? std::atol(text) : fallback;
}

// Takes the port in host byte order. Port 0 is useful for bind, where the kernel then picks a free
// port.
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A child process whose stdout is read line by line.
struct Child
{
    // Stays -1 until start() and also when fork fails. stop() and wait() test for a positive value
    // because kill(-1) would signal every process the user may signal.
    pid_t pid = -1;
    // Read end of the child's stdout pipe, owned here and closed by wait(). There is no
    // destructor, so a started child has to be waited for explicitly.
    FILE* out = nullptr;
    bool start(const std::vector<std::string>& argv)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            // execvp wants a null-terminated array of mutable pointers. These point into argv's
            // strings, which live until the process image is replaced.
            std::vector<char*> args;
            for (const std::string& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            // Looks a bare name such as iperf3 up in PATH and returns only on failure. start()
            // still reports true then; the parent notices through an empty first line and exit
            // status 127.
            execvp(args[0], args.data());
            // _exit skips the stdio flush, so output still buffered in the copy of the parent's
            // memory is not written twice.
            _exit(127);
        }
        // The parent must drop its write end, or reads would never reach end of file after the
        // child exits and rest() would block forever.
        close(fds[1]);
        out = fdopen(fds[0], "r");
        return pid > 0 && out != nullptr;
    }
    // Keeps the newline, so a blank line differs from "", which means end of file or no stream.
    // Text beyond 255 characters comes back in the next call.
    std::string line()
    {
        char buffer[256] = {};
        return out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr ? std::string(buffer) : "";
    }
    // The next line, or "" when none comes within the time.
    std::string lineWithin(int milliseconds)
    {
        // poll sees the descriptor, not data stdio has already buffered, so this suits a child
        // that writes its next line after the previous one was read. A child that exits silently
        // also wakes poll, and line() then returns "".
        pollfd ready{out != nullptr ? fileno(out) : -1, POLLIN, 0};
        return out != nullptr && poll(&ready, 1, milliseconds) > 0 ? line() : "";
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
    // Reads until the child closes its stdout, normally by exiting. Call it before wait(): a child
    // with more output than the pipe holds would otherwise block on its write and never exit.
    std::string rest()
    {
        std::string text;
        char buffer[4096];
        size_t got = 0;
        while (out != nullptr && (got = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
            text.append(buffer, got);
        }
        return text;
    }
    // Reaps the child and closes the pipe. The result is the exit status, or -1 when a signal
    // ended the child, as after stop().
    int wait()
    {
        int status = 0;
        if (pid > 0) {
            waitpid(pid, &status, 0);
        }
        if (out != nullptr) {
            std::fclose(out);
            out = nullptr;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// utime + stime of every thread of a process, by thread id, in seconds.
struct ThreadTime
{
    std::string name;
    double cpu = 0;
};

// Returns an empty map when the process has no /proc entry, for example because it has already
// gone.
std::map<int, ThreadTime> threadTimes(const std::string& pid)
{
    std::map<int, ThreadTime> times;
    const std::string dir = "/proc/" + pid + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) {
        return times;
    }
    // Clock ticks per second. At 100 ticks, a count of 250 is 2.5 s and differences below 10 ms
    // are lost.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream stat(dir + "/" + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // A thread name may itself contain spaces and parentheses, so the name runs from the first
        // '(' to the last ')': "(a) b)" yields "a) b". A thread that ended since readdir gives
        // empty text and is skipped below.
        const size_t open = text.find('(');
        const size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // Fields after the name: state(3) ... utime(14) stime(15).
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        // The first token after the name is field 3, so utime is the 12th token read here and
        // stime the 13th.
        for (int index = 3; index <= 15 && (fields >> field); ++index) {
            if (index == 14) {
                utime = std::strtoull(field.c_str(), nullptr, 10);
            } else if (index == 15) {
                stime = std::strtoull(field.c_str(), nullptr, 10);
            }
        }
        ThreadTime& time = times[std::atoi(entry->d_name)];
        time.name = text.substr(open + 1, close - open - 1);
        time.cpu = static_cast<double>(utime + stime) / tick;
    }
    closedir(tasks);
    return times;
}

// Walks the later snapshot: a thread started in between counts from zero, and one that ended in
// between is not listed. With 0.5 s used over 128 MB the last column shows 3.91 ms/MB. On Linux
// the main thread's id equals the process id, which is what callers pass as mainThread.
void printThreadCpu(const char* side, const std::map<int, ThreadTime>& before, const std::map<int, ThreadTime>& after,
                    int mainThread, double megabytes)
{
    for (const auto& [tid, time] : after) {
        const auto earlier = before.find(tid);
        const double used = time.cpu - (earlier != before.end() ? earlier->second.cpu : 0.0);
        std::printf("  %-8s thread %-7d %-16s %s cpu %.3f s  %.2f ms/MB\n", side, tid, time.name.c_str(),
                    tid == mainThread ? "(application)" : "(library)    ", used,
                    megabytes > 0 ? used * 1000.0 / megabytes : 0.0);
    }
}

// Both tools fill this with receiver-side bytes, and datagrams is bytes divided by kPayload, so
// the final ratio compares delivered data.
struct Rate
{
    double datagrams = 0;
    double bytes = 0;
    double secs = 0;
};

// Sends 1408-byte payloads to a kelo_peer sink until the byte or time bound.
bool keloThroughput(const std::string& peerPath, long byteBound, long secondBound, Rate& rate)
{
    Child sink;
    if (!sink.start({peerPath, "sink"})) {
        std::fprintf(stderr, "cannot start %s\n", peerPath.c_str());
        return false;
    }
    // The sink's first line is its port. An empty line turns into 0 and is rejected by the check
    // before connecting.
    const int port = std::atoi(sink.line().c_str());
    KeloSocketConfiguration connecting{};
    connecting.kind = 2;
    KeloSocket client = keloSocket(nullptr, &connecting);
    const sockaddr_in to = loopback(static_cast<uint16_t>(port));
    if (port <= 0 || client == nullptr || keloConnect(client, reinterpret_cast<const sockaddr*>(&to)) != 0) {
        std::fprintf(stderr, "kelo connect failed (port %d, error %d)\n", port, keloGetLastError());
        sink.wait();
        return false;
    }
    const std::string selfPid = std::to_string(getpid());
    const std::string peerPid = std::to_string(sink.pid);
    // Taken after the connect, so handshake CPU time is left out of the per-MB figures.
    const auto selfBefore = threadTimes(selfPid);
    const auto peerBefore = threadTimes(peerPid);

    std::vector<char> payload(kPayload, 'b');
    long sent = 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point stop = start + std::chrono::seconds(secondBound);
    // The byte bound rounds up to whole payloads: 134217728 bytes take 95326 sends, or 134219008
    // bytes.
    while (sent < byteBound) {
        if (keloSend(client, payload.data(), kPayload, 0, nullptr) != kPayload) {
            std::fprintf(stderr, "keloSend failed (error %d)\n", keloGetLastError());
            break;
        }
        sent += kPayload;
        // The clock is read once per 1024 payloads (1441792 bytes), which keeps its cost out of
        // most sends; the time bound can be overrun by up to that many.
        if ((sent / kPayload) % 1024 == 0 && Clock::now() >= stop) {
            break;
        }
    }
    const auto selfAfter = threadTimes(selfPid);
    const auto peerAfter = threadTimes(peerPid); // the sink exits once the client closes
    keloClose(client);
    const std::string count = sink.lineWithin(kCloseWaitMs);
    // Read after the sink's report, so the measured time covers delivery and not just handing data
    // to the library.
    const Clock::time_point end = Clock::now();
    if (count.empty()) {
        std::printf("kelo:   the sink did not report within %d ms of the close (stopped)\n", kCloseWaitMs);
        // Without the signal, the wait() below could block on a sink that never finishes. The
        // empty count becomes 0 received bytes, so the run reports failure.
        sink.stop();
    }
    const long received = std::atol(count.c_str());
    const int status = sink.wait();

    rate.secs = seconds(start, end);
    rate.bytes = static_cast<double>(received);
    rate.datagrams = rate.bytes / kPayload;
    const double megabytes = rate.bytes / kMB;
    std::printf("kelo:   sent %ld B, received %ld B (%s), %.3f s, %.0f datagrams/s, %.1f MB/s (sink exit %d)\n", sent,
                received, received == sent ? "no loss" : "MISMATCH", rate.secs, rate.datagrams / rate.secs,
                megabytes / rate.secs, status);
    std::printf("CPU time per MB received, per thread (/proc/<pid>/task/*/stat utime+stime):\n");
    printThreadCpu("sender", selfBefore, selfAfter, static_cast<int>(getpid()), megabytes);
    printThreadCpu("receiver", peerBefore, peerAfter, sink.pid, megabytes);
    return received == sent && status == 0;
}

// A plain text search, not a parser: it takes the first occurrence of the quoted key at or after
// from, whatever object it is in, so callers pass the position of the enclosing object. A missing
// key, or from being npos, gives -1.
double jsonNumber(const std::string& json, size_t from, const char* key)
{
    const size_t at = json.find(std::string("\"") + key + "\"", from);
    if (at == std::string::npos) {
        return -1;
    }
    const size_t colon = json.find(':', at);
    return colon == std::string::npos ? -1 : std::strtod(json.c_str() + colon + 1, nullptr);
}

// Binds to port 0, asks which port the kernel chose and releases it. The socket never listens, so
// the port is free for reuse at once. Returns 0 on failure.
uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

bool haveIperf3()
{
    return std::system("command -v iperf3 >/dev/null 2>&1") == 0;
}

// iperf3 UDP between two local processes, unlimited rate, 1408-byte datagrams.
bool iperfThroughput(long secondBound, Rate& rate)
{
    const std::string port = std::to_string(freePort());
    Child server;
    // With -1 the server exits after one client, which is what lets rest() and wait() below
    // finish. --forceflush pushes the "listening" line through the pipe instead of leaving it in a
    // buffer.
    if (!server.start({"iperf3", "-s", "-1", "--forceflush", "-B", "127.0.0.1", "-p", port})) {
        return false;
    }
    // "Server listening on PORT" once it is bound.
    for (std::string line = server.line(); !line.empty() && line.find("listening") == std::string::npos;
         line = server.line()) {
    }
    Child client;
    // Capped at 3 s: the default bound of 10 gives 3, a bound of 2 stays 2.
    const std::string duration = std::to_string(std::min<long>(secondBound, 3));
    if (!client.start({"iperf3", "-c", "127.0.0.1", "-p", port, "-u", "-b", "0", "-l", std::to_string(kPayload), "-t",
                       duration, "-J"})) {
        // No client will come, so the server would wait forever unless stopped.
        server.stop();
        server.wait();
        return false;
    }
    const std::string json = client.rest();
    const int clientStatus = client.wait();
    server.rest();
    server.wait();
    const size_t received = json.find("\"sum_received\"");
    if (clientStatus != 0 || received == std::string::npos) {
        std::fprintf(stderr, "iperf3 failed (exit %d)\n", clientStatus);
        return false;
    }
    rate.bytes = jsonNumber(json, received, "bytes");
    rate.secs = jsonNumber(json, received, "seconds");
    rate.datagrams = rate.bytes / kPayload;
    // Interval entries have "sum" objects too, so the search starts at "end". The closing quote
    // keeps "sum_received" from matching.
    const size_t sum = json.find("\"sum\"", json.find("\"end\""));
    std::printf("iperf3: received %.0f B, %.3f s, %.0f datagrams/s, %.1f MB/s (lost %.2f %%)\n", rate.bytes, rate.secs,
                rate.datagrams / rate.secs, rate.bytes / kMB / rate.secs, jsonNumber(json, sum, "lost_percent"));
    // Fields that were not found are -1 and fail this test, which keeps them out of the ratio.
    return rate.bytes > 0 && rate.secs > 0;
}

// Connect time to a fresh kelo_peer sink, measured around keloConnect only.
void handshakes(const std::string& peerPath, int count)
{
    // Holds successful connects only; the summary prints their number against the attempts.
    std::vector<double> micros;
    int closeUnseen = 0;
    for (int i = 0; i < count; ++i) {
        Child sink;
        if (!sink.start({peerPath, "sink"})) {
            break;
        }
        const int port = std::atoi(sink.line().c_str());
        KeloSocketConfiguration connecting{};
        connecting.kind = 2;
        KeloSocket client = keloSocket(nullptr, &connecting);
        const sockaddr_in to = loopback(static_cast<uint16_t>(port));
        const Clock::time_point start = Clock::now();
        const int rc = client != nullptr ? keloConnect(client, reinterpret_cast<const sockaddr*>(&to)) : -1;
        const Clock::time_point end = Clock::now();
        if (rc == 0) {
            micros.push_back(seconds(start, end) * 1e6);
        }
        if (client != nullptr) {
            keloClose(client);
        }
        // Waiting for the report confirms that the sink saw the close before the next round starts
        // another one.
        if (sink.lineWithin(kCloseWaitMs).empty()) {
            ++closeUnseen;
            sink.stop();
        }
        sink.wait();
    }
    if (micros.empty()) {
        std::printf("handshake: no connect succeeded\n");
        return;
    }
    std::sort(micros.begin(), micros.end());
    // Picks a sorted sample by rank, clamped to the last. With 50 samples p50 is index 25 and p99
    // is index 49, the maximum. Needs at least one sample, hence the early return above.
    const auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))]; };
    std::printf("handshake: %zu/%d connects, p50 %.0f us, p99 %.0f us, max %.0f us\n", micros.size(), count, at(0.50),
                at(0.99), micros.back());
    if (closeUnseen > 0) {
        std::printf("handshake: %d of %d sinks did not see the close within %d ms (stopped)\n", closeUnseen, count,
                    kCloseWaitMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each result as it is produced even when stdout is a pipe or file, and
    // keeps it in order with stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string peerPath = argc > 1 ? argv[1] : KELO_PEER_PATH;
    const long byteBound = envLong("KELO_BENCH_BYTES", 128L * 1024 * 1024);
    const long secondBound = envLong("KELO_BENCH_SECONDS", 10);
    if (keloInitialize() != 0) {
        std::fprintf(stderr, "keloInitialize failed\n");
        return 1;
    }
    Rate kelo;
    const bool keloOk = keloThroughput(peerPath, byteBound, secondBound, kelo);
    handshakes(peerPath, static_cast<int>(envLong("KELO_BENCH_CONNECTS", 50)));
    keloShutdown();

    if (!haveIperf3()) {
        std::printf("iperf3: not installed, comparison skipped\n");
    } else {
        Rate iperf;
        // iperf3 runs even when the kelo run failed, but the ratio needs both results.
        if (iperfThroughput(secondBound, iperf) && keloOk) {
            std::printf("ratio kelo/iperf3: %.2fx (aim >= 0.5x)\n",
                        (kelo.datagrams / kelo.secs) / (iperf.datagrams / iperf.secs));
        }
    }
    // Only the kelo throughput run decides the exit status here; failed handshakes or a missing
    // iperf3 do not change it.
    return keloOk ? 0 : 1;
}
