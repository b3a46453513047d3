#include "plugins/IcePluginManager.h"

#include "core/Log.h"
#include "core/PeerText.h"
#include "plugins/IPluginManagerServantFactory.h"
#include "plugins/IceHandOutTable.h"
#include "plugins/PluginControllerCore.h"

#include <KvrPlugin/IIcePluginException.h>

#include <Ice/LocalException.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace KvrPlugin {

namespace {

// The plug-ins' answers to shutDown are waited for this long at most, all
// of them together: the program's end leaves them this much of its budget,
// whatever the invocation time-out of the other calls.
const int kShutDownBoundMs = 1000;

// Holds the controller core's lock and wakes its waiter on every way out.
class CoreLock
{
public:
    explicit CoreLock(PluginControllerCore& core) : m_core(core) { m_core.lock(); }
    ~CoreLock() { m_core.unlockAndNotifyAll(); }
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;

private:
    PluginControllerCore& m_core;
};

} // namespace

IcePluginManager::IcePluginManager(const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                                   PluginControllerCore* controllerCore, const Ice::ObjectAdapterPtr& adapter,
                                   int invocationTimeout)
    : m_servantFactory(servantFactory),
      m_controllerCore(controllerCore),
      m_adapter(adapter),
      m_invocationTimeout(invocationTimeout > 0 ? invocationTimeout : 1)
{
}

IcePluginManager::~IcePluginManager() = default;

void IcePluginManager::createInterface(const std::string& typeId, Ice::Identity& identity,
                                       const Ice::Current& current)
{
    const LogRepeatLimit::Scope scope(m_interfaceLog);
    try {
        if (!current.con || !isRegisteredConnection(current.con))
            throw std::runtime_error("connection not registered");
        Ice::Identity made;
        Ice::ObjectPtr servant = m_servantFactory->createIceServant(m_adapter, typeId, made);
        if (!servant)
            throw std::runtime_error("no servant");
        // The factory has put the servant into the adapter; record it for
        // this connection instead, so that the connection's end removes it.
        // Nobody knows the identity yet.
        m_adapter->remove(made);
        m_servantFactory->getIceHandOutTable()->add(current.con, m_adapter, servant, made);
        if (!isRegisteredConnection(current.con)) {
            // Closed meanwhile: its servants are gone already or go now.
            m_servantFactory->getIceHandOutTable()->removeConnection(current.con);
            throw std::runtime_error("connection closed");
        }
        identity = made;
    } catch (const std::exception& e) {
        QX_LOG_LIMITED(m_interfaceLog, "IcePluginManager::createInterface: unable to create interface \""
                                           << Utilities::PeerText(typeId)
                                           << "\": " << Utilities::PeerText(e.what()));
        throw IIcePluginException();
    } catch (...) {
        QX_LOG_LIMITED(m_interfaceLog, "IcePluginManager::createInterface: unable to create interface \""
                                           << Utilities::PeerText(typeId) << "\"");
        throw IIcePluginException();
    }
}

void IcePluginManager::getSupportedInterfaces(Ice::StringSeq& interfaces, const Ice::Current&)
{
    try {
        m_servantFactory->getSupportedInterfaces(interfaces);
    } catch (...) {
        QX_LOG_LIMITED(m_interfaceLog,
                       "IcePluginManager::getSupportedInterfaces: unable to get supported interfaces");
        throw IIcePluginException();
    }
}

void IcePluginManager::registerPlugin(const Ice::Identity& plugin, const IIcePluginInfo& pluginInfo,
                                      const std::string& password, const Ice::Current& current)
{
    bool valid = false;
    try {
        valid = doRegisterPlugin(plugin, password, current);
    } catch (const std::exception& e) {
        QX_LOG_LIMITED(m_registrationLog, "IcePluginManager::registerPlugin: unable to register plugin \""
                                              << Utilities::PeerText(pluginInfo.name)
                                              << "\": " << Utilities::PeerText(e.what()));
        throw IIcePluginException();
    } catch (...) {
        QX_LOG_LIMITED(m_registrationLog, "IcePluginManager::registerPlugin: unable to register plugin \""
                                              << Utilities::PeerText(pluginInfo.name) << "\"");
        throw IIcePluginException();
    }
    if (!valid) {
        QX_LOG_LIMITED(m_registrationLog, "IcePluginManager::registerPlugin: unable to register plugin \""
                                              << Utilities::PeerText(pluginInfo.name)
                                              << "\": password refused");
        throw IIcePluginException();
    }
}

