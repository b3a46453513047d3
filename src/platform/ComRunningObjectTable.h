#pragma once
// The process's running-object table: objects that a running program
// publishes under a class id for others to find. One table per process;
// every call is safe from any thread.
//
//   DWORD cookie = 0;
//   RegisterActiveObject(object, clsid, ACTIVEOBJECT_STRONG, &cookie);
//   IUnknown* found = nullptr;
//   GetActiveObject(clsid, nullptr, &found); // one reference for the caller
//   RevokeActiveObject(cookie, nullptr);
//
// Entries always hold a reference (weak entries are taken as strong). A
// class published twice is found through its latest entry.
#include "platform/ComUnknown.h"

#include <cstddef>

enum : DWORD {
    ACTIVEOBJECT_STRONG = 0x0,
    ACTIVEOBJECT_WEAK = 0x1,
};

// Keeps a reference to object under clsid and gives the entry's cookie
// (never 0). E_INVALIDARG for a null object or cookie or unknown flags, or
// an injected failure (nothing registered).
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
// Removes the entry and releases its object; E_INVALIDARG for a cookie
// that names none. reserved is ignored.
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
// *object = the latest object published under clsid, with one reference
// for the caller; MK_E_UNAVAILABLE (and null) when there is none,
// E_INVALIDARG for a null object. reserved is ignored.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);

namespace Platform {

class ComRunningObjectTable
{
public:
    // Entries held. For tests.
    static size_t entryCount();
};

} // namespace Platform
