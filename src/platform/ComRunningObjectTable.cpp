#include "platform/ComRunningObjectTable.h"

#include "platform/ComFaultInjection.h"
#include "platform/ComPtr.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

using Platform::ComPtr;

struct Entry
{
    DWORD cookie;
    CLSID clsid;
    ComPtr<IUnknown> object;
};

constexpr DWORD kKnownActiveFlags = ACTIVEOBJECT_STRONG | ACTIVEOBJECT_WEAK;

std::mutex s_entriesLock;
std::vector<Entry> s_entries;
DWORD s_lastEntryCookie = 0;

// A cookie no entry holds; never 0. Under s_entriesLock.
DWORD nextEntryCookie()
{
    for (;;) {
        if (++s_lastEntryCookie == 0)
            continue;
        const bool taken = std::any_of(s_entries.begin(), s_entries.end(),
                                       [](const Entry& e) { return e.cookie == s_lastEntryCookie; });
        if (!taken)
            return s_lastEntryCookie;
    }
}

} // namespace

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie)
{
    if (!object || !cookie || (flags & ~kKnownActiveFlags) != 0)
        return E_INVALIDARG;
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::RegisterActiveObject);
    if (FAILED(injected))
        return injected;
    ComPtr<IUnknown> held(object);
    std::lock_guard<std::mutex> lock(s_entriesLock);
    const DWORD made = nextEntryCookie();
    s_entries.push_back(Entry{made, clsid, std::move(held)});
    *cookie = made;
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*)
{
    ComPtr<IUnknown> released; // given back outside the lock
    {
        std::lock_guard<std::mutex> lock(s_entriesLock);
        const auto found =
            std::find_if(s_entries.begin(), s_entries.end(), [cookie](const Entry& e) { return e.cookie == cookie; });
        if (found == s_entries.end())
            return E_INVALIDARG;
        released = std::move(found->object);
        s_entries.erase(found);
    }
    return S_OK;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    std::lock_guard<std::mutex> lock(s_entriesLock);
    const auto found =
        std::find_if(s_entries.rbegin(), s_entries.rend(), [&clsid](const Entry& e) { return e.clsid == clsid; });
    if (found == s_entries.rend())
        return MK_E_UNAVAILABLE;
    *object = ComPtr<IUnknown>(found->object).detach();
    return S_OK;
}

namespace Platform {

size_t ComRunningObjectTable::entryCount()
{
    std::lock_guard<std::mutex> lock(s_entriesLock);
    return s_entries.size();
}

} // namespace Platform
