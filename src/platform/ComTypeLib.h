#pragma once
// Type libraries of the component layer. A library is compiled into the
// module that carries it (a ComTypeLibDescription, declared as one of the
// module's type-library resources with ComTypeLibRegistry::addResource) and
// loaded by the path "<module file>/<resource index>":
//
//   ITypeLib* library = nullptr;
//   if (SUCCEEDED(LoadTypeLibEx(u"/opt/qx/qxreceiver/1", REGKIND_REGISTER, &library))) {
//       TLIBATTR* attributes = nullptr;
//       if (SUCCEEDED(library->GetLibAttr(&attributes))) {
//           UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
//                             attributes->lcid, attributes->syskind);
//           library->ReleaseTLibAttr(attributes);
//       }
//       library->Release();
//   }
//
// A path that names no compiled-in library is read as a text file
// (ComTypeLibText.h), relative to the working folder unless it is absolute;
// such a library is registered under the file's full path.
//
// Registering a library writes its entries into the current user's
// Software\Classes in the registry model: TypeLib\{LIBID}\<major>.<minor>
// (default value the library's name) with <lcid>\win32 (the path), and for
// every interface Interface\{IID} (the interface's name) with TypeLib (the
// LIBID, and Version). Unregistering removes them again.
#include "platform/ComResult.h"
#include "platform/ComString.h"
#include "platform/ComUnknown.h"
#include "platform/ComTypeLibDescription.h"

#include <cstdint>

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801C);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);

enum REGKIND : uint32_t {
    REGKIND_DEFAULT = 0,  // load only
    REGKIND_REGISTER = 1, // load and register
    REGKIND_NONE = 2,     // load only
};

struct TLIBATTR
{
    GUID guid;
    uint32_t lcid;
    SYSKIND syskind;
    uint16_t wMajorVerNum;
    uint16_t wMinorVerNum;
    uint16_t wLibFlags;
};

struct ITypeLib : public IUnknown
{
    // How many type infos the library holds.
    virtual uint32_t GetTypeInfoCount() = 0;
    // The kind and the GUID of the type info at an index
    // (TYPE_E_ELEMENTNOTFOUND past the last, E_INVALIDARG for a null out pointer).
    virtual HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoGuid(uint32_t index, GUID* guid) = 0;
    // The name and help string of the type info at an index, or of the library
    // for -1 (a null BSTR where there is none). Either out pointer may be null.
    virtual HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* docString) = 0;
    // The library's attributes, to be given back with ReleaseTLibAttr.
    virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;
    // The whole compiled-in description (methods, parameters, fields).
    virtual const Platform::ComTypeLibDescription& GetDescription() = 0;
};
QX_COM_INTERFACE_ID(ITypeLib, "{00020402-0000-0000-C000-000000000046}");
constexpr IID IID_ITypeLib = Platform::iidOf<ITypeLib>();

// Loads the library a path names and, with REGKIND_REGISTER, registers it.
// E_INVALIDARG for a null path or out pointer or an unknown kind;
// TYPE_E_CANTLOADLIBRARY when the path names no library; TYPE_E_REGISTRYACCESS
// when the entries cannot be written (none are left then).
HRESULT LoadTypeLibEx(const char16_t* path, REGKIND kind, ITypeLib** library);
// Removes the entries of a registered library; TYPE_E_REGISTRYACCESS when it
// is not registered (or the entries cannot be removed).
HRESULT UnRegisterTypeLib(const GUID& libraryId, uint16_t majorVersion, uint16_t minorVersion, uint32_t localeId,
                          SYSKIND systemKind);
