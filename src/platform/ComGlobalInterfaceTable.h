#pragma once
// The process's global interface table: interface pointers kept under a
// cookie, each with one reference, so that a pointer received on one thread
// is fetched again on whichever thread uses it. Safe from any thread.
//
//   Platform::ComPtr<IGlobalInterfaceTable> table;
//   CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
//                    IID_IGlobalInterfaceTable, table.putVoid());
//   DWORD cookie = 0;
//   table->RegisterInterfaceInGlobal(handler, IID_IMyEvents, &cookie);
//   Platform::ComPtr<IMyEvents> events;
//   table->GetInterfaceFromGlobal(cookie, IID_IMyEvents, events.putVoid());
//   table->RevokeInterfaceFromGlobal(cookie);
#include "platform/ComUnknown.h"

#include <cstddef>

struct IGlobalInterfaceTable : public IUnknown
{
    // Keeps a reference to object, registered as riid; the cookie is never 0.
    // E_INVALIDARG for a null object or cookie, or an injected failure
    // (nothing kept).
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
    // Releases the kept reference; E_INVALIDARG for a cookie not registered.
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    // *object = the kept object's riid with one reference for the caller;
    // E_INVALIDARG for a cookie not registered or a null object, else the
    // object's answer to riid. *object is null on every failure.
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};
QX_COM_INTERFACE_ID(IGlobalInterfaceTable, "{00000146-0000-0000-C000-000000000046}");
constexpr IID IID_IGlobalInterfaceTable = Platform::iidOf<IGlobalInterfaceTable>();
// The class of the table, made by CoCreateInstance without a registration.
constexpr CLSID CLSID_StdGlobalInterfaceTable = Platform::guidLiteral("{00000323-0000-0000-C000-000000000046}");

namespace Platform {

class ComGlobalInterfaceTable
{
public:
    // The one table of the process, with one reference for the caller; null
    // when the failure injected for CreateGlobalInterfaceTable applies.
    static IGlobalInterfaceTable* create();
    // Entries held. For tests.
    static size_t entryCount();
};

} // namespace Platform
