#pragma once
// The component automation server: the receiver's class object, registered
// once the UI director exists, and the process's global interface table,
// through which the automation objects keep their clients' call-back
// interfaces. In-process clients reach it with CoCreateInstance
// (CLSID_CoQxreceiverApp); cross-process automation goes through the Ice
// server.
//
//   auto* server = new Receiver::ComAutomationControls(creator); // COM joined
//   Receiver::AutomationControls::setInstance(server);
//   server->enableReceiverApp(application);  // the class object is served
//   server->waitForStart();                  // until a client says Start
//
// registerServer/unregisterServer write and remove the server's entries in
// the user's Software\Classes (the merged HKEY_CLASSES_ROOT) with those of
// its type library.
#include "app/AutomationControls.h"
#include "automation/CoQxreceiverClassFactory.h"
#include "platform/ComGlobalInterfaceTable.h"
#include "platform/ComPtr.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Receiver {

class ComAutomationControls : public AutomationControls
{
public:
    // The type library's file name, found in the working folder (the
    // registered server's folder when the program was started for a client).
    static const char* const kTypeLibraryFile;

    // Joins the calling thread to the multithreaded model and takes the
    // global interface table; throws CoQxreceiverException "Failed to
    // initialize COM" or "Failed to initialize the GIT". The class factory
    // makes application objects with creator; typeLibraryFile names the
    // library that enableReceiverApp loads.
    explicit ComAutomationControls(CoQxreceiverClassFactory::Creator creator,
                                   std::string typeLibraryFile = kTypeLibraryFile);
    // Revokes the class object, gives back the call-backs still kept and
    // leaves the model when run on the constructing thread.
    ~ComAutomationControls() override;

    // Sets the start event, then the started flag.
    void signalStarted() override;
    // Until the start event is set (consuming it) or releaseStartWait.
    void waitForStart() override;
    // Loads the type library, registers the class factory suspended and for
    // a single use, gives it the application and its director and resumes
    // it; throws CoQxreceiverException "Unable to register type library
    // marshaller.", "Failed to register the class factory" or "Failed
    // kicking off class factories" (nothing stays registered then).
    void enableReceiverApp(IReceiverApplication* application) override;
    // Revokes the class object and clears the started flag.
    void disableReceiverApp() override;
    // Empty: component clients find the server through the class table.
    std::string getProxyString() override;
    void releaseStartWait() override;

    // Keeps the interface in the global interface table under its pointer
    // value (replacing an earlier entry of the same pointer); false when the
    // table refused it.
    virtual bool registerInterfaceInGit(IUnknown* object, REFIID riid);
    // The kept interface as riid with one reference for the caller, or null
    // for a pointer never kept (the table is not asked then) or a refusal.
    virtual void* getInterfaceFromGit(const void* pointer, REFIID riid);
    // Forgets the pointer's entry, if any.
    virtual void revokeInterfaceFromGit(const void* pointer);
    // The pointer's table cookie, or 0.
    virtual DWORD findGitCookie(const void* pointer);

    // getInterfaceFromGit as an owning pointer to I.
    template <class I> Platform::ComPtr<I> getInterface(const void* pointer)
    {
        return Platform::ComPtr<I>::adopt(static_cast<I*>(getInterfaceFromGit(pointer, Platform::iidOf<I>())));
    }

    // The current server when it is the component server, else null (the
    // automation objects reach the global interface table through it); kept
    // alive while the caller holds it.
    static std::shared_ptr<ComAutomationControls> current();

    // The registration switches; false when a registry or type-library step
    // failed (the steps after it are still tried).
    static bool registerServer();
    static bool unregisterServer();

private:
    void revokeClassObject();

    const CoQxreceiverClassFactory::Creator m_creator;
    const std::string m_typeLibraryFile;
    const std::thread::id m_comThread;

    std::mutex m_classLock; // the class object
    DWORD m_classObjectCookie = 0;
    CoQxreceiverClassFactory* m_classFactory = nullptr; // held by the class table

    Platform::ComPtr<IGlobalInterfaceTable> m_git;
    std::mutex m_cookieLock;
    std::map<uintptr_t, DWORD> m_cookies;

    std::mutex m_startLock;
    std::condition_variable m_startChanged;
    bool m_startSignalled = false; // automatic reset: one wait consumes it
    bool m_startWaitReleased = false;
};

} // namespace Receiver
