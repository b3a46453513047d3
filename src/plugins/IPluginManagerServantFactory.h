#pragma once
// Decides which interface objects a plug-in may ask its plug-in manager for,
// and makes them.
#include <Ice/Identity.h>
#include <Ice/ObjectAdapterF.h>
#include <Ice/ObjectF.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

struct IUnknown;

namespace KvrPlugin {

class IceHandOutTable;

class IPluginManagerServantFactory
{
public:
    virtual ~IPluginManagerServantFactory() = default;

    // Stores a new component object with one reference owned by the caller.
    // Throws PluginException for an id it does not make.
    virtual void createCoInterface(const std::string& interfaceId, IUnknown** object) = 0;
    // Adds a new servant for typeId to the adapter under a fresh identity,
    // returned through identity. Throws PluginException for an unknown id.
    virtual Ice::ObjectPtr createIceServant(const Ice::ObjectAdapterPtr& adapter, const std::string& typeId,
                                            Ice::Identity& identity) = 0;
    virtual void getSupportedInterfaces(std::vector<std::string>& interfaces) = 0;
    // Where servants handed out to Ice plug-ins are recorded per connection,
    // so that a closed connection takes its servants out of the adapter.
    virtual boost::shared_ptr<IceHandOutTable> getIceHandOutTable() = 0;
};

} // namespace KvrPlugin
