/*
 * Runs the component server's side of the receiver: it offers the application class to clients,
 * lets a thread wait for the start signal, and keeps client interfaces in the global interface
 * table. The constructor sets up COM and that table, which the other steps rely on;
 * enableReceiverApp then publishes the class until disableReceiverApp or the destructor revokes
 * it. Three separate locks guard the start flags, the class registration and the cookie map.
 */
#include "automation/ComAutomationControls.h"

#include "app/IAutomationDirector.h"
#include "app/IReceiverApplication.h"
#include "app/IUiDirector.h"
#include "automation/ComServerRegistration.h"
#include "automation/CoQxreceiverException.h"
#include "core/Log.h"
#include "platform/ComClassTable.h"
#include "platform/ComRuntime.h"
#include "platform/ComTypeLib.h"

#include <QString>

namespace Receiver {

const char* const ComAutomationControls::kTypeLibraryFile = "CoQxreceiverTypeInfo.tlb";

ComAutomationControls::ComAutomationControls(CoQxreceiverClassFactory::Creator creator, std::string typeLibraryFile)
    : m_creator(std::move(creator)), m_typeLibraryFile(std::move(typeLibraryFile)),
      m_comThread(std::this_thread::get_id())
{
    // A failed initialisation must not be balanced, so this throw makes no CoUninitialize call.
    // The next one does, since the destructor does not run when a constructor throws.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        throw CoQxreceiverException("Failed to initialize COM");
    if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IGlobalInterfaceTable, m_git.putVoid())) ||
        !m_git) {
        CoUninitialize();
        throw CoQxreceiverException("Failed to initialize the GIT");
    }
}

ComAutomationControls::~ComAutomationControls()
{
    // The started flag now belongs to the server that replaced this one.
    revokeClassObject();
    // The map is emptied under the lock but revoked outside it, because revoking releases
    // interfaces and can run other code.
    std::map<uintptr_t, DWORD> cookies;
    {
        std::lock_guard<std::mutex> lock(m_cookieLock);
        cookies.swap(m_cookies);
    }
    for (const auto& entry : cookies)
        m_git->RevokeInterfaceFromGlobal(entry.second);
    // CoUninitialize counts per thread, so it may only balance the CoInitializeEx made on this
    // same thread.
    if (std::this_thread::get_id() == m_comThread)
        CoUninitialize();
}

void ComAutomationControls::signalStarted()
{
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        m_startSignalled = true;
    }
    m_startChanged.notify_all();
    setStarted(true);
}

// A signal given before the wait is kept in the flag and ends the wait at once. The wait uses it
// up, so two signals before one wait count as one.
void ComAutomationControls::waitForStart()
{
    std::unique_lock<std::mutex> lock(m_startLock);
    m_startChanged.wait(lock, [this] { return m_startSignalled || m_startWaitReleased; });
    m_startSignalled = false;
}

void ComAutomationControls::releaseStartWait()
{
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        // Stays set, so later waits return immediately too.
        m_startWaitReleased = true;
    }
    m_startChanged.notify_all();
}

void ComAutomationControls::enableReceiverApp(IReceiverApplication* application)
{
    ITypeLib* library = nullptr;
    const std::u16string libraryFile = QString::fromStdString(m_typeLibraryFile).toStdU16String();
    // REGKIND_NONE loads the library without registering it: this only proves the file is
    // readable, before anything needs undoing.
    if (FAILED(LoadTypeLibEx(libraryFile.c_str(), REGKIND_NONE, &library)) || !library)
        throw CoQxreceiverException("Unable to register type library marshaller.");
    library->Release();

    std::lock_guard<std::mutex> lock(m_classLock);
    if (m_classFactory)
        throw CoQxreceiverException("Failed to register the class factory");
    // Held here until the class table holds it.
    auto factory = Platform::ComPtr<CoQxreceiverClassFactory>(new CoQxreceiverClassFactory(m_creator));
    DWORD cookie = 0;
    // Suspended registration holds clients back until CoResumeClassObjects, so the application and
    // director below are in place before the first request. Single use means that one client takes
    // this registration and a later one needs another server process.
    if (FAILED(CoRegisterClassObject(CLSID_CoQxreceiverApp, factory.get(), CLSCTX_LOCAL_SERVER,
                                     REGCLS_SUSPENDED | REGCLS_SINGLEUSE, &cookie)))
        throw CoQxreceiverException("Failed to register the class factory");
    CoQxreceiverClassFactory::setApplication(application);
    factory->setUiDirector(application ? dynamic_cast<IAutomationDirector*>(application->getUiDirector()) : nullptr);
    if (FAILED(CoResumeClassObjects())) {
        CoRevokeClassObject(cookie);
        CoQxreceiverClassFactory::setApplication(nullptr);
        throw CoQxreceiverException("Failed kicking off class factories");
    }
    // Set only after success: a non-null m_classFactory tells revokeClassObject that there is
    // something to revoke, and makes a second enable fail.
    m_classObjectCookie = cookie;
    m_classFactory = factory.get();
}

