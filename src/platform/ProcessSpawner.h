#pragma once
// Starting and controlling programs without a shell: posix_spawn with an
// argument vector, exit codes from waitpid, termination through a pidfd.
// Functions that fail return an errno value (0 on success) and leave the
// Windows code of the failure as the thread's last error.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

// The identity a program is started with: the stand-in of a Windows access
// token. Programs start only as the receiver's own user and in its own session.
struct AccessToken
{
    uid_t uid = 0;
    gid_t gid = 0;
    uint32_t sessionId = 0;
};

// The session of the receiver (getsid); the only one programs can start in.
uint32_t currentSessionId();
// The token of the running process.
AccessToken currentProcessToken();

// A fresh environment for the token's user: HOME, USER, LOGNAME, SHELL and PATH
// from the user's passwd entry, plus the display variables of the receiver's
// own environment (DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR).
int userEnvironment(const AccessToken& token, std::vector<std::string>& environment);

// Splits the arguments part of a Windows command line into single arguments
// by the Windows rules (blanks separate outside double quotes; backslashes
// escape a double quote). Nothing else is interpreted.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

struct SpawnRequest
{
    std::string path;                     // the program; searched in PATH only with searchPath
    std::vector<std::string> arguments;   // argv, argv[0] included
    std::vector<std::string> environment; // "NAME=value" entries
    bool useOwnEnvironment = false;       // the receiver's environment instead of the above
    std::string workingDirectory;         // empty: the receiver's own
    bool inheritHandles = false;          // false: output to /dev/null, descriptors from 3 on closed
    bool searchPath = false;
};

// Starts the program with standard input from /dev/null. On success pid and
// pidfd (a descriptor of the process, -1 when the kernel offers none) are set.
int spawnProcess(const SpawnRequest& request, pid_t& pid, int& pidfd);

// Asks whether a child of this process has ended, without waiting. When it has,
// it is reaped: exited is set and exitCode is its exit status (128 + the signal
// number for a child ended by a signal).
int pollChildExit(pid_t pid, bool& exited, uint32_t& exitCode);

// Ends a process at once (SIGKILL). Uses the pidfd when there is one.
int terminateProcess(pid_t pid, int pidfd);

// A descriptor of a running process (pidfd); -1 for ids of 0 and below, which
// stand for process groups, and for processes that do not exist.
int openProcess(pid_t pid);

// Reaps a child that may still run on a detached thread, so that it leaves no
// zombie once it ends.
void reapInBackground(pid_t pid);

// Opens a file the way the desktop does: an executable regular file is started
// directly, anything else is handed to xdg-open as one argument. Returns a
// ShellExecute-style code: above 32 on success, else 2 (not found), 3 (path
// not found), 5 (access denied), 8 (out of memory) or 31 (no association).
int shellOpen(const std::string& path);

} // namespace Platform
