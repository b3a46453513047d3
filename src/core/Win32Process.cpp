/*
 * Starts one external program through the Platform layer and follows it until it ends; static
 * helpers find or kill processes by name or id. A start opens and duplicates a token, checks its
 * session, builds the environment from it and then spawns. Failing steps throw through
 * throwIfFailed, and the exception takes the last Windows error code as it is built, so that code
 * has to be set beforehand. m_handleOpen and m_exited hold the state on which polling, stopping,
 * resuming and closing depend.
 */
#include "core/Win32Process.h"

#include "core/Log.h"
#include "core/Utf8.h"
#include "core/Win32ProcessException.h"
#include "core/Win32ProcessHandleHolder.h"
#include "core/WinException.h"
#include "core/WinSystemSoftwareInfo.h"
#include "platform/WinError.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace Utilities {
namespace {

bool isWindowsXPWithMultipleTSSessions()
{
    WinSystemSoftwareInfo info;
    return info.isWindowsXPWithMultipleTSSessions();
}

void pauseOneSecond()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

Win32Process::Win32Process() = default;

Win32Process::~Win32Process()
{
    // An exception that left the destructor would terminate the whole process, so a failure here
    // is logged and dropped.
    try {
        closeHandles();
    } catch (...) {
        QX_LOG_ERROR("Win32Process::~Win32Process - closing the handles failed");
    }
}

void Win32Process::setDirectory(const std::wstring& directory)
{
    m_directory = directory;
}

void Win32Process::setProgram(const std::wstring& program)
{
    m_program = program;
}

void Win32Process::setArguments(const std::wstring& arguments)
{
    m_arguments = arguments;
}

void Win32Process::start(uint32_t sessionId, bool inheritHandles)
{
    startWithAdditionalOptions(sessionId, 0, inheritHandles);
}

void Win32Process::startWithAdditionalOptions(uint32_t sessionId, uint32_t creationFlags, bool inheritHandles)
{
    // A start while the earlier program still runs is ignored without an error; the caller keeps
    // the old process.
    if (isRunning())
        return;
    try {
        Win32ProcessHandleHolder token(openProcessToken());
        Win32ProcessHandleHolder primary(duplicateToken(token.get()));
        // The session is checked before the environment is built and the program spawned, so a
        // refused session leaves nothing behind to undo.
        changeSessionIdOfToken(primary.get(), sessionId);
        const std::unique_ptr<EnvironmentBlock> environment = createEnvironmentBlock(primary.get());
        createProcessWithAdditionalOptions(primary.get(), *environment, creationFlags, inheritHandles);
    } catch (const Win32ProcessException& e) {
        QX_LOG_WARN("Win32Process::startWithAdditionalOptions - failed with error " << e.getErrorCode());
        throw;
    } catch (...) {
        QX_LOG_ERROR("Win32Process::startWithAdditionalOptions - unknown exception!");
        throw;
    }
}

void Win32Process::updateExitState()
{
    // The poll that sees the end also reaps the child, and a reaped child cannot be asked again.
    // The exit code is therefore kept and later calls stop here.
    if (m_exited)
        return;
    bool exited = false;
    uint32_t code = kStillActive;
    const int error = Platform::pollChildExit(m_processInformation.processId, exited, code);
    throwIfFailed(error == 0, "Win32Process::getExitCode - GetExitCodeProcess failed!");
    if (exited) {
        m_exited = true;
        m_exitCode = code;
    }
}

bool Win32Process::getExitCode(uint32_t& exitCode)
{
    if (!m_handleOpen)
        return false;
    // In the multi-session case a program that still runs is polled four times with a one-second
    // pause after each, so the call takes about four seconds. It ends early once another code
    // appears. isRunning, and through it stop and start, share this delay.
    const int calls = isWindowsXPWithMultipleTSSessions() ? 4 : 1;
    for (int call = 0; call < calls; ++call) {
        updateExitState();
        exitCode = m_exited ? m_exitCode : kStillActive;
        if (exitCode != kStillActive || calls == 1)
            break;
        pauseOneSecond();
    }
    return true;
}

bool Win32Process::isRunning()
{
    if (!m_handleOpen)
        return false;
    try {
        uint32_t exitCode = 0;
        // Without an open process the answer is false before any poll. A poll that fails with
        // Win32ProcessException also counts as not running, so the caller gets false and no
        // exception.
        return getExitCode(exitCode) && exitCode == kStillActive;
    } catch (const Win32ProcessException& e) {
        QX_LOG_ERROR("Win32Process::isRunning - " << e);
        return false;
    }
}

void Win32Process::stop()
{
    if (!isRunning())
        return;
    const int error =
        Platform::terminateProcess(m_processInformation.processId, m_processInformation.processHandle);
    // The throw comes before closeHandles, so after a failed termination the object still holds
    // the process and stop can be called again.
    throwIfFailed(error == 0, "Win32Process::stop - TerminateProcess failed!");
    closeHandles();
}

void Win32Process::closeHandles()
{
    if (!m_handleOpen)
        return;
    // If this poll finds the child ended, it has been reaped. If the child still runs, it is
    // handed to the background reaper, as it would otherwise stay a zombie after its end once this
    // object has let go of it.
    if (!m_exited) {
        bool exited = false;
        uint32_t code = 0;
        if (Platform::pollChildExit(m_processInformation.processId, exited, code) == 0 && !exited)
            Platform::reapInBackground(m_processInformation.processId);
    }
    if (m_processInformation.processHandle >= 0)
        close(m_processInformation.processHandle);
    // Clearing the handle and the flag makes a second call return at once, so the descriptor is
    // not closed twice. The process id and exit code keep their last values until the next
    // successful start.
    m_processInformation.processHandle = -1;
    m_processInformation.threadHandle = -1;
    m_handleOpen = false;
}

int Win32Process::getProcessHandle()
{
    return m_processInformation.processHandle;
}

pid_t Win32Process::getProcessId()
{
    return m_processInformation.processId;
}

uint32_t Win32Process::resumeThread()
{
    // The flags are tested before kill, because the id of a reaped process may already belong to
    // another program. In that case errno says nothing about this call, so EBADF is reported
    // instead.
    if (!m_handleOpen || m_exited || kill(m_processInformation.processId, SIGCONT) != 0) {
        Platform::setLastErrorFromErrno(m_handleOpen && !m_exited ? errno : EBADF);
        return 0xFFFFFFFFu;
    }
    return 0;
}

Platform::AccessToken* Win32Process::openProcessToken()
{
    // The caller owns the returned object; the same holds for duplicateToken.
    return new Platform::AccessToken(Platform::currentProcessToken());
}

Platform::AccessToken* Win32Process::duplicateToken(Platform::AccessToken* token)
{
    throwIfFailed(token != nullptr, "Win32Process::duplicateToken - DuplicateTokenEx failed!");
    return new Platform::AccessToken(*token);
}

void Win32Process::changeSessionIdOfToken(Platform::AccessToken* token, uint32_t sessionId)
{
    // The error code is set before throwIfFailed, since the exception reads it in its constructor.
    if (!token)
        Platform::setLastError(Platform::kErrorInvalidHandle);
    throwIfFailed(token != nullptr, "Win32Process::changeSessionIdOfToken - GetTokenInformation failed!");
    if (token->sessionId == sessionId)
        return;
    // Moving a program into another session needs rights the receiver does not have.
    Platform::setLastError(Platform::kErrorPrivilegeNotHeld);
    throwIfFailed(false, "Win32Process::changeSessionIdOfToken - SetTokenInformation failed!");
}

std::unique_ptr<Win32Process::EnvironmentBlock>
Win32Process::createEnvironmentBlock(Platform::AccessToken* token)
{
    auto environment = std::make_unique<EnvironmentBlock>();
    if (!token)
        Platform::setLastError(Platform::kErrorInvalidHandle);
    // The null test comes first, so a missing token is never dereferenced and fails with the
    // invalid-handle code set above.
    const bool succeeded = token && Platform::userEnvironment(*token, *environment) == 0;
    throwIfFailed(succeeded, "Win32Process::createEnvironmentBlock - CreateEnvironmentBlock failed!");
    return environment;
}

void Win32Process::createProcess(Platform::AccessToken* token, const EnvironmentBlock& environment,
                                 bool inheritHandles)
{
    createProcessWithAdditionalOptions(token, environment, 0, inheritHandles);
}

void Win32Process::createProcessWithAdditionalOptions(Platform::AccessToken* token,
                                                      const EnvironmentBlock& environment,
                                                      uint32_t creationFlags, bool inheritHandles)
{
    // Windows creation flags (no window, Unicode environment, normal priority and
    // the caller's) have no counterpart here; the program runs as the receiver's
    // own user, which is what the token stands for.
    (void)creationFlags;
    (void)token;

    const std::string directory = wideToUtf8(m_directory);
    const std::string program = wideToUtf8(m_program);
    Platform::SpawnRequest request;
    // Directory "/opt/app" and program "viewer" give the path "/opt/app/viewer", while argument 0
    // stays "viewer". With no directory the program name is used as it stands.
    request.path = directory.empty() ? program : directory + "/" + program;
    request.arguments.push_back(program);
    for (const auto& argument : Platform::splitCommandLine(wideToUtf8(m_arguments)))
        request.arguments.push_back(argument);
    request.environment = environment;
    request.workingDirectory = directory;
    request.inheritHandles = inheritHandles;

    // In the multi-session case a spawn gets up to five attempts with at most four pauses between
    // them; otherwise there is one.
    const bool retries = isWindowsXPWithMultipleTSSessions();
    const int attempts = retries ? 5 : 1;
    pid_t pid = 0;
    int pidfd = -1;
    int error = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        error = Platform::spawnProcess(request, pid, pidfd);
        const uint32_t code = Platform::getLastError();
        // Only these two error codes are worth another attempt; success or a different error ends
        // the loop at once.
        if (error == 0 || (code != Platform::kErrorPipeNotConnected && code != Platform::kErrorFileNotFound))
            break;
        if (attempt + 1 < attempts)
            pauseOneSecond();
    }
    if (error != 0 && retries && Platform::getLastError() == Platform::kErrorPipeNotConnected) {
        QX_LOG_FATAL("Win32Process::createProcessWithAdditionalOptions - received ERROR_PIPE_NOT_CONNECTED!");
        QX_LOG_FATAL("  A user logged out from a terminal server session on Windows XP");
        QX_LOG_FATAL("  The Terminal Server will not allow the the QXS Sender to restart");
        QX_LOG_FATAL("  The QXS Service will now shutdown");
    }
    if (error == 0) {
        // The old process is released only after the new one has been spawned, so a failed start
        // leaves the held state as it was. This must come before the assignments below, because
        // closeHandles works on the old id and handle.
        closeHandles();
        m_processInformation.processHandle = pidfd;
        m_processInformation.threadHandle = -1;
        m_processInformation.processId = pid;
        m_processInformation.threadId = pid;
        m_handleOpen = true;
        // Without this reset, the exit state of the previous program would be reported for the new
        // one.
        m_exited = false;
        m_exitCode = kStillActive;
    }
    throwIfFailed(error == 0,
                  "Win32Process::createProcessWithAdditionalOptions - CreateProcessAsUser failed!");
}

