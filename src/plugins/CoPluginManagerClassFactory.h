#pragma once
// The class object of the plug-in manager class: one new CoPluginManager
// over the run's manager core for each request.
#include "plugins/IUnknownImpl.h"
#include "platform/ComClassFactory.h"
#include "platform/ComPtr.h"

namespace KvrPlugin {

class CoPluginManagerCore;

class CoPluginManagerClassFactory : public IUnknownImpl<IClassFactory>
{
public:
    explicit CoPluginManagerClassFactory(CoPluginManagerCore* core);
    ~CoPluginManagerClassFactory() override;

    // CLASS_E_NOAGGREGATION for an outer object; otherwise the new
    // manager's answer to riid (a refused interface destroys it again).
    // *object is null on every failure.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    // Keeps no count: S_OK.
    HRESULT LockServer(BOOL lock) override;

private:
    Platform::ComPtr<CoPluginManagerCore> m_core;
};

} // namespace KvrPlugin
