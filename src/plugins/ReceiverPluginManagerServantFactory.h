#pragma once
// Makes the interface objects plug-ins ask their plug-in manager for: a new
// receiver session manager for each request, served to Ice plug-ins by its
// Ice adapter and to component plug-ins by its component adapter. Keeps the
// plug-in type library registered for as long as it exists.
#include "plugins/ComTypelibLoader.h"
#include "plugins/IPluginManagerServantFactory.h"

#include <map>
#include <string>
#include <vector>

namespace KvrPlugin {
class IceHandOutTable;
struct IcePluginLogLimits;
}

namespace Receiver {

class IPluginDirector;

class ReceiverPluginManagerServantFactory : public KvrPlugin::IPluginManagerServantFactory
{
public:
    // director is not owned and outlives the factory; invocationTimeout bounds
    // each call to a plug-in's listeners, in milliseconds. Throws
    // PluginException when the type library cannot be registered.
    explicit ReceiverPluginManagerServantFactory(IPluginDirector* director, int invocationTimeout = 10000);
    ~ReceiverPluginManagerServantFactory() override;

    ReceiverPluginManagerServantFactory(const ReceiverPluginManagerServantFactory&) = delete;
    ReceiverPluginManagerServantFactory& operator=(const ReceiverPluginManagerServantFactory&) = delete;

    // Only for exactly "{33D6B555-5DC3-4176-B239-D7787EC33E4A}": a new
    // session manager's component adapter; PluginException for any other id.
    void createCoInterface(const std::string& interfaceId, IUnknown** object) override;
    Ice::ObjectPtr createIceServant(const Ice::ObjectAdapterPtr& adapter, const std::string& typeId,
                                    Ice::Identity& identity) override;
    void getSupportedInterfaces(std::vector<std::string>& interfaces) override;
    boost::shared_ptr<KvrPlugin::IceHandOutTable> getIceHandOutTable() override;

private:
    typedef Ice::ObjectPtr (ReceiverPluginManagerServantFactory::*IceServantCreator)(
        const Ice::ObjectAdapterPtr&, const Ice::Identity&);

    typedef void (ReceiverPluginManagerServantFactory::*CoInterfaceCreator)(IUnknown**);

    Ice::ObjectPtr createIceReceiverSessionManager(const Ice::ObjectAdapterPtr& adapter,
                                                   const Ice::Identity& identity);
    void createCoReceiverSessionManager(IUnknown** object);

    std::vector<std::string> m_supportedInterfaces;
    std::map<std::string, IceServantCreator> m_iceServantCreators;
    IPluginDirector* m_director;
    int m_invocationTimeout;
    boost::shared_ptr<KvrPlugin::IceHandOutTable> m_handOutTable;
    // Shared by every Ice servant made here and handed out from there.
    boost::shared_ptr<KvrPlugin::IcePluginLogLimits> m_logLimits;
    std::map<std::string, CoInterfaceCreator> m_coInterfaceCreators;
    // Last, so that it goes first: the library is unregistered before the
    // tables go.
    ComTypelibLoader m_typelibLoader;
};

} // namespace Receiver
