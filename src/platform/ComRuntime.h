#pragma once
// The in-process component layer's result codes and its per-thread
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
#include <cstdint>

using HRESULT = int32_t;
using DWORD = uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000A);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);

constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}
constexpr bool FAILED(HRESULT result)
{
    return result < 0;
}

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
