/*
 * Creates, copies, locks and indexes SAFEARRAYs. An array is two heap blocks, a descriptor with
 * its bounds at the end and a zeroed data block, and both are freed together. Creation limits the
 * total size, and the later count and offset arithmetic relies on that limit instead of checking
 * again. VARIANT elements own resources, so copy, put, get and destroy treat them one by one,
 * while the other types are moved as plain bytes. Accessing the data raises a lock count that
 * holds back destruction.
 */
#include "platform/ComSafeArray.h"

#include "platform/ComFaultInjection.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kMaxBytes = size_t{1} << 31;

// The size of one element in bytes; 0 marks a type that arrays cannot hold, and SafeArrayCreate
// refuses it.
ULONG elementSizeOf(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I4:
        return 4;
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

size_t elementCountOf(const SAFEARRAY* array)
{
    size_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d)
        count *= array->rgsabound[d].cElements; // bounded at creation
    return count;
}

// The struct already contains one bound, so only dims - 1 are added: three dimensions need room
// for two more. dims must be at least 1, or the unsigned subtraction wraps.
size_t descriptorSize(UINT dims)
{
    return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
}

// The element's offset in the data, or false outside the bounds.
bool offsetOf(const SAFEARRAY* array, const LONG* indices, size_t& offset)
{
    // Each dimension's stride is the product of the sizes before it. With 3 elements from 1 and 4
    // from 0, indices (2, 3) are 1 and 3 relative to their bounds, giving index 1 + 3 * 3 = 10,
    // which is byte 40 for VT_I4.
    size_t index = 0;
    size_t stride = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        const SAFEARRAYBOUND& bound = array->rgsabound[d];
        // Widened to 64 bits because an index far from its lower bound can overflow 32: 2147483647
        // against a lower bound of -1 is 2147483648.
        const int64_t relative = int64_t{indices[d]} - bound.lLbound;
        if (relative < 0 || relative >= int64_t{bound.cElements})
            return false;
        index += static_cast<size_t>(relative) * stride;
        stride *= bound.cElements;
    }
    offset = index * array->cbElements;
    return true;
}

// Must run before the data block is freed, since clearing a VARIANT releases what it refers to.
// Plain types have nothing to release.
void clearElements(SAFEARRAY* array)
{
    if (array->vt != VT_VARIANT)
        return;
    VARIANT* elements = static_cast<VARIANT*>(array->pvData);
    const size_t count = elementCountOf(array);
    for (size_t i = 0; i < count; ++i)
        VariantClear(&elements[i]);
}

