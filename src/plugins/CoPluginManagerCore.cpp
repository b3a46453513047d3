/*
 * Registers plug-ins against a password and then lets them obtain interface objects. A
 * registration checks the password through the controller core, stores the plug-in under its id
 * and returns a fresh session key; createInterface accepts just those keys and passes the type id
 * to the servant factory. One critical section guards the plug-ins, the keys and the controller
 * pointer, and the calls into the factory run under it too. Once the controller core is detached,
 * registrations fail while issued keys go on working.
 */
#include "plugins/CoPluginManagerCore.h"

#include "core/Log.h"
#include "core/PeerText.h"
#include "plugins/ComValueConversions.h"
#include "plugins/IPluginManagerServantFactory.h"
#include "plugins/PluginControllerCore.h"

#include <IceUtil/UUID.h>

#include <algorithm>

namespace KvrPlugin {
namespace {

// Frees a BSTR that was not handed out.
struct BstrHolder
{
    BSTR text = nullptr;
    ~BstrHolder() { SysFreeString(text); }
    // Ownership passes to the caller: the member becomes null, so the destructor no longer frees
    // the text that went into *sessionKey.
    BSTR release() { return std::exchange(text, nullptr); }
};

} // namespace

CoPluginManagerCore::CoPluginManagerCore(const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                                         PluginControllerCore* controllerCore)
    : m_servantFactory(servantFactory), m_controllerCore(controllerCore)
{
}

CoPluginManagerCore::~CoPluginManagerCore() = default;

HRESULT CoPluginManagerCore::registerPlugin(ICoPlugin* plugin, ICoPluginInfo* pluginInfo, BSTR password,
                                            BSTR* sessionKey)
{
    if (!plugin || !pluginInfo || !sessionKey)
        return E_INVALIDARG;
    try {
        // The plug-in's reference and the key's text are made before the
        // lock: the one calls the plug-in, the other may fail, and neither
        // must leave a registration behind half made.
        Platform::ComPtr<ICoPlugin> held(plugin);
        const std::string key = IceUtil::generateUUID();
        BstrHolder keyText;
        keyText.text = stringToBstr(key);
        bool valid = false;
        {
            // A refused plug-in stays in held, which outlives this block, so its reference is
            // given back after the lock is left.
            Platform::ComScopedLock lock(m_criticalSection);
            doRegisterPlugin(held, pluginInfo, bstrToString(password), valid);
            if (valid)
                m_sessionKeys.push_back(key);
        }
        if (!valid)
            return E_FAIL;
        *sessionKey = keyText.release();
        return S_OK;
    } catch (...) {
        QX_LOG_ERROR("CoPluginManagerCore::registerPlugin: unable to register plugin");
        return E_FAIL;
    }
}

void CoPluginManagerCore::doRegisterPlugin(Platform::ComPtr<ICoPlugin>& plugin, ICoPluginInfo* pluginInfo,
                                           const std::string& password, bool& valid)
{
    valid = false;
    const std::string name = bstrToString(pluginInfo->name);
    // The pointer is null after detachControllerCore(). valid is still false then, so
    // registerPlugin answers E_FAIL without any password check.
    if (!m_controllerCore) {
        QX_LOG_DEBUG("CoPluginManagerCore::doRegisterPlugin: plugin \""
                     << Utilities::PeerText(name)
                     << "\" did not provide a valid password; registration failed");
        return;
    }
    // The manager's lock is already held here, so the monitor is the inner one. Code that holds
    // the monitor must not call a locking method of this object, or two threads could wait for
    // each other.
    m_controllerCore->lock();
    try {
        valid = m_controllerCore->validatePassword(password);
        if (valid) {
            // A multimap adds an entry even for an id it already holds: registering one id twice
            // on an empty map makes pluginCount() return 2. The move empties registerPlugin's
            // held, so the reference now belongs to the map.
            m_plugins.emplace(bstrToString(pluginInfo->id), std::move(plugin));
            QX_LOG_DEBUG("CoPluginManagerCore::doRegisterPlugin: plugin \"" << Utilities::PeerText(name)
                                                                            << "\" registered");
        } else {
            QX_LOG_DEBUG("CoPluginManagerCore::doRegisterPlugin: plugin \""
                         << Utilities::PeerText(name)
                         << "\" did not provide a valid password; registration failed");
        }
    } catch (...) {
        // The monitor must be left before the exception travels on to registerPlugin, otherwise
        // the next thread that locks it would wait for good.
        m_controllerCore->unlockAndNotifyAll();
        throw;
    }
    m_controllerCore->unlockAndNotifyAll();
}

HRESULT CoPluginManagerCore::createInterface(BSTR sessionKey, BSTR typeId, IUnknown** intf)
{
    if (!intf)
        return E_INVALIDARG;
    try {
        const std::string key = bstrToString(sessionKey);
        const std::string id = bstrToString(typeId);
        Platform::ComScopedLock lock(m_criticalSection);
        // An unknown key, a factory that leaves created null and an exception all end in the same
        // log line and E_FAIL, so the plug-in cannot tell them apart.
        if (isValidSessionKey(key)) {
            IUnknown* created = nullptr;
            m_servantFactory->createCoInterface(id, &created);
            if (created) {
                *intf = created;
                return S_OK;
            }
        }
    } catch (...) {
    }
    QX_LOG_ERROR("CoPluginManagerCore::createInterface: unable to create interface");
    return E_FAIL;
}

HRESULT CoPluginManagerCore::getSupportedInterfaces(VARIANT* interfaces)
{
    try {
        std::vector<std::string> list;
        Platform::ComScopedLock lock(m_criticalSection);
        m_servantFactory->getSupportedInterfaces(list);
        return stringsToVariant(list, interfaces);
    } catch (...) {
        QX_LOG_ERROR("CoPluginManagerCore::getSupportedInterfaces: unable to get supported interfaces");
        return E_FAIL;
    }
}

bool CoPluginManagerCore::shutDown()
{
    // The plug-ins are called, and let go of, outside the lock: a plug-in
    // that calls its manager back while it shuts down must not find it held.
    std::multimap<std::string, Platform::ComPtr<ICoPlugin>> plugins;
    {
        Platform::ComScopedLock lock(m_criticalSection);
        // The swap leaves m_plugins empty, so a second shutDown() with no registration in between
        // has nobody to ask and returns true.
        plugins.swap(m_plugins);
    }
    bool succeeded = true;
    // A refusal does not end the loop: if the second of three plug-ins returns E_FAIL, the third
    // is still asked and the result is false.
    for (const auto& entry : plugins) {
        bool accepted = false;
        try {
            accepted = SUCCEEDED(entry.second->shutDown());
        } catch (...) {
        }
        if (!accepted) {
            QX_LOG_ERROR("CoPluginManagerCore::shutDown(): unknown error encountered; not all plugins could be "
                         "terminated");
            succeeded = false;
        }
    }
    if (succeeded)
        QX_LOG_DEBUG("CoPluginManagerCore::shutDown: successfully shut down all plugins");
    return succeeded;
}

void CoPluginManagerCore::detachControllerCore()
{
    // Waits for a registration in progress, so once this method returns no call uses the old
    // pointer any more.
    Platform::ComScopedLock lock(m_criticalSection);
    m_controllerCore = nullptr;
}

size_t CoPluginManagerCore::pluginCount()
{
    Platform::ComScopedLock lock(m_criticalSection);
    return m_plugins.size();
}

bool CoPluginManagerCore::isValidSessionKey(const std::string& sessionKey) const
{
    // The caller must hold m_criticalSection, since a registration on another thread may be
    // growing the vector.
    return std::find(m_sessionKeys.begin(), m_sessionKeys.end(), sessionKey) != m_sessionKeys.end();
}

} // namespace KvrPlugin
