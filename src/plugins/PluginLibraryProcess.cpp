/*
 * Runs one plug-in library's object on a dedicated thread and presents it as a process. start()
 * launches run() and waits for its first signal; run() creates the object, sleeps until a stop is
 * requested, then releases it; stop() sets the request and waits a bounded time for the end. The
 * two sides talk only through a shared State, whose flags are guarded by its mutex and announced
 * through its condition variable.
 */
#include "plugins/PluginLibraryProcess.h"

#include "core/Log.h"
#include "core/ProcessException.h"
#include "platform/ComClassFactory.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"

#include <chrono>
#include <condition_variable>
#include <ios>
#include <mutex>
#include <system_error>

namespace KvrPlugin {

const char* const PluginLibraryProcess::kEntryName = "QxGetPluginClassObject";

// Shared with the plug-in's thread, which may outlive the process object.
struct PluginLibraryProcess::State
{
    State(const std::string& name, ClassObjectEntry entry) : name(name), entry(entry) {}

    const std::string name;
    const ClassObjectEntry entry;
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once set, unlike running, so start() still wakes when the plug-in has already
    // failed and ended by the time it looks.
    bool started = false;
    bool running = false;
    bool stopRequested = false;
    bool finished = false;
};

PluginLibraryProcess::PluginLibraryProcess(const std::string& name, ClassObjectEntry entry, int stopTimeout)
    : m_state(std::make_shared<State>(name, entry)), m_stopTimeout(stopTimeout < 0 ? 0 : stopTimeout)
{
}

PluginLibraryProcess::~PluginLibraryProcess()
{
    stop();
}

void PluginLibraryProcess::start(uint32_t, bool)
{
    // The thread stays joinable after run() has ended by itself, so a new start is possible only
    // after stop() has joined or detached it.
    if (m_thread.joinable())
        return;
    std::shared_ptr<State> state = m_state;
    try {
        // The lambda holds its own reference to the state, not to this object, so a detached
        // thread can go on using the mutex and flags after the destructor.
        m_thread = std::thread([state] { run(state); });
    } catch (const std::system_error& e) {
        throw Utilities::ProcessException(std::string("unable to start the plugin's thread: ") + e.what());
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&state] { return state->started; });
}

void PluginLibraryProcess::run(const std::shared_ptr<State>& state)
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->started = true;
        state->running = true;
    }
    state->changed.notify_all();

    const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Platform::ComPtr<IUnknown> plugin;
    try {
        Platform::ComPtr<IClassFactory> classObject;
        HRESULT result = state->entry ? state->entry(IID_IClassFactory, classObject.putVoid()) : E_POINTER;
        // A success code without an object would lead to a null call below, so it is turned into a
        // failure.
        if (SUCCEEDED(result) && !classObject)
            result = E_POINTER;
        if (FAILED(result)) {
            QX_LOG_ERROR("PluginLibraryProcess::run: plugin \"" << state->name << "\" gave no class object: 0x"
                                                                << std::hex << static_cast<uint32_t>(result));
        } else {
            result = classObject->CreateInstance(nullptr, IID_IUnknown, plugin.putVoid());
            if (FAILED(result) || !plugin) {
                plugin.reset();
                QX_LOG_ERROR("PluginLibraryProcess::run: plugin \"" << state->name
                                                                    << "\" could not create its plugin object: 0x"
                                                                    << std::hex << static_cast<uint32_t>(result));
            }
        }
    } catch (...) {
        // An exception must not leave the thread function, as that would end the whole program;
        // with the pointer empty, the wait below is skipped and the thread winds down.
        plugin.reset();
        QX_LOG_ERROR("PluginLibraryProcess::run: plugin \"" << state->name << "\" failed while starting");
    }

    if (plugin) {
        std::unique_lock<std::mutex> lock(state->mutex);
        // The predicate is tested before sleeping, so a stop requested while the object was still
        // being created is not lost.
        state->changed.wait(lock, [&state] { return state->stopRequested; });
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->running = false;
    }
    // The plug-in object goes on its own thread, with no lock held.
    try {
        // Must come before CoUninitialize, and without the mutex, since releasing runs plug-in
        // code that may take long or call isRunning().
        plugin.reset();
    } catch (...) {
        QX_LOG_ERROR("PluginLibraryProcess::run: plugin \"" << state->name << "\" failed while stopping");
    }
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced by an uninitialize.
    if (SUCCEEDED(initialized))
        CoUninitialize();
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
    }
    state->changed.notify_all();
}

void PluginLibraryProcess::stop()
{
    if (!m_thread.joinable())
        return;
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->stopRequested = true;
        m_state->changed.notify_all();
        // Waiting gives up the mutex, which lets run() see the request and set finished; a
        // time-out of 0 only tests the flag.
        finished = m_state->changed.wait_for(lock, std::chrono::milliseconds(m_stopTimeout),
                                             [this] { return m_state->finished; });
    }
    if (finished) {
        m_thread.join();
        return;
    }
    QX_LOG_ERROR("PluginLibraryProcess::stop: plugin \"" << m_state->name
                                                         << "\" did not return in time; its thread is left running");
    // A joinable std::thread must not be destroyed, as that calls std::terminate, so the thread is
    // let go here.
    m_thread.detach();
}

void PluginLibraryProcess::setDirectory(const std::wstring&) {}

void PluginLibraryProcess::setProgram(const std::wstring&) {}

bool PluginLibraryProcess::isRunning()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->running;
}

void PluginLibraryProcess::closeHandles() {}

} // namespace KvrPlugin
