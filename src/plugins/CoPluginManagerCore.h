#pragma once
// The one component plug-in manager of a run: checks a plug-in's password
// through its controller core, keeps every registered plug-in (several under
// one id as well) and hands out a session key for each registration; with a key
// that it handed out, a plug-in obtains interface objects from the interface
// factory. Keys stay valid for the whole run, also after shutDown.
//
// Each operation is serialised by one lock; no plug-in method is called
// while it is held (the plug-in pointers are taken and let go of outside
// it). Lock order: this lock, then the controller core's monitor.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"
#include "platform/ComCriticalSection.h"
#include "platform/ComPtr.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>
#include <vector>

namespace KvrPlugin {

class IPluginManagerServantFactory;
class PluginControllerCore;

class CoPluginManagerCore : public IUnknownImpl<ICoPluginManager>
{
public:
    // controllerCore is not owned; it calls detachControllerCore() before
    // it goes.
    CoPluginManagerCore(const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                        PluginControllerCore* controllerCore);
    ~CoPluginManagerCore() override;

    // S_OK and a new key in *sessionKey (the caller frees it) for the
    // pending password; E_FAIL otherwise. E_INVALIDARG for a null plug-in,
    // record or sessionKey, before the password is looked at. A null BSTR
    // is the empty text.
    HRESULT registerPlugin(ICoPlugin* plugin, ICoPluginInfo* pluginInfo, BSTR password,
                           BSTR* sessionKey) override;
    // S_OK and a new object in *intf for a key it handed out and an interface id
    // the factory makes; E_FAIL otherwise (*intf untouched), E_INVALIDARG
    // for a null intf.
    HRESULT createInterface(BSTR sessionKey, BSTR typeId, IUnknown** intf) override;
    HRESULT getSupportedInterfaces(VARIANT* interfaces) override;

    // Asks every registered plug-in to shut down and forgets them all; true
    // when every one of them accepted.
    bool shutDown();
    // From now on every registration is refused.
    void detachControllerCore();

    // The registered plug-ins. For tests.
    size_t pluginCount();

private:
    // The password check between the controller core's lock() and
    // unlockAndNotifyAll(); stores the plug-in when valid.
    void doRegisterPlugin(Platform::ComPtr<ICoPlugin>& plugin, ICoPluginInfo* pluginInfo,
                          const std::string& password, bool& valid);
    bool isValidSessionKey(const std::string& sessionKey) const;

    boost::shared_ptr<IPluginManagerServantFactory> m_servantFactory;
    PluginControllerCore* m_controllerCore;
    std::vector<std::string> m_sessionKeys;
    // Every registration, by its id; one id may hold several.
    std::multimap<std::string, Platform::ComPtr<ICoPlugin>> m_plugins;
    CRITICAL_SECTION m_criticalSection;
};

} // namespace KvrPlugin
