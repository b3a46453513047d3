/*
 * Makes manager objects on request, each over the same core, and hands out the interface that the
 * caller asked for.
 */
#include "plugins/CoPluginManagerClassFactory.h"

#include "plugins/CoPluginManager.h"
#include "plugins/CoPluginManagerCore.h"

#include <new>

namespace KvrPlugin {

CoPluginManagerClassFactory::CoPluginManagerClassFactory(CoPluginManagerCore* core) : m_core(core) {}

CoPluginManagerClassFactory::~CoPluginManagerClassFactory() = default;

HRESULT CoPluginManagerClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    CoPluginManager* manager = new (std::nothrow) CoPluginManager(m_core.get());
    if (!manager)
        return E_OUTOFMEMORY;
    // This reference keeps the object alive during the query. Release then leaves it to the
    // reference QueryInterface gave out, or destroys it when riid was refused.
    manager->AddRef();
    const HRESULT result = manager->QueryInterface(riid, object);
    manager->Release();
    return result;
}

HRESULT CoPluginManagerClassFactory::LockServer(BOOL)
{
    return S_OK;
}

} // namespace KvrPlugin
