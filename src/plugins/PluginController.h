#pragma once
// Brings up the two plug-in worlds, each with a controller core of its own:
// the component-object one first, then the Ice one. The plug-in folder holds
// one subfolder per world, "com" and "ice".
#include "plugins/PluginControllerCore.h"

#include <Ice/Communicator.h>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <string>

namespace KvrPlugin {

class IcePluginControllerCore;
class IPluginManagerServantFactory;

class PluginController
{
public:
    // Makes the component-object world's core for its folder.
    typedef std::function<std::shared_ptr<PluginControllerCore>(
        const std::string& pluginDirectory, int responseTimeout,
        const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory)>
        CoCoreCreator;

    // The world of component plug-in libraries (CoPluginControllerCore).
    static CoCoreCreator comCores();
    // The world that starts nothing.
    static CoCoreCreator nullCoCores();

    // pluginDirectory is the resolved plug-in root folder; responseTimeout
    // in milliseconds. Throws PluginException when a core cannot be built.
    PluginController(const std::string& pluginDirectory, int responseTimeout,
                     const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                     const Ice::CommunicatorPtr& communicator);
    PluginController(const std::string& pluginDirectory, int responseTimeout,
                     const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                     const Ice::CommunicatorPtr& communicator, const CoCoreCreator& coCores,
                     const PluginControllerCore::ProcessManagerCreator& processManagers);
    virtual ~PluginController();

    PluginController(const PluginController&) = delete;
    PluginController& operator=(const PluginController&) = delete;

    // A subfolder of the plug-in root.
    static std::string subfolder(const std::string& pluginDirectory, const std::string& name);

protected:
    std::shared_ptr<PluginControllerCore> m_coCore;
    std::shared_ptr<IcePluginControllerCore> m_iceCore;
};

} // namespace KvrPlugin
