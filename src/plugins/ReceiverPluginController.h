#pragma once
// The receiver's plug-in controller: construction starts the Ice plug-ins,
// then the component-object ones, each program registering or given up;
// destruction stops them in the same order.
#include "plugins/PluginController.h"

namespace Receiver {

class ReceiverPluginController : public KvrPlugin::PluginController
{
public:
    ReceiverPluginController(const std::string& pluginDirectory, int responseTimeout,
                             const boost::shared_ptr<KvrPlugin::IPluginManagerServantFactory>& servantFactory,
                             const Ice::CommunicatorPtr& communicator);
    ReceiverPluginController(const std::string& pluginDirectory, int responseTimeout,
                             const boost::shared_ptr<KvrPlugin::IPluginManagerServantFactory>& servantFactory,
                             const Ice::CommunicatorPtr& communicator, const CoCoreCreator& coCores,
                             const KvrPlugin::PluginControllerCore::ProcessManagerCreator& processManagers);
    ~ReceiverPluginController() override;

    // The Ice world (tests read its kept processes and its manager).
    const std::shared_ptr<KvrPlugin::IcePluginControllerCore>& getIceCore() const { return m_iceCore; }
    // The component-object world (tests read its kept processes).
    const std::shared_ptr<KvrPlugin::PluginControllerCore>& getCoCore() const { return m_coCore; }

private:
    void start();
};

} // namespace Receiver
