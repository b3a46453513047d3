#pragma once
// Makes the interface objects plug-ins ask their plug-in manager for: a new
// receiver session manager for each request, served to Ice plug-ins by its
// Ice adapter. Component objects are not made here.
#include "plugins/IPluginManagerServantFactory.h"

#include <map>
#include <string>
#include <vector>

namespace KvrPlugin {
class IceHandOutTable;
}

namespace Receiver {

class IPluginDirector;

class ReceiverPluginManagerServantFactory : public KvrPlugin::IPluginManagerServantFactory
{
public:
    // director is not owned and outlives the factory; invocationTimeout bounds
    // each call to a plug-in's listeners, in milliseconds.
    explicit ReceiverPluginManagerServantFactory(IPluginDirector* director, int invocationTimeout = 10000);
    ~ReceiverPluginManagerServantFactory() override;

    ReceiverPluginManagerServantFactory(const ReceiverPluginManagerServantFactory&) = delete;
    ReceiverPluginManagerServantFactory& operator=(const ReceiverPluginManagerServantFactory&) = delete;

    // Always throws PluginException: no component object is made here.
    void createCoInterface(const std::string& interfaceId, IUnknown** object) override;
    Ice::ObjectPtr createIceServant(const Ice::ObjectAdapterPtr& adapter, const std::string& typeId,
                                    Ice::Identity& identity) override;
    void getSupportedInterfaces(std::vector<std::string>& interfaces) override;
    boost::shared_ptr<KvrPlugin::IceHandOutTable> getIceHandOutTable() override;

private:
    typedef Ice::ObjectPtr (ReceiverPluginManagerServantFactory::*IceServantCreator)(
        const Ice::ObjectAdapterPtr&, const Ice::Identity&);

    Ice::ObjectPtr createIceReceiverSessionManager(const Ice::ObjectAdapterPtr& adapter,
                                                   const Ice::Identity& identity);

    std::vector<std::string> m_supportedInterfaces;
    std::map<std::string, IceServantCreator> m_iceServantCreators;
    IPluginDirector* m_director;
    int m_invocationTimeout;
    boost::shared_ptr<KvrPlugin::IceHandOutTable> m_handOutTable;
};

} // namespace Receiver
