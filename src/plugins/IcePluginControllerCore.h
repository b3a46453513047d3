#pragma once
// The Ice plug-in world: an SSL adapter on the loopback address with the
// plug-in manager on it, whose proxy text goes into the connection
// descriptor; starts the programs of its folder and stops them, first by
// asking the plug-in manager to shut them down.
#include "plugins/IcePluginManager.h"
#include "plugins/PluginControllerCore.h"

#include <Ice/Communicator.h>
#include <Ice/ObjectAdapter.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace KvrPlugin {

class IPluginManagerServantFactory;

class IcePluginControllerCore : public PluginControllerCore
{
public:
    // Throws PluginException when the adapter or the manager cannot be made.
    IcePluginControllerCore(const std::string& pluginDirectory, int responseTimeout,
                            const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                            const Ice::CommunicatorPtr& communicator,
                            ProcessManagerCreator processManagers = systemProcessManagers());
    ~IcePluginControllerCore() override;

    void publishConnectionInfo(const std::shared_ptr<IPluginProcessManager>& processManager) override;
    void loadPlugins() override;
    void unloadPlugins() override;

    // "<uuid>:ssl -h 127.0.0.1 -p <port>"
    const std::string& getPluginManagerProxy() const { return m_pluginManagerProxy; }
    const IcePluginManagerPtr& getPluginManager() const { return m_pluginManager; }

private:
    IcePluginManagerPtr m_pluginManager;
    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    std::string m_pluginManagerProxy;
};

} // namespace KvrPlugin
