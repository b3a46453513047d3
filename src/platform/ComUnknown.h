#pragma once
// The root interface of the in-process component layer, and how an
// interface names its identifier.
//
// Every interface derives from IUnknown and states its identifier once, at
// global scope, after its declaration:
//
//   struct IMyThing : IUnknown { virtual HRESULT run() = 0; };
//   QX_COM_INTERFACE_ID(IMyThing, "{01234567-89AB-CDEF-0123-456789ABCDEF}");
//
//   void* object = nullptr;
//   unknown->QueryInterface(Platform::iidOf<IMyThing>(), &object);
//
// An interface without its identifier does not compile with iidOf.
#include "platform/ComGuid.h"

struct IUnknown
{
    // S_OK and *object = this interface with one reference more; else
    // E_NOINTERFACE and *object = null; E_INVALIDARG for a null object.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    // The count after the change.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

namespace Platform {

template <class Interface> struct InterfaceId; // specialised by QX_COM_INTERFACE_ID

template <class Interface> constexpr const IID& iidOf()
{
    return InterfaceId<Interface>::value;
}

} // namespace Platform

#define QX_COM_INTERFACE_ID(Interface, text)                                                                 \
    template <> struct Platform::InterfaceId<Interface>                                                      \
    {                                                                                                        \
        static constexpr IID value = Platform::guidLiteral(text);                                            \
    }

QX_COM_INTERFACE_ID(IUnknown, "{00000000-0000-0000-C000-000000000046}");

constexpr IID IID_IUnknown = Platform::guidLiteral("{00000000-0000-0000-C000-000000000046}");
// Named so that callers can ask for it and be refused: no object of the
// layer answers it.
constexpr IID IID_IDispatch = Platform::guidLiteral("{00020400-0000-0000-C000-000000000046}");