void freeArray(SAFEARRAY* array)
{
    std::free(array->pvData);
    std::free(array);
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds)
{
    const ULONG elementSize = elementSizeOf(vt);
    if (elementSize == 0 || dims == 0 || dims > std::numeric_limits<USHORT>::max() || !bounds)
        return nullptr;
    // Checked after each factor, so the product cannot wrap round to a small size. VT_I4 with
    // 65536 by 65536 elements reaches 2^18 and then 2^34 bytes, and is refused. A dimension of 0
    // elements is accepted and makes the total 0.
    size_t bytes = elementSize;
    for (UINT d = 0; d < dims; ++d) {
        if (__builtin_mul_overflow(bytes, size_t{bounds[d].cElements}, &bytes) || bytes > kMaxBytes)
            return nullptr;
    }
    if (FAILED(Platform::ComFaultInjection::check(Platform::ComOperation::CreateArray)))
        return nullptr;
    SAFEARRAY* array = static_cast<SAFEARRAY*>(std::calloc(1, descriptorSize(dims)));
    if (!array)
        return nullptr;
    // Zero bytes are VT_EMPTY VARIANTs as well.
    array->pvData = std::calloc(bytes == 0 ? 1 : bytes, 1);
    // An empty array still asks for one byte, so null here means that memory ran out and not that
    // the size was zero.
    if (!array->pvData) {
        std::free(array);
        return nullptr;
    }
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = FADF_HAVEVARTYPE | (vt == VT_VARIANT ? FADF_VARIANT : 0);
    array->cbElements = elementSize;
    array->vt = vt;
    std::memcpy(array->rgsabound, bounds, dims * sizeof(SAFEARRAYBOUND));
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count)
{
    const SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    if (!array)
        return S_OK;
    // The new descriptor starts with no locks, so a copy of a locked array can be destroyed at
    // once.
    SAFEARRAY* made = SafeArrayCreate(array->vt, array->cDims, array->rgsabound);
    if (!made)
        return E_OUTOFMEMORY;
    const size_t count = elementCountOf(array);
    if (array->vt == VT_VARIANT) {
        const VARIANT* from = static_cast<const VARIANT*>(array->pvData);
        VARIANT* to = static_cast<VARIANT*>(made->pvData);
        for (size_t i = 0; i < count; ++i) {
            const HRESULT result = VariantCopy(&to[i], &from[i]);
            // Elements not yet reached are still VT_EMPTY from creation, so the half-filled copy
            // can be destroyed like a complete one.
            if (FAILED(result)) {
                SafeArrayDestroy(made);
                return result;
            }
        }
    } else if (count > 0) {
        std::memcpy(made->pvData, array->pvData, count * array->cbElements);
    }
    *copy = made;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    // A caller may still hold the address that SafeArrayAccessData gave out, so nothing is cleared
    // or freed until the count is back to 0.
    if (array->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    clearElements(array);
    freeArray(array);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array)
{
    return array ? array->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* array)
{
    return array ? array->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    if (dimension == 0 || dimension > array->cDims)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[dimension - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    if (dimension == 0 || dimension > array->cDims)
        return DISP_E_BADINDEX;
    // Computed in 64 bits so that the unsigned count and signed bound mix correctly: 3 elements
    // from 5 end at 7, and none from 5 give 4.
    const SAFEARRAYBOUND& range = array->rgsabound[dimension - 1];
    *bound = static_cast<LONG>(int64_t{range.lLbound} + int64_t{range.cElements} - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (!array || !vt)
        return E_INVALIDARG;
    *vt = array->vt;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    const HRESULT injected = Platform::ComFaultInjection::check(Platform::ComOperation::AccessData);
    if (FAILED(injected))
        return injected;
    // One more lock would wrap the count to 0, and the array would then look unlocked to
    // SafeArrayDestroy.
    if (array->cLocks == std::numeric_limits<ULONG>::max())
        return E_UNEXPECTED;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    if (array->cLocks == 0)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* element)
{
    if (!array || !indices || !element)
        return E_INVALIDARG;
    size_t offset = 0;
    if (!offsetOf(array, indices, offset))
        return DISP_E_BADINDEX;
    char* slot = static_cast<char*>(array->pvData) + offset;
    if (array->vt != VT_VARIANT) {
        std::memcpy(slot, element, array->cbElements);
        return S_OK;
    }
    // Copy first, so that a failed copy leaves the element as it was.
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT result = VariantCopy(&copy, static_cast<const VARIANT*>(element));
    if (FAILED(result))
        return result;
    // The bitwise assignment below hands the copy's resources to the slot, so the local copy must
    // not be cleared afterwards.
    VARIANT* target = reinterpret_cast<VARIANT*>(slot);
    VariantClear(target);
    *target = copy;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* element)
{
    if (!array || !indices || !element)
        return E_INVALIDARG;
    size_t offset = 0;
    if (!offsetOf(array, indices, offset))
        return DISP_E_BADINDEX;
    const char* slot = static_cast<const char*>(array->pvData) + offset;
    if (array->vt != VT_VARIANT) {
        std::memcpy(element, slot, array->cbElements);
        return S_OK;
    }
    VARIANT* out = static_cast<VARIANT*>(element);
    // The caller's memory may be uninitialised, so it is made a valid empty VARIANT before the
    // copy goes in. Whatever it held is not released.
    VariantInit(out);
    return VariantCopy(out, reinterpret_cast<const VARIANT*>(slot));
}
