/*
 * Forwards the three manager methods unchanged to one CoPluginManagerCore, so separate manager
 * objects share its registrations and session keys; the ComPtr member keeps that core alive as
 * long as a plug-in still holds its manager object.
 */
#include "plugins/CoPluginManager.h"

#include "plugins/CoPluginManagerCore.h"

namespace KvrPlugin {

CoPluginManager::CoPluginManager(CoPluginManagerCore* core) : m_core(core) {}

CoPluginManager::~CoPluginManager() = default;

HRESULT CoPluginManager::createInterface(BSTR sessionKey, BSTR typeId, IUnknown** intf)
{
    return m_core->createInterface(sessionKey, typeId, intf);
}

HRESULT CoPluginManager::getSupportedInterfaces(VARIANT* interfaces)
{
    return m_core->getSupportedInterfaces(interfaces);
}

HRESULT CoPluginManager::registerPlugin(ICoPlugin* plugin, ICoPluginInfo* pluginInfo, BSTR password,
                                        BSTR* sessionKey)
{
    return m_core->registerPlugin(plugin, pluginInfo, password, sessionKey);
}

} // namespace KvrPlugin
