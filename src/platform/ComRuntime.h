#pragma once
// The in-process component layer's per-thread
// initialisation. A thread joins one concurrency model with CoInitializeEx
// and leaves it with as many CoUninitialize calls as it had successful
// CoInitializeEx calls:
//
//   if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
//       ...                // S_OK the first time, S_FALSE when already joined
//       CoUninitialize();
//   }
//
// A thread that already joined the other model gets RPC_E_CHANGED_MODE and
// stays as it was (that call is not to be balanced). Nothing is shared
// between threads except the failure a test injects.
#include "platform/ComResult.h"

enum : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

// S_OK when the calling thread joins the model, S_FALSE when it had joined
// it already (counted), RPC_E_CHANGED_MODE when it is in the other model,
// E_INVALIDARG for a reserved pointer or an unknown flag, or the injected
// failure.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
// Takes back one successful CoInitializeEx of the calling thread; the thread
// leaves its model with the last one. Nothing when the thread has none.
void CoUninitialize();

enum : DWORD {
    RPC_C_AUTHN_LEVEL_DEFAULT = 0,
    RPC_C_AUTHN_LEVEL_NONE = 1,
    RPC_C_IMP_LEVEL_DEFAULT = 0,
    RPC_C_IMP_LEVEL_IDENTIFY = 2,
    RPC_C_IMP_LEVEL_IMPERSONATE = 3,
    EOAC_NONE = 0,
};

// Process-wide call security. Calls never leave the process here, so the
// settings are accepted and ignored: S_OK, or the failure injected for
// ComOperation::InitializeSecurity.
HRESULT CoInitializeSecurity(void* securityDescriptor, LONG authenticationServiceCount,
                             void* authenticationServices, void* reserved1, DWORD authenticationLevel,
                             DWORD impersonationLevel, void* authenticationList, DWORD capabilities,
                             void* reserved3);

namespace Platform {

class ComRuntime
{
public:
    enum class Model { None, Multithreaded, ApartmentThreaded };

    // The calling thread's model, and how many CoInitializeEx calls it has
    // yet to balance.
    static Model threadModel();
    static int threadInitializeCount();

    // Makes every following CoInitializeEx, on any thread, fail with the
    // code without joining (S_OK stops the failures). For tests.
    static void setInitializeFailure(HRESULT failure);
};

} // namespace Platform
