#pragma once
// VARIANT: a value tagged with its type. The layer knows VT_EMPTY, the
// scalars VT_I1, VT_UI1, VT_I4, VT_R4, VT_BSTR, VT_UNKNOWN and arrays of
// those or of VARIANTs (VT_ARRAY | element type). A VARIANT owns its
// text, object reference or array: VariantClear gives them back,
// VariantCopy makes deep copies.
//
//   VARIANT value;
//   VariantInit(&value);
//   value.vt = VT_BSTR;
//   value.bstrVal = SysAllocString(u"text");
//   VariantClear(&value);
#include "platform/ComString.h"
#include "platform/ComUnknown.h"

using VARTYPE = uint16_t;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_BSTR = 8,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    // Type codes a type description uses for what is no value.
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_USERDEFINED = 29,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct SAFEARRAY;

struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        CHAR cVal;
        BYTE bVal;
        LONG lVal;
        FLOAT fltVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        SAFEARRAY* parray;
    };
};

// Makes the value VT_EMPTY without looking at what it held.
void VariantInit(VARIANT* value);
// Gives back what the value owns and makes it VT_EMPTY. E_INVALIDARG for
// null, DISP_E_BADVARTYPE (value unchanged) for a type the layer does not
// know, DISP_E_ARRAYISLOCKED for an array whose data is accessed.
HRESULT VariantClear(VARIANT* value);
// Clears destination, then makes it a deep copy of source (texts and arrays
// copied, object references added). E_OUTOFMEMORY leaves destination empty.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
