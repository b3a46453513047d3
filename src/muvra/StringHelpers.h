#pragma once
// Small text helpers of the framework's operating-system layer.
#include <string>

namespace Tolm {

// Lower-cases byte by byte with the C library's tolower.
std::string toLower(const std::string& text);
void toLowerInPlace(std::string& text);

// Keeps the low byte of each wide character.
std::string narrow(const std::wstring& wide);
// Widens each byte (0x00-0xFF) to the wide character of the same value.
std::wstring widen(const std::string& narrow);

// Returns a copy of text, allocated with malloc (release it with free), in
// which every non-overlapping occurrence of pattern, searched left to right,
// is replaced by replacement; a null replacement deletes the occurrences. A
// null or empty pattern gives a plain copy. Returns null for a null text or
// when memory runs out.
char* replaceAll(const char* pattern, const char* replacement, const char* text);

} // namespace Tolm
