/*
 * Lists the plug-in libraries under one directory and starts them inside this process. A start has
 * three steps: load the library, look up its entry function, then run a PluginLibraryProcess built
 * on that function. A failed load, lookup or start ends in logNotStarted() and an empty pointer
 * for the caller.
 */
#include "plugins/ComPluginProcessManager.h"

#include "core/Log.h"
#include "plugins/PluginFolder.h"
#include "plugins/PluginLibraryProcess.h"

#include <dlfcn.h>

namespace KvrPlugin {
namespace {

// The reason may be null, since dlerror() returns null when no error is pending.
void logNotStarted(const std::string& relativePath, const char* reason)
{
    QX_LOG_ERROR("ComPluginProcessManager::startPlugin(): plugin \"" << relativePath << "\" could not be started: "
                                                                     << (reason ? reason : "unknown error"));
}

} // namespace

ComPluginProcessManager::ComPluginProcessManager(const std::string& pluginDirectory)
    : Win32PluginProcessManager(pluginDirectory), m_libraryDirectory(pluginDirectory)
{
}

ComPluginProcessManager::~ComPluginProcessManager() = default;

std::vector<std::string> ComPluginProcessManager::getFilesInDirectory()
{
    return PluginFolder::listLibraries(m_libraryDirectory);
}

std::shared_ptr<Utilities::IProcess> ComPluginProcessManager::startPlugin(const std::string& relativePath)
{
    const std::string path = m_libraryDirectory + "/" + relativePath;
    // Loaded for good: objects the library makes may be held after its
    // plug-in stopped.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        logNotStarted(relativePath, dlerror());
        return nullptr;
    }
    // Clears any older error text, so that the one read below belongs to the dlsym() lookup.
    dlerror();
    void* entry = dlsym(library, PluginLibraryProcess::kEntryName);
    if (!entry) {
        logNotStarted(relativePath, dlerror());
        return nullptr;
    }
    auto process = std::make_shared<PluginLibraryProcess>(
        relativePath, reinterpret_cast<PluginLibraryProcess::ClassObjectEntry>(entry));
    try {
        process->start(0, false);
    } catch (const std::exception& e) {
        // The library stays loaded here too; only the process object is dropped.
        logNotStarted(relativePath, e.what());
        return nullptr;
    }
    QX_LOG_DEBUG("ComPluginProcessManager::startPlugin(): plugin \"" << relativePath << "\" started");
    return process;
}

} // namespace KvrPlugin
