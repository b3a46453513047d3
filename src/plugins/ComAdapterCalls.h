#pragma once
// What the COM adapters of the plug-in objects share: a call whose every
// exception becomes an ERROR line and E_FAIL (no exception leaves a COM
// method), a list of strings handed to the plug-in, and the hand-out of a
// further adapter.
#include "core/Log.h"
#include "plugins/ComValueConversions.h"

#include <utility>

namespace KvrPlugin {

class ComAdapterCalls
{
public:
    // The result of body; E_FAIL with failureText logged when it throws.
    template <class Body> static HRESULT guarded(const char* failureText, Body body) noexcept
    {
        try {
            return body();
        } catch (...) {
            logFailure(failureText);
            return E_FAIL;
        }
    }

    // *out = a new Adapter over what make() returns and the family's
    // thread, with the one reference the plug-in owns. On any failure *out
    // is null, failureText is logged, nothing is left behind and the result
    // is E_FAIL. E_INVALIDARG (nothing called) for a null out.
    template <class Adapter, class Interface, class Make, class Thread>
    static HRESULT handOut(const char* failureText, Interface** out, const Thread& thread, Make make) noexcept
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        return guarded(failureText, [&] {
            Adapter* adapter = new Adapter(make(), thread);
            adapter->AddRef();
            *out = adapter;
            return S_OK;
        });
    }

    // *out = the list that list() returns, as stringsToVariant makes it, and
    // its result; a failing conversion logs conversionText, an exception
    // failureText (E_FAIL). E_INVALIDARG (nothing called) for a null out.
    template <class List>
    static HRESULT strings(const char* failureText, const char* conversionText, VARIANT* out, List list) noexcept
    {
        if (!out)
            return E_INVALIDARG;
        VariantInit(out);
        return guarded(failureText, [&] {
            const HRESULT result = stringsToVariant(list(), out);
            if (FAILED(result))
                logFailure(conversionText);
            return result;
        });
    }

private:
    static void logFailure(const char* failureText) noexcept
    {
        try {
            QX_LOG_ERROR(failureText);
        } catch (...) {
        }
    }
};

} // namespace KvrPlugin
