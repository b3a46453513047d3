#pragma once
// The start run of the component plug-in world: the same connection
// descriptor as the Ice world's, but its plug-ins are libraries
// ("<subfolder>/<name>.so") loaded into the receiver and run on a thread
// each (PluginLibraryProcess). A library that does not load, or lacks the
// entry function, is not started; its loader's text is logged. Libraries
// stay loaded until the program ends.
#include "plugins/Win32PluginProcessManager.h"

namespace KvrPlugin {

class ComPluginProcessManager : public Win32PluginProcessManager
{
public:
    explicit ComPluginProcessManager(const std::string& pluginDirectory);
    ~ComPluginProcessManager() override;

    std::vector<std::string> getFilesInDirectory() override;
    // The running plug-in, or empty when it could not be started (logged).
    std::shared_ptr<Utilities::IProcess> startPlugin(const std::string& relativePath) override;

private:
    const std::string m_libraryDirectory;
};

} // namespace KvrPlugin
