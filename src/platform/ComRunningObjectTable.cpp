/*
 * Lets code publish an object under a class id and look it up again, through a single cookie table
 * that all the functions here share. Registering checks its arguments and any injected failure
 * before it touches the table, revoking goes by cookie, and a lookup detaches the pointer it finds
 * so that its reference passes to the caller.
 */
#include "platform/ComRunningObjectTable.h"

#include "platform/ComCookieTable.h"
#include "platform/ComFaultInjection.h"

namespace {

constexpr DWORD kKnownActiveFlags = ACTIVEOBJECT_STRONG | ACTIVEOBJECT_WEAK;

Platform::ComCookieTable& runningObjects()
{
    // Built on first use, which C++ makes thread-safe, so registration works even during static
    // initialisation elsewhere.
    static Platform::ComCookieTable table;
    return table;
}

} // namespace

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie)
{
    if (!object || !cookie || (flags & ~kKnownActiveFlags) != 0)
        return E_INVALIDARG;
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::RegisterActiveObject);
    if (FAILED(injected))
        return injected;
    *cookie = runningObjects().add(clsid, object, true);
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*)
{
    return runningObjects().remove(cookie) ? S_OK : E_INVALIDARG;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = runningObjects().find(clsid).detach();
    return *object ? S_OK : MK_E_UNAVAILABLE;
}

namespace Platform {

size_t ComRunningObjectTable::entryCount()
{
    return runningObjects().size();
}

} // namespace Platform
