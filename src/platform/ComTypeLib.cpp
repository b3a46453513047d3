/*
 * Opens a type library by path and wraps its description in a new object for the caller. The
 * registry is asked for a known description first, and a file is loaded only when it has none.
 * Removing a registration is passed straight on to the same registry.
 */
#include "platform/ComTypeLib.h"

#include "platform/ComTypeLibObject.h"
#include "platform/ComTypeLibRegistry.h"

#include <new>

HRESULT LoadTypeLibEx(const char16_t* path, REGKIND kind, ITypeLib** library)
{
    if (library == nullptr)
        return E_INVALIDARG;
    *library = nullptr;
    if (path == nullptr || (kind != REGKIND_DEFAULT && kind != REGKIND_REGISTER && kind != REGKIND_NONE))
        return E_INVALIDARG;
    Platform::ComTypeLibRegistry& registry = Platform::ComTypeLibRegistry::instance();
    std::u16string registeredPath = path;
    const Platform::ComTypeLibDescription* description = registry.find(path);
    if (description == nullptr)
        description = registry.loadFile(path, registeredPath);
    if (description == nullptr)
        return TYPE_E_CANTLOADLIBRARY;
    // Of the three kinds, this one alone changes the registry. It runs before the object is
    // created, so a failed registration returns with *library still null and nothing to release.
    if (kind == REGKIND_REGISTER) {
        const HRESULT registered = registry.registerLibrary(*description, registeredPath);
        if (FAILED(registered))
            return registered;
    }
    *library = new (std::nothrow) Platform::ComTypeLibObject(*description);
    return *library == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT UnRegisterTypeLib(const GUID& libraryId, uint16_t majorVersion, uint16_t minorVersion, uint32_t localeId,
                          SYSKIND systemKind)
{
    return Platform::ComTypeLibRegistry::instance().unregisterLibrary(libraryId, majorVersion, minorVersion,
                                                                      localeId, systemKind);
}
