#pragma once
// The component-object plug-in world while the receiver has none: it starts
// nothing, and stopping always succeeds.
#include "plugins/PluginControllerCore.h"

namespace KvrPlugin {

class NullCoPluginControllerCore : public PluginControllerCore
{
public:
    NullCoPluginControllerCore(const std::string& pluginDirectory, int responseTimeout);
    ~NullCoPluginControllerCore() override;

    // Writes an empty endpoint.
    void publishConnectionInfo(const std::shared_ptr<IPluginProcessManager>& processManager) override;
    void loadPlugins() override;
    void unloadPlugins() override;
};

} // namespace KvrPlugin
