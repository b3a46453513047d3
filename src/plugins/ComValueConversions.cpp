/*
 * Converts texts, text lists and messages between C++ containers and COM values. What is made for
 * the outside is handed over to the caller, while arrays passed in are only read and stay the
 * caller's.
 */
#include "plugins/ComValueConversions.h"

#include "platform/ComException.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace KvrPlugin {
namespace {

struct ArrayDestroyer
{
    void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};
using OwnedArray = std::unique_ptr<SAFEARRAY, ArrayDestroyer>;

// Bytes of data the array holds: elements of all dimensions times their size.
size_t dataSize(const SAFEARRAY* array)
{
    // Multiplies up all dimensions: 3 by 4 elements of 2 bytes give 2 * 3 * 4 = 24. A dimension of
    // no elements makes the result 0.
    size_t bytes = array->cbElements;
    for (USHORT d = 0; d < array->cDims; ++d)
        bytes *= array->rgsabound[d].cElements;
    return bytes;
}

} // namespace

std::string bstrToString(BSTR text)
{
    return Platform::bstrToUtf8(text);
}

BSTR stringToBstr(const std::string& text)
{
    BSTR made = Platform::bstrFromUtf8(text);
    if (!made)
        throw Platform::ComException(E_OUTOFMEMORY);
    return made;
}

HRESULT stringsToVariant(const std::vector<std::string>& strings, VARIANT* out)
{
    if (!out)
        return E_INVALIDARG;
    // Set before anything can fail, so each later return or exception leaves *out as VT_EMPTY.
    VariantInit(out);
    // The element index passed to SafeArrayPutElement is a signed LONG, which bounds the list's
    // length.
    if (strings.size() > std::numeric_limits<LONG>::max())
        return E_OUTOFMEMORY;
    // Owned here until the end, so an early return or a throw from stringToBstr destroys the array
    // with the elements stored so far.
    OwnedArray array(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(strings.size())));
    if (!array)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < strings.size(); ++i) {
        VARIANT element;
        VariantInit(&element);
        // The type is set only after the text exists: if stringToBstr throws, the element is still
        // VT_EMPTY and owns nothing.
        element.bstrVal = stringToBstr(strings[i]);
        element.vt = VT_BSTR;
        const LONG index = static_cast<LONG>(i);
        const HRESULT stored = SafeArrayPutElement(array.get(), &index, &element);
        // SafeArrayPutElement stores its own copy, so the local element is cleared whether storing
        // worked or not.
        VariantClear(&element);
        if (FAILED(stored))
            return stored;
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array.release();
    return S_OK;
}

SAFEARRAY* bytesToSafeArray(const std::vector<char>& bytes)
{
    if (bytes.size() > std::numeric_limits<ULONG>::max())
        return nullptr;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    // An empty vector's data() may be null, so nothing is copied for it.
    if (array && !bytes.empty())
        std::memcpy(array->pvData, bytes.data(), bytes.size());
    return array;
}

HRESULT safeArrayToBytes(SAFEARRAY* array, std::vector<char>& out)
{
    const size_t length = array && array->cDims > 0 ? array->rgsabound[0].cElements : 0;
    out.resize(length);
    if (length == 0)
        return S_OK;
    void* data = nullptr;
    const HRESULT accessed = SafeArrayAccessData(array, &data);
    if (FAILED(accessed))
        return accessed;
    std::fill(out.begin(), out.end(), 0);
    // The length counts elements while the copy counts bytes: 4 elements of 4 bytes yield the
    // first 4 of 16 bytes. For dimensions 4 and 0 the data size is 0, so nothing is copied and the
    // 4 bytes stay 0.
    std::memcpy(out.data(), data, std::min(length, dataSize(array)));
    SafeArrayUnaccessData(array);
    return S_OK;
}

} // namespace KvrPlugin
