#pragma once
// The component plug-in world: publishes the plug-in manager where plug-ins
// find it (the class object of CoPluginManager and, under the same class id,
// one manager object in the running-object table), starts the plug-in
// libraries of its folder and stops them, first by asking the manager to
// shut them down. Its plug-ins find the manager through the component
// layer, so the descriptor's endpoint stays empty.
#include "plugins/PluginControllerCore.h"
#include "platform/ComPtr.h"
#include "platform/ComResult.h"

#include <boost/shared_ptr.hpp>

struct ICoPluginManager;

namespace KvrPlugin {

class CoPluginManagerClassFactory;
class CoPluginManagerCore;
class IPluginManagerServantFactory;

class CoPluginControllerCore : public PluginControllerCore
{
public:
    // The plug-in libraries' start runs (ComPluginProcessManager).
    static ProcessManagerCreator libraryProcessManagers();

    // Throws PluginException when the manager cannot be published; nothing
    // stays registered then.
    CoPluginControllerCore(const std::string& pluginDirectory, int responseTimeout,
                           const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                           ProcessManagerCreator processManagers = libraryProcessManagers());
    ~CoPluginControllerCore() override;

    void publishConnectionInfo(const std::shared_ptr<IPluginProcessManager>& processManager) override;
    void loadPlugins() override;
    void unloadPlugins() override;

    CoPluginManagerCore* getPluginManagerCore() const { return m_pluginManagerCore.get(); }

private:
    // Takes back the class object and the running object, where registered.
    void revoke();

    Platform::ComPtr<CoPluginManagerClassFactory> m_classFactory;
    DWORD m_classObjectCookie = 0;
    Platform::ComPtr<ICoPluginManager> m_runningObject;
    DWORD m_runningObjectCookie = 0;
    Platform::ComPtr<CoPluginManagerCore> m_pluginManagerCore;
};

} // namespace KvrPlugin
