#include "LogFile.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

const char* const kLogFileName = "keloSocketLog.txt";

std::mutex g_logFileMutex;
int g_logFileFd = -1;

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
    std::lock_guard<std::mutex> guard(g_logFileMutex);
    if (g_logFileFd < 0) {
        // No O_CREAT: the file is written only when somebody created it.
        int fd = open(kLogFileName, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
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
}
