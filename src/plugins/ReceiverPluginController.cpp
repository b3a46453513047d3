/*
 * Ties the plug-ins' lifetime to the controller object: both constructors load them through
 * start(), and the destructor unloads them, the m_iceCore side before the m_coCore side in both
 * directions.
 */
#include "plugins/ReceiverPluginController.h"

#include "plugins/IcePluginControllerCore.h"

namespace Receiver {

ReceiverPluginController::ReceiverPluginController(
    const std::string& pluginDirectory, int responseTimeout,
    const boost::shared_ptr<KvrPlugin::IPluginManagerServantFactory>& servantFactory,
    const Ice::CommunicatorPtr& communicator)
    : PluginController(pluginDirectory, responseTimeout, servantFactory, communicator)
{
    // Runs after the base constructor has finished, since start() uses both cores.
    start();
}

ReceiverPluginController::ReceiverPluginController(
    const std::string& pluginDirectory, int responseTimeout,
    const boost::shared_ptr<KvrPlugin::IPluginManagerServantFactory>& servantFactory,
    const Ice::CommunicatorPtr& communicator, const CoCoreCreator& coCores,
    const KvrPlugin::PluginControllerCore::ProcessManagerCreator& processManagers)
    : PluginController(pluginDirectory, responseTimeout, servantFactory, communicator, coCores, processManagers)
{
    start();
}

ReceiverPluginController::~ReceiverPluginController()
{
    // Done in this body because base members are still alive here; they are destroyed only after
    // it returns.
    m_iceCore->unloadPlugins();
    m_coCore->unloadPlugins();
}

void ReceiverPluginController::start()
{
    m_iceCore->loadPlugins();
    m_coCore->loadPlugins();
}

} // namespace Receiver
