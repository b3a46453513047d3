#pragma once
// SAFEARRAY: a counted array of one to 65535 dimensions. Element types:
// VT_I1, VT_UI1 (one byte), VT_I4 (four) and VT_VARIANT (VARIANTs, which
// the array owns). rgsabound holds one bound per dimension, dimension 1
// first. The data is contiguous, the first dimension varying fastest.
//
//   SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 64);
//   void* data = nullptr;
//   if (SUCCEEDED(SafeArrayAccessData(bytes, &data))) {
//       ... 64 bytes at data ...
//       SafeArrayUnaccessData(bytes);
//   }
//   SafeArrayDestroy(bytes);
#include "platform/ComVariant.h"

struct SAFEARRAYBOUND
{
    ULONG cElements;
    LONG lLbound;
};

enum : USHORT {
    FADF_HAVEVARTYPE = 0x0080,
    FADF_VARIANT = 0x0800,
};

struct SAFEARRAY
{
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    VARTYPE vt; // the element type
    void* pvData;
    SAFEARRAYBOUND rgsabound[1]; // cDims entries
};

// A zero-filled array (VARIANT elements VT_EMPTY); null for an unknown
// element type, no dimension or bounds, a size beyond 2^31 bytes or no
// memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
// One dimension of count elements from lowerBound.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
// *copy = a deep copy of the array (null for null); E_OUTOFMEMORY leaves
// *copy null.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
// Clears the elements and frees the array. S_OK for null;
// DISP_E_ARRAYISLOCKED (nothing freed) while the data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// 0 for null.
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
// Bounds of dimension (1 = the first); DISP_E_BADINDEX for a dimension the
// array lacks, E_INVALIDARG for a null argument. An empty dimension's upper
// bound is its lower bound minus 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// Locks the data (counted) and gives its address; E_INVALIDARG for a null
// argument. Each successful access is balanced by one unaccess
// (E_UNEXPECTED when nothing is accessed).
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// Stores a copy of *element (for VT_VARIANT a deep copy, the old element
// cleared) at the index, one entry per dimension. DISP_E_BADINDEX outside the
// bounds, E_INVALIDARG for a null argument, E_OUTOFMEMORY when a copy cannot
// be made (element unchanged).
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* element);
// Copies the element at the index into *element (for VT_VARIANT a deep copy
// into an uninitialised VARIANT the caller then clears).
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* element);
