#pragma once
// What both plug-in worlds share: one start run over a folder of plug-in
// programs (a fresh password per program, then a wait for its registration),
// the password check that registrations go through, and the stop of the kept
// processes.
//
// Registration threads call lock(), validatePassword() and
// unlockAndNotifyAll(); everything else runs on the plug-in controller thread.
//
// The wait for one program ends at its registration, at the time-out, when
// the program has ended, or when a stop is asked of the start: the stop token
// current on the thread that makes the core (Utilities::StopToken). Once a
// stop is asked the run starts no further program.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Utilities {
class IProcess;
class StopToken;
}

namespace KvrPlugin {

class IPluginProcessManager;

class PluginControllerCore
{
public:
    // Makes the process manager of one start run for a plug-in folder.
    typedef std::function<std::shared_ptr<IPluginProcessManager>(const std::string& pluginDirectory)>
        ProcessManagerCreator;

    // The system's process manager (programs started as child processes,
    // the descriptor in shared memory).
    static ProcessManagerCreator systemProcessManagers();

    // A negative time-out counts as 0: every plug-in is given up at once.
    PluginControllerCore(const std::string& pluginDirectory, int responseTimeout,
                         ProcessManagerCreator processManagers);
    virtual ~PluginControllerCore();

    PluginControllerCore(const PluginControllerCore&) = delete;
    PluginControllerCore& operator=(const PluginControllerCore&) = delete;

    // Writes this world's connection information into the descriptor.
    virtual void publishConnectionInfo(const std::shared_ptr<IPluginProcessManager>& processManager) = 0;
    // Starts the plug-ins; never throws.
    virtual void loadPlugins() = 0;
    // Stops the plug-ins; never throws.
    virtual void unloadPlugins() = 0;

    // One start run; set-up failures leave as exceptions.
    void startPlugins();
    // Starts one program with its pending password and waits for its
    // registration until the deadline (see above for the other ends).
    void startPlugin(const std::string& relativePath, IPluginProcessManager& processManager,
                     const std::string& password);
    // Terminates every kept process that still runs and forgets them all;
    // true when no termination failed.
    bool stopPlugins();
    // Forgets the kept processes without touching them.
    void clearProcesses();
    // The processes of the plug-ins that registered, in start order.
    const std::vector<std::shared_ptr<Utilities::IProcess>>& getProcesses() const { return m_processes; }

    // Registration side, between lock() and unlockAndNotifyAll(): true only
    // for the exact pending password, which is then used up. Refused when no
    // password is pending; a wrong one leaves the pending password and the
    // wait as they are.
    bool validatePassword(const std::string& password);
    void lock();
    void unlockAndNotifyAll();

    // Terminates one process; never throws.
    static void stopPlugin(Utilities::IProcess& process);

    const std::string& getPluginDirectory() const { return m_pluginDirectory; }
    int getResponseTimeout() const { return m_responseTimeout; }

    // How often an awaited program is looked at to see whether it has ended.
    static constexpr int kProcessCheckMs = 50;

private:
    bool isStopRequested() const;

    // Guards m_password, m_passwordValid and m_passwordRefused.
    std::mutex m_monitor;
    std::condition_variable m_registered;
    std::vector<std::shared_ptr<Utilities::IProcess>> m_processes;
    std::string m_password;
    const std::string m_pluginDirectory;
    const int m_responseTimeout;
    bool m_passwordValid = false;
    bool m_passwordRefused = false;
    ProcessManagerCreator m_processManagers;
    // Null when the making thread had none: the start is never stopped.
    const std::shared_ptr<Utilities::StopToken> m_stop;
    int m_stopWake = -1;
};

} // namespace KvrPlugin
