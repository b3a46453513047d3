/*
 * Builds the two controller cores and gives each its own subfolder of the plug-in root. The short
 * constructor delegates to the long one with the component library core and the system's process
 * managers; other choices are passed in as creators. Both creators receive the servant factory,
 * but the process managers go only to the Ice core. Neither constructor calls loadPlugins.
 */
#include "plugins/PluginController.h"

#include "core/PluginException.h"
#include "plugins/CoPluginControllerCore.h"
#include "plugins/IcePluginControllerCore.h"
#include "plugins/NullCoPluginControllerCore.h"

namespace KvrPlugin {

PluginController::CoCoreCreator PluginController::comCores()
{
    return [](const std::string& pluginDirectory, int responseTimeout,
              const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory)
               -> std::shared_ptr<PluginControllerCore> {
        return std::make_shared<CoPluginControllerCore>(pluginDirectory, responseTimeout, servantFactory);
    };
}

PluginController::CoCoreCreator PluginController::nullCoCores()
{
    // The factory parameter is unnamed because this core starts no plug-ins that would need
    // servants.
    return [](const std::string& pluginDirectory, int responseTimeout,
              const boost::shared_ptr<IPluginManagerServantFactory>&) -> std::shared_ptr<PluginControllerCore> {
        return std::make_shared<NullCoPluginControllerCore>(pluginDirectory, responseTimeout);
    };
}

PluginController::PluginController(const std::string& pluginDirectory, int responseTimeout,
                                   const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                                   const Ice::CommunicatorPtr& communicator)
    : PluginController(pluginDirectory, responseTimeout, servantFactory, communicator, comCores(),
                       PluginControllerCore::systemProcessManagers())
{
}

PluginController::PluginController(const std::string& pluginDirectory, int responseTimeout,
                                   const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                                   const Ice::CommunicatorPtr& communicator, const CoCoreCreator& coCores,
                                   const PluginControllerCore::ProcessManagerCreator& processManagers)
{
    m_coCore = coCores(subfolder(pluginDirectory, "com"), responseTimeout, servantFactory);
    if (!m_coCore)
        throw PluginException("unable to create the component plugin controller core");
    // If this throws, the destructor's body does not run, but the component core is still released
    // as an already built member.
    m_iceCore = std::make_shared<IcePluginControllerCore>(subfolder(pluginDirectory, "ice"), responseTimeout,
                                                          servantFactory, communicator, processManagers);
}

PluginController::~PluginController()
{
    // Releases the cores in the reverse of the order they were built in. A core that someone else
    // still shares lives on.
    m_iceCore.reset();
    m_coCore.reset();
}

std::string PluginController::subfolder(const std::string& pluginDirectory, const std::string& name)
{
    // Adds a slash only where one is needed: "plugins" and "plugins/" both give "plugins/ice" for
    // the name "ice". An empty root gives plain "ice", a path relative to the current folder.
    if (pluginDirectory.empty() || pluginDirectory.back() == '/')
        return pluginDirectory + name;
    return pluginDirectory + "/" + name;
}

} // namespace KvrPlugin
