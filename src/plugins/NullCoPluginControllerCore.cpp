/*
 * Fills the controller core's interface without running plug-ins: loading does nothing, and
 * unloading empties the process list.
 */
#include "plugins/NullCoPluginControllerCore.h"

#include "plugins/IPluginProcessManager.h"

namespace KvrPlugin {

// The empty creator would make startPlugins throw PluginException, so loadPlugins must not call
// it.
NullCoPluginControllerCore::NullCoPluginControllerCore(const std::string& pluginDirectory, int responseTimeout)
    : PluginControllerCore(pluginDirectory, responseTimeout, ProcessManagerCreator())
{
}

NullCoPluginControllerCore::~NullCoPluginControllerCore() = default;

void NullCoPluginControllerCore::publishConnectionInfo(const std::shared_ptr<IPluginProcessManager>& processManager)
{
    processManager->updateConnectionInfo(std::string());
}

void NullCoPluginControllerCore::loadPlugins() {}

void NullCoPluginControllerCore::unloadPlugins()
{
    clearProcesses();
}

} // namespace KvrPlugin
