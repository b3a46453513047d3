#pragma once
// Conversions between UTF-8 byte strings and the wide and UTF-16 forms.
// Invalid UTF-8 sequences decode to U+FFFD; nothing throws.
#include <string>

namespace Utilities {

std::wstring utf8ToWide(const std::string& utf8);
std::string wideToUtf8(const std::wstring& wide);
std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const std::u16string& utf16);

} // namespace Utilities
