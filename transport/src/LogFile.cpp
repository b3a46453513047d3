#include "LogFile.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

const char* const kLogFileName = "keloSocketLog.txt";
const int64_t kLookAgainMilliseconds = 1000;

std::mutex g_logFileMutex;
int g_logFileFd = -1;
// While the file is missing: the clock time before which nobody looks for it
// again (0: look on the next line). Read without the mutex, so that lines
// logged while there is no file cost neither the mutex nor a system call.
std::atomic<int64_t> g_lookAgainAt{0};

int64_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::atomic<int64_t (*)()> g_clock{monotonicMilliseconds};

int64_t now()
{
    return g_clock.load(std::memory_order_relaxed)();
}

void writeAll(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

} // namespace

void kelo_logFileWrite(const char* text)
{
    if (text == nullptr) {
        return;
    }
    const int64_t lookAgainAt = g_lookAgainAt.load(std::memory_order_acquire);
    if (lookAgainAt != 0 && now() < lookAgainAt) {
        return; // the file was missing a moment ago
    }
    std::lock_guard<std::mutex> guard(g_logFileMutex);
    if (g_logFileFd < 0) {
        const int64_t current = now();
        const int64_t due = g_lookAgainAt.load(std::memory_order_relaxed);
        if (due != 0 && current < due) {
            return; // another line looked while this one waited for the mutex
        }
        // No O_CREAT: the file is written only when somebody created it.
        int fd = open(kLogFileName, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            const int64_t next = current + kLookAgainMilliseconds;
            g_lookAgainAt.store(next != 0 ? next : 1, std::memory_order_release);
            return;
        }
        g_lookAgainAt.store(0, std::memory_order_release);
        g_logFileFd = fd;
        char stars[105];
        memset(stars, '*', 103);
        stars[103] = '\n';
        stars[104] = '\0';
        writeAll(g_logFileFd, stars, 104);
    }
    char line[1024];
    int length =
        snprintf(line, sizeof line, "(%ld) %s: %s", static_cast<long>(syscall(SYS_gettid)), "LOG", text);
    if (length < 0) {
        return;
    }
    size_t size = static_cast<size_t>(length);
    if (size >= sizeof line) {
        size = sizeof line - 1;
        line[size - 1] = '\n';
    }
    // One write per line: appended lines of several threads never interleave.
    writeAll(g_logFileFd, line, size);
}

void kelo_logFileClose()
{
    std::lock_guard<std::mutex> guard(g_logFileMutex);
    if (g_logFileFd >= 0) {
        close(g_logFileFd);
        g_logFileFd = -1;
    }
    g_lookAgainAt.store(0, std::memory_order_release);
}

void kelo_logFileSetClock(int64_t (*milliseconds)())
{
    g_clock.store(milliseconds != nullptr ? milliseconds : monotonicMilliseconds, std::memory_order_relaxed);
}
