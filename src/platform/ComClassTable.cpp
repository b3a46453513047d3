/*
 * Makes objects from class ids. Registrations go into one process-wide cookie table;
 * CoCreateInstance takes the class object for an id from it, asks that for IClassFactory and lets
 * the factory make the object. Registering, resuming and creating consult the fault injection
 * before they touch the table, so an injected failure leaves it unchanged.
 */
#include "platform/ComClassTable.h"

#include "platform/ComCookieTable.h"
#include "platform/ComFaultInjection.h"
#include "platform/ComGlobalInterfaceTable.h"

#include <future>

namespace {

// REGCLS_SINGLEUSE is 0 and has no bit to test, so single use is read from the absence of
// REGCLS_MULTIPLEUSE. The mask is 0x5; a flag such as 0x2 is refused.
constexpr DWORD kKnownRegisterFlags = REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED;

Platform::ComCookieTable& classObjects()
{
    static Platform::ComCookieTable table;
    return table;
}

} // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD, DWORD flags, DWORD* cookie)
{
    if (!classObject || !cookie || (flags & ~kKnownRegisterFlags) != 0)
        return E_INVALIDARG;
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::RegisterClassObject);
    if (FAILED(injected))
        return injected;
    *cookie = classObjects().add(clsid, classObject, (flags & REGCLS_SUSPENDED) == 0,
                                 (flags & REGCLS_MULTIPLEUSE) == 0);
    return S_OK;
}

HRESULT CoResumeClassObjects()
{
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::ResumeClassObjects);
    if (FAILED(injected))
        return injected;
    classObjects().activateAll();
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    return classObjects().remove(cookie) ? S_OK : CO_E_OBJNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::CreateInstance);
    if (FAILED(injected))
        return injected;
    if (clsid == CLSID_StdGlobalInterfaceTable) {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IGlobalInterfaceTable* table = Platform::ComGlobalInterfaceTable::create();
        if (!table)
            return E_FAIL;
        const HRESULT asked = table->QueryInterface(riid, object);
        if (FAILED(asked))
            *object = nullptr;
        return asked;
    }
    // Taking uses up a single-use registration even when a later step here fails. The pointer
    // keeps the class object alive if another thread revokes its cookie meanwhile.
    const Platform::ComPtr<IUnknown> classObject = classObjects().take(clsid);
    if (!classObject)
        return REGDB_E_CLASSNOTREG;
    Platform::ComPtr<IClassFactory> factory;
    const HRESULT asked = classObject->QueryInterface(IID_IClassFactory, factory.putVoid());
    if (FAILED(asked) || !factory)
        return E_NOINTERFACE;
    // The lambda captures this call's locals by reference, which holds because get() blocks until
    // the thread has finished. An exception from CreateInstance is rethrown here.
    const HRESULT made = std::async(std::launch::async, [&] { return factory->CreateInstance(outer, riid, object); }).get();
    if (FAILED(made))
        *object = nullptr;
    return made;
}

namespace Platform {

size_t ComClassTable::registrationCount()
{
    return classObjects().size();
}

void ComClassTable::suspendAll()
{
    classObjects().deactivateAll();
}

} // namespace Platform
