#pragma once
// A component plug-in library at work: a thread of its own that takes the
// library's class object, creates the plug-in object (the plug-in's start:
// it finds its manager and registers) and holds it until stopped. It runs
// while the object is being made or held; stop releases the object on the
// plug-in's thread and joins that thread, giving up after a bound (a thread
// that does not return is logged and left to itself).
//
// The library stays loaded: objects it made may outlive the process object.
#include "core/IProcess.h"
#include "platform/ComGuid.h"
#include "platform/ComResult.h"

#include <memory>
#include <string>
#include <thread>

namespace KvrPlugin {

class PluginLibraryProcess : public Utilities::IProcess
{
public:
    // The function a plug-in library exports (C linkage) to hand out its
    // class object.
    typedef HRESULT (*ClassObjectEntry)(const IID& riid, void** classObject);
    static const char* const kEntryName;

    // stopTimeout in milliseconds bounds the wait for the plug-in's thread.
    PluginLibraryProcess(const std::string& name, ClassObjectEntry entry, int stopTimeout = 5000);
    ~PluginLibraryProcess() override;

    PluginLibraryProcess(const PluginLibraryProcess&) = delete;
    PluginLibraryProcess& operator=(const PluginLibraryProcess&) = delete;

    // Starts the plug-in's thread and returns once it runs; a second start
    // does nothing. Throws ProcessException when no thread can be made.
    void start(uint32_t sessionId, bool inheritHandles) override;
    void stop() override;
    void setDirectory(const std::wstring& directory) override;
    void setProgram(const std::wstring& program) override;
    bool isRunning() override;
    void closeHandles() override;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    const int m_stopTimeout;
};

} // namespace KvrPlugin
