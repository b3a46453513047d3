#pragma once
// The interface through which the class table makes objects of a class.
#include "platform/ComUnknown.h"

struct IClassFactory : IUnknown
{
    // A new object of the class, asked for as riid. outer is an aggregating
    // object (CLASS_E_NOAGGREGATION when the class refuses aggregation).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    // Holds (lock true) or lets go of the server; a no-op in one process.
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

QX_COM_INTERFACE_ID(IClassFactory, "{00000001-0000-0000-C000-000000000046}");

constexpr IID IID_IClassFactory = Platform::iidOf<IClassFactory>();
