/*
 * Tracks which concurrency model the calling thread is in and how many initialisations it still
 * has to balance. That state is thread-local and needs no lock; the failure a test injects is
 * shared by all threads and therefore atomic.
 */
#include "platform/ComRuntime.h"

#include "platform/ComFaultInjection.h"

#include <atomic>

namespace {

using Model = Platform::ComRuntime::Model;

struct ThreadState
{
    Model model = Model::None;
    int count = 0;
};

thread_local ThreadState t_state;
std::atomic<HRESULT> s_injectedFailure{S_OK};

constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

} // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coInit)
{
    if (reserved || (coInit & ~kKnownFlags) != 0)
        return E_INVALIDARG;
    // Read before the thread's state, so a thread that has already joined fails too and its count
    // stays as it was.
    const HRESULT injected = s_injectedFailure.load();
    if (FAILED(injected))
        return injected;
    // COINIT_MULTITHREADED is 0 and has no bit to test, so the absence of the apartment flag
    // selects it.
    const Model wanted =
        (coInit & COINIT_APARTMENTTHREADED) ? Model::ApartmentThreaded : Model::Multithreaded;
    if (t_state.count > 0) {
        if (t_state.model != wanted)
            return RPC_E_CHANGED_MODE;
        ++t_state.count;
        return S_FALSE;
    }
    t_state.model = wanted;
    t_state.count = 1;
    return S_OK;
}

void CoUninitialize()
{
    if (t_state.count == 0)
        return;
    if (--t_state.count == 0)
        t_state.model = Model::None;
}

namespace Platform {

ComRuntime::Model ComRuntime::threadModel()
{
    return t_state.model;
}

int ComRuntime::threadInitializeCount()
{
    return t_state.count;
}

void ComRuntime::setInitializeFailure(HRESULT failure)
{
    // Success codes such as S_FALSE are stored as S_OK and so end the failures as well.
    s_injectedFailure.store(FAILED(failure) ? failure : S_OK);
}

} // namespace Platform

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*)
{
    return Platform::ComFaultInjection::check(Platform::ComOperation::InitializeSecurity);
}
