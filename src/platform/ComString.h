#pragma once
// BSTR: a UTF-16 text that carries its byte length in the four bytes before
// its first character and ends with a NUL that the length does not count.
// A null BSTR is the empty text. Allocate with SysAlloc*, free with
// SysFreeString; the texts may hold NULs of their own.
//
//   BSTR text = Platform::bstrFromUtf8("Grüße"); // null when out of memory
//   std::string back = Platform::bstrToUtf8(text);
//   SysFreeString(text);
#include "platform/ComGuid.h"

#include <string>
#include <string_view>

using BSTR = OLECHAR*;

// A copy of the NUL-terminated text; null for a null text or no memory.
BSTR SysAllocString(const OLECHAR* text);
// length characters of text (zeros when text is null) and a NUL; null when
// out of memory.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Nothing for null.
void SysFreeString(BSTR text);
// Characters (bytes) of the text without the NUL; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace Platform {

// UTF-8 up to its first NUL as a new BSTR; invalid sequences become U+FFFD.
// Null when out of memory.
BSTR bstrFromUtf8(std::string_view utf8);
// The BSTR's characters up to its first NUL as UTF-8; a lone surrogate
// becomes U+FFFD; null is the empty text.
std::string bstrToUtf8(BSTR text);

} // namespace Platform
