#pragma once
// What a plug-in program's main does, for the sample component plug-in: it
// reads its mode from the file "mode" in the library's folder, finds the
// receiver's plug-in manager in the running-object table, registers with the
// descriptor's password and, by mode, reaches the receiver's sessions,
// channels and windows. Every line it writes goes to "events.log" in that
// folder, in the words of the sample plug-in program (tests/plugins/sample).
//
// Modes: ok (registers), wrong (registers with a wrong password), silent
// (never registers), fails (its creation fails), same-id (registers under the
// id "sample", whatever its folder), echo (takes the session, opens a channel,
// sends the messages of the file "script" and answers two-way messages with
// their bytes reversed), reentrant (as echo, and lets go of every receiver
// object it holds inside the first one-way message's listener call), deaf (as
// echo, but every listener call blocks until shutdown is requested).
//
// Calls into the receiver that listeners ask for run on a worker thread of the
// run's own, never on the thread that calls the listener. The worker lets go of
// every receiver object when shutdown is requested; stop() waits for it. The
// plug-in object and the listeners share the run (made with make_shared).
#include "ComSampleValues.h"
#include "SampleEventLog.h"
#include "SampleState.h"

#include "platform/ComPtr.h"

#include <memory>
#include <mutex>
#include <thread>

namespace ComSamplePlugin {

class ComSampleRun : public std::enable_shared_from_this<ComSampleRun>
{
public:
    // folder: the library's folder; mode and script are read from there.
    explicit ComSampleRun(const std::string& folder);
    ~ComSampleRun();

    ComSampleRun(const ComSampleRun&) = delete;
    ComSampleRun& operator=(const ComSampleRun&) = delete;

    const std::string& mode() const { return m_mode; }
    SamplePlugin::SampleEventLog& log() { return m_log; }
    SamplePlugin::SampleState& state() { return m_state; }

    // The plug-in's start, on the thread that creates it: registers plugin
    // (by mode) and starts the worker. E_FAIL in mode fails.
    HRESULT start(ICoPlugin* plugin);
    // Asks the worker to end, which lets go of the receiver's objects.
    void requestShutdown();
    // requestShutdown, then waits for the worker.
    void stop();

    // Work for the worker thread, asked for by listeners.
    void takeSession(const std::string& id);
    void openChannel();
    void takeSenderChannel(const std::string& id);
    void logWindowState();
    // Lets go of every receiver object held, on the calling thread.
    void releaseAll();

private:
    bool connect();
    bool registerPlugin(ICoPlugin* plugin, const std::string& password, const std::string& id);
    void logSupportedInterfaces();
    void startSessions();
    void listenTo(const Platform::ComPtr<ICoVirtualChannel>& channel);
    void sendScript(const Platform::ComPtr<ICoVirtualChannel>& channel);
    void fail(const std::string& operation, HRESULT hr);
    void work();

    const std::string m_folder;
    const std::string m_folderName;
    const std::string m_mode;
    SamplePlugin::SampleEventLog m_log;
    SamplePlugin::SampleState m_state;
    std::string m_password;
    std::string m_sessionKey;
    std::thread m_worker;

    // The receiver's objects the plug-in holds; the worker uses copies.
    std::mutex m_mutex;
    Platform::ComPtr<ICoPluginManager> m_manager;
    Platform::ComPtr<ICoReceiverSessionManager> m_sessionManager;
    Platform::ComPtr<ICoReceiverSession> m_session;
    Platform::ComPtr<ICoDisplayWindow> m_window;
    std::vector<Platform::ComPtr<ICoVirtualChannel>> m_channels;
    bool m_channelOpened = false;
};

} // namespace ComSamplePlugin
