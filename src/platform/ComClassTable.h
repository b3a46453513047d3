#pragma once
// The process's class table: class objects registered under their class
// ids, and CoCreateInstance, which makes an object through the class
// object of a class. One table per process (the layer is one shared
// library); every call is safe from any thread.
//
//   DWORD cookie = 0;
//   CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER,
//                         REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
//   CoResumeClassObjects();             // now CoCreateInstance finds it
//   CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, &object);
//   CoRevokeClassObject(cookie);
//
// The class contexts name where a server runs; in one process they are
// accepted and ignored. A class registered twice is served by its latest
// active registration. The class object's CreateInstance runs on a thread
// of its own while the caller waits, as a server's call thread would run it.
// The global interface table's class (ComGlobalInterfaceTable.h) is made
// without a registration.
#include "platform/ComClassFactory.h"

#include <cstddef>

enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

enum : DWORD {
    REGCLS_SINGLEUSE = 0x0, // serves one CoCreateInstance, then "class not registered"
    REGCLS_MULTIPLEUSE = 0x1,
    REGCLS_SUSPENDED = 0x4, // not served until CoResumeClassObjects
};

// Keeps a reference to classObject (which must answer IClassFactory when an
// object is made) and gives the registration's cookie (never 0).
// E_INVALIDARG for a null object or cookie or unknown flags, or an injected
// failure (nothing registered).
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags,
                              DWORD* cookie);
// Makes every suspended registration active (a single-use registration
// that has served stays out of use).
HRESULT CoResumeClassObjects();
// Removes the registration and releases its class object;
// CO_E_OBJNOTREG for a cookie not registered.
HRESULT CoRevokeClassObject(DWORD cookie);
// *object = a new object of the class asked for as riid, through the
// class object's CreateInstance. REGDB_E_CLASSNOTREG when no active
// registration serves the class, E_NOINTERFACE when the class object is no
// IClassFactory, E_INVALIDARG for a null object; else the class object's
// result. *object is null on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

namespace Platform {

class ComClassTable
{
public:
    // Registrations held, active or suspended. For tests.
    static size_t registrationCount();
    // Suspends every registration (the server-process count fell to 0).
    static void suspendAll();
};

} // namespace Platform
