#pragma once
// The first object an Ice plug-in talks to: it registers there with the
// password of the connection descriptor, then asks for the receiver objects
// it needs. Registrations, the plug-ins' own objects and the servants handed
// out are kept per connection; a connection that closes takes all of them
// with it. What a plug-in can repeat at will (a refused registration or
// interface) is logged within a LogRepeatLimit of the manager's.
#include "core/LogRepeatLimit.h"

#include <KvrPlugin/IIcePlugin.h>
#include <KvrPlugin/IIcePluginManager.h>

#include <Ice/Connection.h>
#include <Ice/ObjectAdapter.h>

#include <boost/shared_ptr.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace KvrPlugin {

class IPluginManagerServantFactory;
class PluginControllerCore;

class IcePluginManager : public IIcePluginManager
{
public:
    // invocationTimeout (ms) bounds each call towards a plug-in.
    IcePluginManager(const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                     PluginControllerCore* controllerCore, const Ice::ObjectAdapterPtr& adapter,
                     int invocationTimeout);
    ~IcePluginManager() override;

    // Only a registered connection gets objects; anything else raises
    // IIcePluginException.
    void createInterface(const std::string& typeId, Ice::Identity& identity, const Ice::Current& current) override;
    void getSupportedInterfaces(Ice::StringSeq& interfaces, const Ice::Current& current) override;
    // A refused password raises IIcePluginException too.
    void registerPlugin(const Ice::Identity& plugin, const IIcePluginInfo& pluginInfo, const std::string& password,
                        const Ice::Current& current) override;

    // Asks every registered plug-in to end and forgets them; true when each
    // one accepted within the bound (1 s, shared by all, or the invocation
    // time-out when shorter) and none lost its connection before. Never
    // throws.
    virtual bool shutDown();

    // A connection closed: its registrations and servants go.
    void connectionClosed(const Ice::ConnectionPtr& connection);

    // How many registrations are kept, over all connections.
    std::size_t getRegistrationCount() const;

private:
    bool doRegisterPlugin(const Ice::Identity& plugin, const std::string& password, const Ice::Current& current);
    bool isRegisteredConnection(const Ice::ConnectionPtr& connection) const;

    boost::shared_ptr<IPluginManagerServantFactory> m_servantFactory;
    PluginControllerCore* m_controllerCore;
    Ice::ObjectAdapterPtr m_adapter;
    const int m_invocationTimeout;
    // Guards m_registrations and m_registrationLost; taken inside the
    // controller core's lock, never the other way round.
    mutable std::mutex m_mutex;
    std::map<Ice::ConnectionPtr, std::vector<IIcePluginPrx>> m_registrations;
    bool m_registrationLost = false;
    // Refused registrations; refused interfaces, with what the servant
    // factory writes of them.
    LogRepeatLimit m_registrationLog{TRACE_ERROR, "IcePluginManager::registerPlugin: registrations refused"};
    LogRepeatLimit m_interfaceLog{TRACE_ERROR, "IcePluginManager::createInterface: interfaces refused"};
};

typedef IceUtil::Handle<IcePluginManager> IcePluginManagerPtr;

} // namespace KvrPlugin