void ComAutomationControls::disableReceiverApp()
{
    revokeClassObject();
    setStarted(false);
}

// Can be called repeatedly; without a registration it changes nothing, so the destructor may
// follow disableReceiverApp.
void ComAutomationControls::revokeClassObject()
{
    std::lock_guard<std::mutex> lock(m_classLock);
    if (m_classFactory) {
        CoRevokeClassObject(m_classObjectCookie);
        m_classObjectCookie = 0;
        m_classFactory = nullptr;
        // Objects that clients still hold must not stop an application that
        // may be gone by the time they are released.
        CoQxreceiverClassFactory::setApplication(nullptr);
    }
}

std::string ComAutomationControls::getProxyString()
{
    return std::string();
}

// Keeps one cookie for each object address. If an object held under cookie 5 is registered again
// and gets 9, the map keeps 9 and 5 is revoked. A failed registration also drops the earlier
// cookie.
bool ComAutomationControls::registerInterfaceInGit(IUnknown* object, REFIID riid)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(object);
    DWORD cookie = 0;
    const bool registered = SUCCEEDED(m_git->RegisterInterfaceInGlobal(object, riid, &cookie));
    DWORD replaced = 0;
    {
        std::lock_guard<std::mutex> lock(m_cookieLock);
        const auto found = m_cookies.find(key);
        if (found != m_cookies.end()) {
            replaced = found->second;
            m_cookies.erase(found);
        }
        if (registered)
            m_cookies[key] = cookie;
    }
    if (replaced != 0)
        m_git->RevokeInterfaceFromGlobal(replaced);
    return registered;
}

// The pointer serves only as a key and is not dereferenced. On success the caller owns a reference
// to the returned interface; null means no entry or a refusal by the table.
void* ComAutomationControls::getInterfaceFromGit(const void* pointer, REFIID riid)
{
    const DWORD cookie = findGitCookie(pointer);
    if (cookie == 0)
        return nullptr;
    void* object = nullptr;
    if (FAILED(m_git->GetInterfaceFromGlobal(cookie, riid, &object)))
        return nullptr;
    return object;
}

void ComAutomationControls::revokeInterfaceFromGit(const void* pointer)
{
    DWORD cookie = 0;
    {
        std::lock_guard<std::mutex> lock(m_cookieLock);
        const auto found = m_cookies.find(reinterpret_cast<uintptr_t>(pointer));
        if (found == m_cookies.end())
            return;
        cookie = found->second;
        // Erased before revoking, so two callers cannot revoke the same cookie.
        m_cookies.erase(found);
    }
    m_git->RevokeInterfaceFromGlobal(cookie);
}

DWORD ComAutomationControls::findGitCookie(const void* pointer)
{
    std::lock_guard<std::mutex> lock(m_cookieLock);
    const auto found = m_cookies.find(reinterpret_cast<uintptr_t>(pointer));
    // Zero can stand for "not found" because the table never issues it as a valid cookie.
    return found == m_cookies.end() ? 0 : found->second;
}

} // namespace Receiver

namespace Receiver {

// Null when there are no current controls or they are of another kind. The result shares
// ownership, so the controls outlive the caller's use.
std::shared_ptr<ComAutomationControls> ComAutomationControls::current()
{
    return std::dynamic_pointer_cast<ComAutomationControls>(AutomationControls::pin());
}

// Static, so registration needs no COM set-up from the constructor; the library path comes from
// the program's place, not from m_typeLibraryFile.
bool ComAutomationControls::registerServer()
{
    return ComServerRegistration::registerServer(ComServerRegistration::programPath(),
                                                 ComServerRegistration::typeLibraryBesideProgram());
}

bool ComAutomationControls::unregisterServer()
{
    return ComServerRegistration::unregisterServer(ComServerRegistration::typeLibraryBesideProgram());
}

} // namespace Receiver
