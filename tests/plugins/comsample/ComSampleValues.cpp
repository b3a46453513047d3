/*
 * Converts between UTF-8 strings or byte vectors and the BSTR, VARIANT and SAFEARRAY values of the
 * component interface. Results that need freeing come back in holders that carry their own release
 * function. The readers check an array's shape before they lock its data, and unlock it on the way
 * out.
 */
#include "ComSampleValues.h"

#include <cstdio>
#include <cstring>

namespace ComSamplePlugin {

ComSampleValues::Text ComSampleValues::text(const std::string& utf8)
{
    return Text(Platform::bstrFromUtf8(utf8), SysFreeString);
}

std::string ComSampleValues::utf8(BSTR text)
{
    return Platform::bstrToUtf8(text);
}

bool ComSampleValues::strings(const VARIANT& value, std::vector<std::string>& texts)
{
    texts.clear();
    if (value.vt != (VT_ARRAY | VT_VARIANT) || !value.parray || SafeArrayGetDim(value.parray) != 1)
        return false;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(value.parray, 1, &upper)))
        return false;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(value.parray, &data)))
        return false;
    bool ok = true;
    const auto* elements = static_cast<const VARIANT*>(data);
    // The data pointer addresses the first element whatever the lower bound, so the index starts
    // at 0. A wrong element ends the loop with the earlier strings still in texts.
    for (LONG i = 0; i <= upper - lower; ++i) {
        if (elements[i].vt != VT_BSTR) {
            ok = false;
            break;
        }
        texts.push_back(utf8(elements[i].bstrVal));
    }
    SafeArrayUnaccessData(value.parray);
    return ok;
}

ComSampleValues::Array ComSampleValues::message(const Bytes& bytes)
{
    Array array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size())), SafeArrayDestroy);
    void* data = nullptr;
    // No bytes still give a valid array of length 0; a failed allocation gives an empty holder.
    if (array && !bytes.empty() && SUCCEEDED(SafeArrayAccessData(array.get(), &data))) {
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array.get());
    }
    return array;
}

bool ComSampleValues::bytes(SAFEARRAY* array, Bytes& bytes)
{
    bytes.clear();
    if (!array)
        return true;
    LONG lower = 0, upper = -1;
    if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1 ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return false;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return false;
    const auto* first = static_cast<const unsigned char*>(data);
    // Both bounds are inclusive: 0 to 4 is five bytes, and 0 to -1 is an empty array.
    bytes.assign(first, first + (upper - lower + 1));
    SafeArrayUnaccessData(array);
    return true;
}

std::string ComSampleValues::result(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
    return text;
}

} // namespace ComSamplePlugin
