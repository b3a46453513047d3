#pragma once
// The sample component plug-in's conversions between its own values and the
// layer's: texts, lists of texts and messages. Every BSTR and SAFEARRAY made
// here is the caller's to free.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace ComSamplePlugin {

class ComSampleValues
{
public:
    using Bytes = std::vector<unsigned char>;
    using Text = std::unique_ptr<OLECHAR, void (*)(BSTR)>;
    using Array = std::unique_ptr<SAFEARRAY, HRESULT (*)(SAFEARRAY*)>;

    // A BSTR freed when the holder goes.
    static Text text(const std::string& utf8);
    static std::string utf8(BSTR text);
    // The strings of a VT_ARRAY|VT_VARIANT value of VT_BSTR elements; false
    // for any other value.
    static bool strings(const VARIANT& value, std::vector<std::string>& texts);
    // A one-dimensional VT_UI1 array, lower bound 0.
    static Array message(const Bytes& bytes);
    // The bytes of a one-dimensional array of one-byte elements; false for
    // any other array (a null array is empty).
    static bool bytes(SAFEARRAY* array, Bytes& bytes);
    // "0x8000ffff" for a result.
    static std::string result(HRESULT hr);

    ComSampleValues() = delete;
};

} // namespace ComSamplePlugin
