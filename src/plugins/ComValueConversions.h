#pragma once
// The plug-in host's values on the component side: texts as BSTRs, lists
// of texts as a VARIANT holding an array of VT_BSTR VARIANTs
// (VT_ARRAY | VT_VARIANT, one dimension, lower bound 0), messages as
// one-dimensional VT_UI1 arrays with lower bound 0. Texts are UTF-8 inside
// the receiver and UTF-16 outside; each ends at its first NUL in either
// direction, and what cannot be decoded becomes U+FFFD.
#include "platform/ComSafeArray.h"

#include <string>
#include <vector>

namespace KvrPlugin {

// The text of a BSTR that a plug-in passes in; a null BSTR is the empty text.
std::string bstrToString(BSTR text);
// A new BSTR for a plug-in; raises Platform::ComException(E_OUTOFMEMORY)
// when it cannot be allocated.
BSTR stringToBstr(const std::string& text);

// *out = VT_ARRAY | VT_VARIANT with one VT_BSTR per string, in order (an
// empty list gives an array of no element). E_INVALIDARG for a null out,
// E_OUTOFMEMORY when the array cannot be made, or the failure of storing
// an element; on every failure *out is VT_EMPTY and nothing is left
// allocated. A text that cannot be allocated raises
// Platform::ComException(E_OUTOFMEMORY), likewise leaving nothing.
HRESULT stringsToVariant(const std::vector<std::string>& strings, VARIANT* out);
// A new VT_UI1 array holding the bytes; null when it cannot be made.
SAFEARRAY* bytesToSafeArray(const std::vector<char>& bytes);
// out = as many bytes as the array's first dimension has elements (none
// for a null array), copied from the start of its data; bytes beyond the
// data an array holds stay 0. The failure of accessing the data, out then
// keeping its new length.
HRESULT safeArrayToBytes(SAFEARRAY* array, std::vector<char>& out);

} // namespace KvrPlugin
