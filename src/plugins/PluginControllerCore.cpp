/*
 * Starts plug-in programs one after another and keeps those that answer with the password made for
 * them. startPlugins goes through the folder's files, and startPlugin starts one program and
 * sleeps until its password arrives, the time-out passes, the program ends or a stop is requested.
 * The password arrives on another thread, which must call lock, validatePassword and
 * unlockAndNotifyAll in that order. m_monitor guards the pending password and its two flags.
 * Accepted programs stay in m_processes until stopPlugins or clearProcesses.
 */
#include "plugins/PluginControllerCore.h"

#include "core/IProcess.h"
#include "core/Log.h"
#include "core/PluginException.h"
#include "core/ProcessException.h"
#include "core/StopToken.h"
#include "plugins/IPluginProcessManager.h"
#include "plugins/Win32PluginProcessManager.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace KvrPlugin {

// A negative time-out counts as 0. The stop token is fetched once, here, so the one that is
// current during construction applies for the object's whole life; it may be null.
PluginControllerCore::PluginControllerCore(const std::string& pluginDirectory, int responseTimeout,
                                           ProcessManagerCreator processManagers)
    : m_pluginDirectory(pluginDirectory),
      m_responseTimeout(responseTimeout < 0 ? 0 : responseTimeout),
      m_processManagers(std::move(processManagers)), m_stop(Utilities::StopToken::current())
{
    if (m_stop) {
        // Taking the lock before waking means the wait either has not looked
        // at the token yet or already sleeps.
        m_stopWake = m_stop->addWake([this] {
            { std::lock_guard<std::mutex> lock(m_monitor); }
            m_registered.notify_all();
        });
    }
}

PluginControllerCore::~PluginControllerCore()
{
    // The wake captures this, so it has to be removed before the mutex and the condition variable
    // are destroyed.
    if (m_stop)
        m_stop->removeWake(m_stopWake);
}

bool PluginControllerCore::isStopRequested() const
{
    // Without a token no stop can ever be requested.
    return m_stop && m_stop->isRequested();
}

void PluginControllerCore::startPlugins()
{
    if (!m_processManagers)
        throw PluginException("no process manager");
    std::shared_ptr<IPluginProcessManager> processManager = m_processManagers(m_pluginDirectory);
    if (!processManager)
        throw PluginException("no process manager");
    processManager->initPluginSecurityResources();
    // The connection info is written before the first program starts, so it is in place when a
    // plug-in looks for it.
    publishConnectionInfo(processManager);
    const std::vector<std::string> files = processManager->getFilesInDirectory();
    QX_LOG_DEBUG("PluginControllerCore::startPlugins: plugin response timeout configured as " << m_responseTimeout
                                                                                             << " milliseconds");
    for (const std::string& file : files) {
        if (isStopRequested()) {
            QX_LOG_DEBUG("PluginControllerCore::startPlugins: the plugin start is stopped; the remaining plugins are "
                         "not started");
            break;
        }
        std::string password;
        // Each file gets a password of its own. If none can be made, only this file is skipped and
        // the loop goes on.
        try {
            processManager->updatePassword(password);
        } catch (const PluginException&) {
            continue;
        }
        startPlugin(file, *processManager, password);
        processManager->clearPassword();
    }
}

void PluginControllerCore::startPlugin(const std::string& relativePath, IPluginProcessManager& processManager,
                                       const std::string& password)
{
    // The lock is held while the program starts, so a plug-in that answers very quickly blocks in
    // lock() until the wait below releases the mutex.
    std::unique_lock<std::mutex> lock(m_monitor);
    // The password becomes pending in the same hold of the lock that starts
    // the program and begins the wait, so no registration falls in between.
    m_password = password;
    m_passwordValid = false;
    m_passwordRefused = false;
    std::shared_ptr<Utilities::IProcess> process;
    try {
        process = processManager.startPlugin(relativePath);
    } catch (...) {
        // A failed start must not leave a password pending that a later caller could register
        // with.
        m_password.clear();
        throw;
    }
    if (process) {
        // The program's end has no wake of its own: it is looked at every
        // kProcessCheckMs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_responseTimeout);
        bool ended = false;
        // A refused password does not end this wait, so the right one can still arrive before the
        // deadline. With a time-out of 0 the deadline has already passed: the loop looks once,
        // breaks, and a program still running is terminated.
        while (!m_passwordValid && !isStopRequested() && !ended) {
            const auto check = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessCheckMs);
            // Sleeps until the next process check or the deadline, whichever comes first, so the
            // last slice does not run past the time-out.
            if (m_registered.wait_until(lock, std::min(check, deadline),
                                        [this] { return m_passwordValid || isStopRequested(); }))
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            ended = !process->isRunning();
        }
        // The order of the cases matters. A valid password wins even if a stop was requested
        // meanwhile, so that program is kept and left for stopPlugins. A refusal is tested before
        // isRunning, so it is not reported as a slow answer.
        if (m_passwordValid) {
            m_processes.push_back(process);
        } else if (isStopRequested()) {
            QX_LOG_INFO("PluginControllerCore::startPlugin: the plugin start is stopped; terminating plugin \""
                        << relativePath << "\"");
            stopPlugin(*process);
        } else if (m_passwordRefused) {
            QX_LOG_WARN("PluginControllerCore::startPlugin: unable to valid password; terminating plugin process");
            stopPlugin(*process);
        } else if (process->isRunning()) {
            QX_LOG_ERROR("PluginControllerCore::startPlugin: plugin \"" << relativePath
                                                                        << "\" is taking too long to respond; "
                                                                           "terminating it\n ");
            try {
                process->stop();
            } catch (const Utilities::ProcessException& e) {
                QX_LOG_ERROR("PluginControllerCore::startPlugin(): plugin \"" << relativePath
                                                                              << "\" could not be stopped: "
                                                                              << e.what());
            } catch (...) {
                QX_LOG_ERROR("PluginControllerCore::startPlugin: unknown error while terminating plugin "
                             << relativePath << '\n');
            }
        } else {
            QX_LOG_ERROR("PluginControllerCore::startPlugin: plugin \"" << relativePath
                                                                        << "\" terminated unexpectedly\n");
        }
    }
    // Nothing registers with this password any more, also not a plug-in
    // that answers late.
    m_password.clear();
    // Clears the flags so that one program's outcome is not taken for the next one's.
    m_passwordValid = false;
    m_passwordRefused = false;
}

