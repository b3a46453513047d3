/*
 * Makes the plug-in manager reachable through COM while this controller lives, and starts and
 * stops the plug-ins. Construction registers a class object, creates a manager instance through it
 * and enters that instance in the running object table, where others can find it. Destruction goes
 * the other way: plug-ins are unloaded, the registrations withdrawn, and the manager cut off from
 * this core before the references are dropped.
 */
#include "plugins/CoPluginControllerCore.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "platform/ComClassTable.h"
#include "platform/ComRunningObjectTable.h"
#include "plugins/ComPluginProcessManager.h"
#include "plugins/CoPluginManagerClassFactory.h"
#include "plugins/CoPluginManagerCore.h"
#include "plugins/IPluginProcessManager.h"

namespace KvrPlugin {
namespace {

void check(HRESULT result, const char* failure)
{
    if (FAILED(result))
        throw PluginException(std::string("CoPluginControllerCore::CoPluginControllerCore: ") + failure);
}

} // namespace

PluginControllerCore::ProcessManagerCreator CoPluginControllerCore::libraryProcessManagers()
{
    return [](const std::string& pluginDirectory) -> std::shared_ptr<IPluginProcessManager> {
        return std::make_shared<ComPluginProcessManager>(pluginDirectory);
    };
}

CoPluginControllerCore::CoPluginControllerCore(const std::string& pluginDirectory, int responseTimeout,
                                               const boost::shared_ptr<IPluginManagerServantFactory>& servantFactory,
                                               ProcessManagerCreator processManagers)
    : PluginControllerCore(pluginDirectory, responseTimeout, std::move(processManagers))
{
    // The manager receives a pointer back to this core. Since COM clients can hold references to
    // the manager beyond this object's life, that link has to be cut with detachControllerCore.
    m_pluginManagerCore = Platform::ComPtr<CoPluginManagerCore>(new CoPluginManagerCore(servantFactory, this));
    // The destructor does not run when a constructor throws, so the registrations made so far must
    // be undone here.
    try {
        m_classFactory =
            Platform::ComPtr<CoPluginManagerClassFactory>(new CoPluginManagerClassFactory(m_pluginManagerCore.get()));
        // Registered suspended, so no activation request is served until the class objects are
        // resumed below.
        check(CoRegisterClassObject(CLSID_CoPluginManager, m_classFactory.get(), CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &m_classObjectCookie),
              "unable to register class object");
        check(CoResumeClassObjects(), "unable to resume class objects");
        // Created through COM rather than directly, so it depends on the class object being
        // registered and resumed first.
        check(CoCreateInstance(CLSID_CoPluginManager, nullptr, CLSCTX_ALL, IID_ICoPluginManager,
                               m_runningObject.putVoid()),
              "unable to create instance of CoPluginManager for ROT");
        check(RegisterActiveObject(m_runningObject.get(), CLSID_CoPluginManager, ACTIVEOBJECT_STRONG,
                                   &m_runningObjectCookie),
              "unable to register active object");
    } catch (...) {
        // Nothing stays reachable, and a manager object a plug-in already
        // holds no longer reaches this core.
        revoke();
        m_pluginManagerCore->detachControllerCore();
        throw;
    }
}

CoPluginControllerCore::~CoPluginControllerCore()
{
    // Exceptions must not leave a destructor, and a failure to unload must not keep the
    // registrations from being revoked.
    try {
        unloadPlugins();
    } catch (...) {
    }
    try {
        revoke();
    } catch (...) {
    }
    m_pluginManagerCore->detachControllerCore();
    m_pluginManagerCore.reset();
    m_runningObject.reset();
    m_classFactory.reset();
}

void CoPluginControllerCore::revoke()
{
    // A cookie of 0 means not registered. Clearing it after use lets this run after a partly
    // finished constructor and keeps a second call from revoking twice.
    if (m_runningObjectCookie != 0) {
        if (FAILED(RevokeActiveObject(m_runningObjectCookie, nullptr)))
            QX_LOG_ERROR("CoPluginControllerCore::~CoPluginControllerCore: unable to revoke active object");
        m_runningObjectCookie = 0;
    }
    if (m_classObjectCookie != 0) {
        if (FAILED(CoRevokeClassObject(m_classObjectCookie)))
            QX_LOG_ERROR("CoPluginControllerCore::~CoPluginControllerCore: unable to revoke class object");
        m_classObjectCookie = 0;
    }
}

void CoPluginControllerCore::publishConnectionInfo(const std::shared_ptr<IPluginProcessManager>& processManager)
{
    // The connection text is empty: plug-ins find the manager through its COM registration.
    processManager->updateConnectionInfo(std::string());
}

void CoPluginControllerCore::loadPlugins()
{
    // A failed start is logged and goes no further, so the caller gets no sign of it.
    try {
        startPlugins();
    } catch (...) {
        QX_LOG_ERROR("CoPluginControllerCore::loadPlugins: unable to load plugins");
    }
}

void CoPluginControllerCore::unloadPlugins()
{
    // The result of the manager's shutdown decides: on true it is enough to clear the processes,
    // on false they are stopped through the base class.
    if (m_pluginManagerCore->shutDown())
        clearProcesses();
    else
        stopPlugins();
}

} // namespace KvrPlugin
