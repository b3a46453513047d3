/*
 * Finds and starts the on-screen keyboard and later signals that one process to end. launch()
 * resolves the program's path, splits it into folder and name for Win32Process and keeps the
 * object once started; close() signals it, then lets go of it. Launching, closing and the two
 * queries share one mutex, so concurrent callers of one launcher cannot start two keyboards.
 */
#include "input/keybd/Win32KeyboardProcess.h"

#include "core/Log.h"
#include "core/Utf8.h"
#include "platform/ProcessSpawner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace Utilities {

const char* const Win32KeyboardProcess::kDefaultProgram = "matchbox-keyboard";

Win32KeyboardProcess::Win32KeyboardProcess(std::string program) : m_program(std::move(program)) {}

Win32KeyboardProcess::~Win32KeyboardProcess() = default;

Win32KeyboardProcess& Win32KeyboardProcess::shared()
{
    static Win32KeyboardProcess launcher;
    return launcher;
}

std::string Win32KeyboardProcess::resolveProgram() const
{
    if (m_program.find('/') != std::string::npos)
        return m_program;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // A shell would read an empty entry as the current directory; here it is skipped.
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + m_program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

void Win32KeyboardProcess::launch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_process && m_process->isRunning())
        return;
    const std::string path = resolveProgram();
    if (path.empty()) {
        QX_LOG_DEBUG("Win32KeyboardProcess::launch - " << m_program << " was not found");
        return;
    }
    const std::string::size_type slash = path.rfind('/');
    auto process = std::make_unique<Win32Process>();
    // resolveProgram() returns a path with a slash in it or nothing. "/usr/bin/kbd" splits into
    // "/usr/bin" and "kbd", while "/kbd" keeps "/" as its folder instead of an empty one.
    process->setDirectory(utf8ToWide(path.substr(0, slash == 0 ? 1 : slash)));
    process->setProgram(utf8ToWide(path.substr(slash + 1)));
    try {
        process->start(Platform::currentSessionId(), false);
    } catch (const std::exception&) {
        // The process layer has logged the failure.
        return;
    }
    // Kept only after a successful start, so a failed launch can be tried again.
    m_process = std::move(process);
}

void Win32KeyboardProcess::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_process)
        return;
    if (m_process->isRunning()) {
        // A process descriptor keeps naming the same process even if its number is reused; the
        // plain pid serves only when there is no descriptor.
        const int pidfd = m_process->getProcessHandle();
        const int sent = pidfd >= 0
                             ? static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0))
                             : kill(m_process->getProcessId(), SIGTERM);
        if (sent != 0)
            QX_LOG_DEBUG("Win32KeyboardProcess::close - the keyboard could not be told to end: errno "
                         << errno);
    }
    // Reaped in the background once it has ended.
    m_process->closeHandles();
    m_process.reset();
}

bool Win32KeyboardProcess::isRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_process && m_process->isRunning();
}

pid_t Win32KeyboardProcess::processId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_process ? m_process->getProcessId() : 0;
}

} // namespace Utilities