bool PluginControllerCore::stopPlugins()
{
    bool succeeded = true;
    for (const std::shared_ptr<Utilities::IProcess>& process : m_processes) {
        // Each program has its own try, so one that cannot be stopped does not keep the rest
        // running.
        try {
            if (process->isRunning())
                process->stop();
        } catch (const Utilities::ProcessException& e) {
            QX_LOG_ERROR("PluginControllerCore::stopPlugins: unable to terminate plugin: " << e.what());
            succeeded = false;
        } catch (...) {
            QX_LOG_ERROR("PluginControllerCore::stopPlugins: unknown error encountered; not all plugins could be "
                         "terminated");
            succeeded = false;
        }
    }
    if (succeeded)
        QX_LOG_DEBUG("PluginControllerCore::stopPlugins: terminated all plugins or no running plugin found");
    // The list is emptied even after a failure, so the result tells about this call only: a second
    // call finds no programs and returns true.
    m_processes.clear();
    return succeeded;
}

void PluginControllerCore::clearProcesses()
{
    // Drops the handles without asking the programs to stop; stopPlugins is the method that does
    // that.
    m_processes.clear();
}

bool PluginControllerCore::validatePassword(const std::string& password)
{
    // The caller must hold m_monitor through lock(). An empty m_password means that no program is
    // awaited, and returning here also keeps the modulo below from dividing by zero.
    if (m_password.empty())
        return false;
    // Compared in a time that does not tell how much of it matched.
    unsigned char difference = password.size() == m_password.size() ? 0 : 1;
    // Every differing bit is kept by the OR. For the pending "abcd", the input "abce" leaves 1
    // from the last character. The input "abcdabcd" matches at each step because the index wraps,
    // but is refused since difference began at 1 for the unequal length.
    for (std::size_t i = 0; i < password.size(); ++i)
        difference |= static_cast<unsigned char>(password[i] ^ m_password[i % m_password.size()]);
    if (difference != 0) {
        // The pending password is kept, so a further attempt can succeed while startPlugin still
        // waits.
        m_passwordRefused = true;
        return false;
    }
    // A password works once: after this, a second registration with it fails at the empty check.
    m_password.clear();
    m_passwordValid = true;
    return true;
}

void PluginControllerCore::lock()
{
    // Locked by hand because the unlock is in another method. The same thread must call
    // unlockAndNotifyAll, or startPlugin can never wake from its wait.
    m_monitor.lock();
}

void PluginControllerCore::unlockAndNotifyAll()
{
    // The waiting thread is notified while the mutex is held, so it goes on only after the unlock
    // and then sees the flags as validatePassword left them.
    m_registered.notify_all();
    m_monitor.unlock();
}

void PluginControllerCore::stopPlugin(Utilities::IProcess& process)
{
    // Failures are logged and not passed on, so a program that cannot be stopped does not end the
    // start of the remaining files.
    try {
        process.stop();
    } catch (const Utilities::ProcessException& e) {
        QX_LOG_ERROR("stopPlugin: unable to terminate plugin: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("stopPlugin: unknown error encountered; plugin could not be terminated");
    }
}

} // namespace KvrPlugin

namespace KvrPlugin {

PluginControllerCore::ProcessManagerCreator PluginControllerCore::systemProcessManagers()
{
    // startPlugins calls this creator on each run, so each run gets a new process manager for the
    // folder.
    return [](const std::string& pluginDirectory) -> std::shared_ptr<IPluginProcessManager> {
        return std::make_shared<Win32PluginProcessManager>(pluginDirectory);
    };
}

} // namespace KvrPlugin
