/*
 * Runs the Ice side of plug-in control: an SSL object adapter on the loopback address, the plug-in
 * manager servant in it, and the proxy text that leads to that servant. The constructor builds all
 * three or throws, and publishConnectionInfo later passes the finished text to the process
 * manager. Loading and unloading rely on the base class for the processes, with unloading first
 * asking the manager servant to shut down.
 */
#include "plugins/IcePluginControllerCore.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "plugins/IPluginProcessManager.h"

#include <Ice/Endpoint.h>
#include <Ice/Properties.h>
#include <IceUtil/UUID.h>

#include <exception>

namespace KvrPlugin {

namespace {

// The endpoint field of the descriptor holds fewer bytes than this.
const std::size_t kEndpointFieldSize = 80;

// An SSL endpoint's info wraps that of its transport, and the port sits in the IP layer, so each
// chain of underlying infos is followed inwards. The first port above 0 wins.
int listeningPort(const Ice::ObjectAdapterPtr& adapter)
{
    for (const Ice::EndpointPtr& endpoint : adapter->getEndpoints()) {
        for (Ice::EndpointInfoPtr info = endpoint->getInfo(); info; info = info->underlying) {
            Ice::IPEndpointInfoPtr ip = Ice::IPEndpointInfoPtr::dynamicCast(info);
            if (ip && ip->port > 0)
                return ip->port;
        }
    }
    throw std::runtime_error("the adapter has no port");
}

} // namespace

IcePluginControllerCore::IcePluginControllerCore(const std::string& pluginDirectory, int responseTimeout,
                                                 const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                                                 const Ice::CommunicatorPtr& communicator,
                                                 ProcessManagerCreator processManagers)
    : PluginControllerCore(pluginDirectory, responseTimeout, std::move(processManagers)),
      m_communicator(communicator)
{
    try {
        if (!communicator || !servantFactory)
            throw std::runtime_error("no communicator or servant factory");
        const std::string name = IceUtil::generateUUID();
        // Plug-ins keep their connection as long as they like: an idle one is
        // never closed, and heartbeats keep a plug-in's own side from closing it.
        communicator->getProperties()->setProperty(name + ".ACM.Close", "0");
        communicator->getProperties()->setProperty(name + ".ACM.Heartbeat", "3");
        // Both properties must be set by now, because an adapter reads its settings when it is
        // created. With no -p given the system picks a free port, which listeningPort looks up
        // afterwards.
        m_adapter = communicator->createObjectAdapterWithEndpoints(name, "ssl -h 127.0.0.1");
        m_pluginManager = new IcePluginManager(servantFactory, this, m_adapter, getResponseTimeout());
        const Ice::ObjectPrx proxy = m_adapter->addWithUUID(m_pluginManager);
        // Activated only after the servant was added, so no request can arrive before there is an
        // object to answer it.
        m_adapter->activate();
        // A 36-character UUID, the 21 characters of fixed text and a five-digit port make 62 in
        // all, below the limit of 80.
        const std::string text = communicator->identityToString(proxy->ice_getIdentity()) +
                                 ":ssl -h 127.0.0.1 -p " + std::to_string(listeningPort(m_adapter));
        if (text.size() >= kEndpointFieldSize)
            throw std::runtime_error("the proxy text does not fit the descriptor");
        m_pluginManagerProxy = text;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IcePluginControllerCore::IcePluginControllerCore: unable to create adapter and/or "
                     "PluginManager servant: "
                     << e);
        // A constructor that throws gets no destructor call, so the adapter is destroyed here; it
        // is still null if the failure came before its creation.
        if (m_adapter)
            m_adapter->destroy();
        throw PluginException("unable to create adapter or plugin manager servant");
    } catch (const std::exception& e) {
        QX_LOG_ERROR("IcePluginControllerCore::IcePluginControllerCore: unable to create adapter and/or "
                     "PluginManager servant: "
                     << e.what());
        if (m_adapter)
            m_adapter->destroy();
        throw PluginException("unable to create adapter or plugin manager servant");
    }
}

IcePluginControllerCore::~IcePluginControllerCore()
{
    // Unloading comes first, while the adapter can still serve the plug-ins.
    unloadPlugins();
    // Plug-ins reach nothing of this world any more.
    try {
        m_adapter->destroy();
    } catch (...) {
    }
}

void IcePluginControllerCore::publishConnectionInfo(const std::shared_ptr<IPluginProcessManager>& processManager)
{
    processManager->updateConnectionInfo(m_pluginManagerProxy);
}

void IcePluginControllerCore::loadPlugins()
{
    // No failure leaves this method, so the caller learns of one only through the log.
    try {
        startPlugins();
    } catch (const PluginException& e) {
        QX_LOG_ERROR("IcePluginControllerCore::loadPlugins: unable to start plugins: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("IcePluginControllerCore::loadPlugins: unknown error encountered; unable to load plugins");
    }
}

void IcePluginControllerCore::unloadPlugins()
{
    if (m_pluginManager && m_pluginManager->shutDown())
        clearProcesses();
    else
        stopPlugins();
}

} // namespace KvrPlugin
