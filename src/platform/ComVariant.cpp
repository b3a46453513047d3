/*
 * Starts, releases and duplicates tagged values, with the tag in vt choosing which union member is
 * touched. VariantCopy runs VariantClear on its destination, and VariantClear ends in VariantInit.
 * A destination must therefore already hold a valid value, if only VT_EMPTY.
 */
#include "platform/ComVariant.h"

#include "platform/ComSafeArray.h"

namespace {

bool isScalar(VARTYPE vt)
{
    return vt == VT_EMPTY || vt == VT_I1 || vt == VT_UI1 || vt == VT_I4 || vt == VT_R4;
}

} // namespace

void VariantInit(VARIANT* value)
{
    if (!value)
        return;
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->parray = nullptr;
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (value->vt == VT_UNKNOWN) {
        if (value->punkVal)
            value->punkVal->Release();
    } else if (value->vt & VT_ARRAY) {
        // A failed destroy returns before VariantInit, so the value keeps its tag and its array.
        const HRESULT result = SafeArrayDestroy(value->parray);
        if (FAILED(result))
            return result;
    } else if (!isScalar(value->vt)) {
        return DISP_E_BADVARTYPE;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    // Clearing the destination would free the source's own content here.
    if (destination == source)
        return S_OK;
    // Checked before the destination is cleared, so an unsupported source type leaves the
    // destination as it was.
    const VARTYPE vt = source->vt;
    if (!isScalar(vt) && vt != VT_BSTR && vt != VT_UNKNOWN && !(vt & VT_ARRAY))
        return DISP_E_BADVARTYPE;
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared))
        return cleared;
    // Stored only at the end, so a failed allocation leaves the destination VT_EMPTY and not
    // sharing the source's pointer.
    VARIANT copy = *source;
    if (vt == VT_BSTR) {
        if (source->bstrVal) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        }
    } else if (vt == VT_UNKNOWN) {
        if (copy.punkVal)
            copy.punkVal->AddRef();
    } else if (vt & VT_ARRAY) {
        const HRESULT result = SafeArrayCopy(source->parray, &copy.parray);
        if (FAILED(result))
            return result;
    }
    *destination = copy;
    return S_OK;
}
