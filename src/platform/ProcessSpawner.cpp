/*
 * Wraps posix_spawn, waitpid and pidfds; failures pass through fail, which also records them as
 * the thread's last error. A child started by spawnProcess has to be reaped once by its starter,
 * through pollChildExit or reapInBackground, and the returned pidfd is the caller's to close.
 * shellOpen shows the whole path: it builds a request, spawns, closes the pidfd and leaves the
 * reaping to a thread.
 */
#include "platform/ProcessSpawner.h"

#include "platform/WinError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
// The header of this C library version lacks C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform {
namespace {

int fail(int error)
{
    setLastErrorFromErrno(error);
    return error;
}

// The pointers borrow the strings' storage, so texts must outlive the list and stay unchanged; the
// closing null ends argv and envp.
std::vector<char*> pointerList(const std::vector<std::string>& texts)
{
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const auto& text : texts)
        list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

} // namespace

uint32_t currentSessionId()
{
    const pid_t session = getsid(0);
    return session < 0 ? 0u : static_cast<uint32_t>(session);
}

AccessToken currentProcessToken()
{
    AccessToken token;
    token.uid = geteuid();
    token.gid = getegid();
    token.sessionId = currentSessionId();
    return token;
}

int userEnvironment(const AccessToken& token, std::vector<std::string>& environment)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; the loop below doubles the buffer until the
    // entry fits.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = getpwuid_r(token.uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0)
        return fail(error);
    // An unknown uid is no error to getpwuid_r: it returns 0 and leaves found null.
    if (!found)
        return fail(ENOENT);

    // Cleared only after the lookup succeeded, so a failure leaves the caller's list as it was.
    environment.clear();
    environment.push_back(std::string("HOME=") + found->pw_dir);
    environment.push_back(std::string("USER=") + found->pw_name);
    environment.push_back(std::string("LOGNAME=") + found->pw_name);
    environment.push_back(std::string("SHELL=") +
                          (found->pw_shell && *found->pw_shell ? found->pw_shell : "/bin/sh"));
    environment.push_back(token.uid == 0 ? "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                                         : "PATH=/usr/local/bin:/usr/bin:/bin");
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (value)
            environment.push_back(std::string(name) + "=" + value);
    }
    return 0;
}

std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from current being empty, so that a pair of quotes with nothing between them
    // still yields an empty argument.
    bool inArgument = false;
    bool quoted = false;
    size_t i = 0;
    const size_t n = commandLine.size();
    while (i < n) {
        const char c = commandLine[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            size_t backslashes = 0;
            while (i < n && commandLine[i] == '\\') {
                ++backslashes;
                ++i;
            }
            // Backslashes are special only before a quote: three and a quote give one backslash
            // and a literal quote, while two and a quote give one backslash and leave the quote
            // for the next round to toggle quoting. Elsewhere, as in C:\dir, they stay as they
            // are.
            if (i < n && commandLine[i] == '"') {
                current.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(backslashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Two quotes inside a quoted part stand for one literal quote, and quoting goes on.
            if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                current.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

int spawnProcess(const SpawnRequest& request, pid_t& pid, int& pidfd)
{
    // Set before the first check, so that a failed call returns with pid 0 and pidfd -1.
    pid = 0;
    pidfd = -1;
    if (request.path.empty() || request.arguments.empty())
        return fail(EINVAL);

    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0)
        return fail(error);
    posix_spawnattr_t attributes;
    error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return fail(error);
    }

    // From here each step runs only while error is 0, which keeps the first failure and still
    // leads to the cleanup below.
    error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Without inherited handles the program has no console: its output goes nowhere.
    if (error == 0 && !request.inheritHandles)
        error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Must follow the opening of standard output, because it copies that descriptor.
    if (error == 0 && !request.inheritHandles)
        error = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The change happens in the child before the program is started, so a relative path in the
    // request is looked up from there.
    if (error == 0 && !request.workingDirectory.empty())
        error = posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
    if (error == 0 && !request.inheritHandles)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling and an empty signal mask.
    sigset_t defaults;
    sigset_t empty;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&empty);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &empty);
    // Without these flags posix_spawn ignores both signal sets.
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    if (error == 0) {
        std::vector<char*> argv = pointerList(request.arguments);
        std::vector<char*> envp = pointerList(request.environment);
        char* const* environment = request.useOwnEnvironment ? environ : envp.data();
        error =
            request.searchPath
                ? posix_spawnp(&pid, request.path.c_str(), &actions, &attributes, argv.data(), environment)
                : posix_spawn(&pid, request.path.c_str(), &actions, &attributes, argv.data(), environment);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid = 0;
        return fail(error);
    }
    // A failure here is no error, as the child already runs: pidfd stays -1 and terminateProcess
    // falls back to kill.
    pidfd = pidfd_open(pid, 0);
    setLastError(kErrorSuccess);
    return 0;
}

int pollChildExit(pid_t pid, bool& exited, uint32_t& exitCode)
{
    exited = false;
    if (pid <= 0)
        return fail(EINVAL);
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return fail(errno);
    if (result == 0)
        return 0;
    // waitpid has now released the pid, so the caller has to keep this result and not ask for the
    // same child again.
    exited = true;
    // A child ended by SIGKILL (9) reports 137.
    if (WIFEXITED(status))
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    else
        exitCode = 0;
    return 0;
}

int terminateProcess(pid_t pid, int pidfd)
{
    // kill would take 0 or a negative number as a process group or as many processes.
    if (pid <= 0)
        return fail(EINVAL);
    // A pidfd keeps naming the same process, while a bare pid can pass to another one after
    // reaping. A killed child still has to be reaped.
    const int result = pidfd >= 0 ? pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) : kill(pid, SIGKILL);
    if (result != 0)
        return fail(errno);
    return 0;
}

int openProcess(pid_t pid)
{
    if (pid <= 0) {
        fail(EINVAL);
        return -1;
    }
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0)
        fail(errno);
    return pidfd;
}

void reapInBackground(pid_t pid)
{
    if (pid <= 0)
        return;
    try {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread could be made: the child stays a zombie until the receiver ends.
    }
}

int shellOpen(const std::string& path)
{
    struct stat info
    {
    };
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        // An empty path never reached stat, so errno would be stale.
        const uint32_t code = errnoToWinError(path.empty() ? ENOENT : errno);
        return code == kErrorPathNotFound || code == kErrorAccessDenied
                   ? static_cast<int>(code)
                   : static_cast<int>(kErrorFileNotFound);
    }
    SpawnRequest request;
    request.useOwnEnvironment = true;
    // Folders usually have the execute bit too, hence the test for a regular file.
    if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) {
        request.path = path;
        request.arguments = {path};
    } else {
        request.path = "xdg-open";
        request.arguments = {"xdg-open", path};
        request.searchPath = true;
    }
    pid_t pid = 0;
    int pidfd = -1;
    const int error = spawnProcess(request, pid, pidfd);
    if (pidfd >= 0)
        close(pidfd);
    if (error != 0) {
        if (error == ENOMEM)
            return 8;
        if (error == EACCES || error == EPERM)
            return 5;
        // A missing xdg-open ends up here.
        return 31;
    }
    reapInBackground(pid);
    return 42;
}

} // namespace Platform