void Win32Process::throwIfFailed(bool succeeded, const std::string& message)
{
    if (succeeded)
        return;
    QX_LOG_ERROR("Win32Process::throwIfFailed - " << message);
    throw Win32ProcessException(message);
}

void Win32Process::startWithShellExecute(const std::string& directory, const std::string& file)
{
    const int result = Platform::shellOpen(directory + file);
    // The result is only logged, so the caller does not learn whether the file was opened.
    if (result < 32)
        QX_LOG_DEBUG("Win32Process::startWithShellExecute - ShellExecute Failed. Error code: " << result);
}

bool Win32Process::takeSnapshotOfProcesses(Platform::ProcessTable& snapshot, Platform::ProcessEntry& entry)
{
    if (!snapshot.take()) {
        QX_LOG_DEBUG("Win32Process::takeSnapshotOfProcesses - Process32First failed: "
                     << WinException::getErrorMessage(Platform::getLastError()));
        return false;
    }
    // This relies on take() leaving at least one entry when it succeeds, as front() on an empty
    // list is undefined.
    entry = snapshot.entries().front();
    return true;
}

pid_t Win32Process::getProcessId(const std::string& name)
{
    Platform::ProcessTable snapshot;
    Platform::ProcessEntry entry;
    if (takeSnapshotOfProcesses(snapshot, entry)) {
        for (const auto& process : snapshot.entries()) {
            if (process.exeFile == name) {
                QX_LOG_DEBUG("Win32Process::getProcessId - found running process " << name << " with PID "
                                                                                   << process.processId);
                return process.processId;
            }
        }
    }
    QX_LOG_DEBUG("Win32Process::getProcessId - No running process found with the name " << name);
    return 0;
}