bool IcePluginManager::doRegisterPlugin(const Ice::Identity& plugin, const std::string& password,
                                        const Ice::Current& current)
{
    if (!current.con)
        throw std::runtime_error("no connection");
    // Made before the check: a malformed identity leaves the pending
    // password untouched.
    const IIcePluginPrx proxy =
        IIcePluginPrx::uncheckedCast(current.con->createProxy(plugin)->ice_invocationTimeout(m_invocationTimeout));
    bool first = false;
    {
        CoreLock lock(*m_controllerCore);
        if (!m_controllerCore->validatePassword(password))
            return false;
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<IIcePluginPrx>& plugins = m_registrations[current.con];
        first = plugins.empty();
        plugins.push_back(proxy);
        // Logged while the controller still waits (it goes on once the core
        // lock is given back): the log tells the registration before whatever
        // the controller does next, such as starting the next plug-in.
        QX_LOG_DEBUG("IcePluginManager::doRegisterPlugin(): successfully registered the plugin");
    }
    if (first) {
        // Run at once (from Ice's own threads) when the connection is closed
        // already. The hand-out table holds the connection's close callback.
        const IcePluginManagerPtr self(this);
        m_servantFactory->getIceHandOutTable()->watch(
            current.con, [self](const Ice::ConnectionPtr& closed) { self->connectionClosed(closed); });
    }
    return true;
}

bool IcePluginManager::shutDown()
{
    std::vector<IIcePluginPrx> plugins;
    bool succeeded = true;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& entry : m_registrations)
            plugins.insert(plugins.end(), entry.second.begin(), entry.second.end());
        m_registrations.clear();
        succeeded = !m_registrationLost;
        m_registrationLost = false;
    }
    if (!succeeded)
        QX_LOG_ERROR("IcePluginManager::shutDown: a registered plugin lost its connection");
    // All at once, so that the bound each call has is shared by all.
    const int bound = std::min(m_invocationTimeout, kShutDownBoundMs);
    std::vector<Ice::AsyncResultPtr> calls;
    for (IIcePluginPrx& plugin : plugins) {
        try {
            plugin = plugin->ice_invocationTimeout(bound);
            calls.push_back(plugin->begin_shutDown());
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("IcePluginManager::shutDown: unable to terminate plugin!\n  Exception: "
                         << Utilities::PeerText(e.what()));
            succeeded = false;
            calls.push_back(Ice::AsyncResultPtr());
        }
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i])
            continue;
        try {
            plugins[i]->end_shutDown(calls[i]);
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("IcePluginManager::shutDown: unable to terminate plugin!\n  Exception: "
                         << Utilities::PeerText(e.what()));
            succeeded = false;
        } catch (...) {
            QX_LOG_ERROR("IcePluginManager::shutDown: unknown error encountered; not all plugins could be "
                         "terminated");
            succeeded = false;
        }
    }
    if (succeeded)
        QX_LOG_DEBUG("IcePluginManager::shutDown: successfully shut down all plugins");
    return succeeded;
}

void IcePluginManager::connectionClosed(const Ice::ConnectionPtr& connection)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_registrations.find(connection);
        if (it != m_registrations.end()) {
            m_registrationLost = true;
            m_registrations.erase(it);
        }
    }
}

std::size_t IcePluginManager::getRegistrationCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::size_t count = 0;
    for (const auto& entry : m_registrations)
        count += entry.second.size();
    return count;
}

bool IcePluginManager::isRegisteredConnection(const Ice::ConnectionPtr& connection) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_registrations.count(connection) != 0;
}

} // namespace KvrPlugin
