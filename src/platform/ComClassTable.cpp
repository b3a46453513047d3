#include "platform/ComClassTable.h"

#include "platform/ComFaultInjection.h"
#include "platform/ComPtr.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

using Platform::ComPtr;

struct Registration
{
    DWORD cookie;
    CLSID clsid;
    ComPtr<IUnknown> classObject;
    bool suspended;
};

constexpr DWORD kKnownRegisterFlags = REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED;

std::mutex s_tableLock;
std::vector<Registration> s_registrations;
DWORD s_lastRegistrationCookie = 0;

// A cookie no registration holds; never 0. Under s_tableLock.
DWORD nextRegistrationCookie()
{
    for (;;) {
        if (++s_lastRegistrationCookie == 0)
            continue;
        const bool taken = std::any_of(s_registrations.begin(), s_registrations.end(),
                                       [](const Registration& r) { return r.cookie == s_lastRegistrationCookie; });
        if (!taken)
            return s_lastRegistrationCookie;
    }
}

} // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD, DWORD flags, DWORD* cookie)
{
    if (!classObject || !cookie || (flags & ~kKnownRegisterFlags) != 0)
        return E_INVALIDARG;
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::RegisterClassObject);
    if (FAILED(injected))
        return injected;
    ComPtr<IUnknown> held(classObject);
    std::lock_guard<std::mutex> lock(s_tableLock);
    const DWORD made = nextRegistrationCookie();
    s_registrations.push_back(Registration{made, clsid, std::move(held), (flags & REGCLS_SUSPENDED) != 0});
    *cookie = made;
    return S_OK;
}

HRESULT CoResumeClassObjects()
{
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::ResumeClassObjects);
    if (FAILED(injected))
        return injected;
    std::lock_guard<std::mutex> lock(s_tableLock);
    for (Registration& registration : s_registrations)
        registration.suspended = false;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    ComPtr<IUnknown> released; // given back outside the lock
    {
        std::lock_guard<std::mutex> lock(s_tableLock);
        const auto found = std::find_if(s_registrations.begin(), s_registrations.end(),
                                        [cookie](const Registration& r) { return r.cookie == cookie; });
        if (found == s_registrations.end())
            return CO_E_OBJNOTREG;
        released = std::move(found->classObject);
        s_registrations.erase(found);
    }
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::CreateInstance);
    if (FAILED(injected))
        return injected;
    ComPtr<IUnknown> classObject;
    {
        std::lock_guard<std::mutex> lock(s_tableLock);
        const auto found = std::find_if(s_registrations.rbegin(), s_registrations.rend(),
                                        [&clsid](const Registration& r) { return !r.suspended && r.clsid == clsid; });
        if (found == s_registrations.rend())
            return REGDB_E_CLASSNOTREG;
        classObject = found->classObject;
    }
    ComPtr<IClassFactory> factory;
    const HRESULT asked = classObject->QueryInterface(IID_IClassFactory, factory.putVoid());
    if (FAILED(asked) || !factory)
        return E_NOINTERFACE;
    const HRESULT made = factory->CreateInstance(outer, riid, object);
    if (FAILED(made))
        *object = nullptr;
    return made;
}

namespace Platform {

size_t ComClassTable::registrationCount()
{
    std::lock_guard<std::mutex> lock(s_tableLock);
    return s_registrations.size();
}

} // namespace Platform