bool Win32Process::killProcessById(pid_t processId)
{
    // 0 and negative ids stand for process groups: never signal those.
    const int pidfd = Platform::openProcess(processId);
    if (pidfd < 0) {
        QX_LOG_DEBUG("Win32Process::killProcessById - OpenProcess failed: "
                     << WinException::getErrorMessage(Platform::getLastError()));
        return false;
    }
    const bool killed = Platform::terminateProcess(processId, pidfd) == 0;
    if (killed)
        QX_LOG_DEBUG("Win32Process::killProcessById - successfully killed process");
    else
        QX_LOG_DEBUG("Win32Process::killProcessById - TerminateProcess failed: "
                     << WinException::getErrorMessage(Platform::getLastError()));
    // The descriptor belongs to this call and is closed whether or not the kill worked; the error
    // text has been fetched by then.
    close(pidfd);
    return killed;
}

bool Win32Process::killProcessByName(const std::string& name)
{
    Platform::ProcessTable snapshot;
    Platform::ProcessEntry entry;
    if (!takeSnapshotOfProcesses(snapshot, entry))
        return false;
    // The two flags differ when a process of that name exists but cannot be ended: matched then
    // suppresses the "not found" line, while the result is still false. One failure does not stop
    // the loop from trying the remaining matches.
    bool matched = false;
    bool killed = false;
    for (const auto& process : snapshot.entries()) {
        if (process.exeFile != name)
            continue;
        matched = true;
        QX_LOG_DEBUG("Win32Process::killProcessByName - found running process " << name << " with PID "
                                                                                << process.processId);
        if (killProcessById(process.processId))
            killed = true;
    }
    if (!matched)
        QX_LOG_DEBUG("Win32Process::killProcessByName - No running process found with the name " << name);
    return killed;
}

bool Win32Process::killProcess(const std::string& name)
{
    // When no process has the name, getProcessId returns 0, which killProcessById refuses, so the
    // result is false.
    return killProcessById(getProcessId(name));
}

} // namespace Utilities
