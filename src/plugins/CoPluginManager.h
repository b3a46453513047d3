#pragma once
// The plug-in manager object a component plug-in holds: passes every call
// to the one manager core of the run.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"
#include "platform/ComPtr.h"

namespace KvrPlugin {

class CoPluginManagerCore;

class CoPluginManager : public IUnknownImpl<ICoPluginManager>
{
public:
    explicit CoPluginManager(CoPluginManagerCore* core);
    ~CoPluginManager() override;

    HRESULT createInterface(BSTR sessionKey, BSTR typeId, IUnknown** intf) override;
    HRESULT getSupportedInterfaces(VARIANT* interfaces) override;
    HRESULT registerPlugin(ICoPlugin* plugin, ICoPluginInfo* pluginInfo, BSTR password,
                           BSTR* sessionKey) override;

private:
    Platform::ComPtr<CoPluginManagerCore> m_core;
};

} // namespace KvrPlugin
