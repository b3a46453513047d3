/*
 * Converts text between cases and character widths and replaces substrings, with no state shared
 * between calls. The string functions work one character at a time, while replaceAll measures its
 * result first and then fills a single allocation.
 */
#include "muvra/StringHelpers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Tolm {

std::string toLower(const std::string& text)
{
    std::string result(text);
    toLowerInPlace(result);
    return result;
}

void toLowerInPlace(std::string& text)
{
    // The cast keeps bytes from 0x80 up non-negative where char is signed; tolower is undefined
    // for negative values other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string narrow(const std::wstring& wide)
{
    std::string result(wide.size(), '\0');
    // Higher bits are lost: 0x0141 becomes 0x41, 'A'.
    for (size_t i = 0; i < wide.size(); ++i)
        result[i] = static_cast<char>(static_cast<unsigned char>(wide[i] & 0xFF));
    return result;
}

std::wstring widen(const std::string& narrow)
{
    std::wstring result(narrow.size(), L'\0');
    // Without the unsigned step, byte 0xE9 could be sign-extended instead of becoming 0x00E9.
    for (size_t i = 0; i < narrow.size(); ++i)
        result[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[i]));
    return result;
}

char* replaceAll(const char* pattern, const char* replacement, const char* text)
{
    if (!text)
        return nullptr;
    if (!replacement)
        replacement = "";
    const size_t textLength = std::strlen(text);
    const size_t patternLength = pattern ? std::strlen(pattern) : 0;
    const size_t replacementLength = std::strlen(replacement);

    size_t occurrences = 0;
    if (patternLength > 0) {
        for (const char* found = std::strstr(text, pattern); found;
             found = std::strstr(found + patternLength, pattern))
            ++occurrences;
    }

    size_t resultLength = textLength;
    if (occurrences > 0) {
        // Each occurrence changes the length by replacementLength - patternLength.
        if (replacementLength > patternLength) {
            const size_t growth = replacementLength - patternLength;
            // Keeps textLength + growth * occurrences + 1 within size_t, dividing so that the test
            // itself cannot overflow.
            if (growth > (SIZE_MAX - 1 - textLength) / occurrences)
                return nullptr;
            resultLength += growth * occurrences;
        } else {
            // Matches do not overlap, so this cannot go below zero.
            resultLength -= (patternLength - replacementLength) * occurrences;
        }
    }

    char* result = static_cast<char*>(std::malloc(resultLength + 1));
    if (!result)
        return nullptr;
    if (occurrences == 0) {
        std::memcpy(result, text, textLength + 1);
        return result;
    }
    char* out = result;
    const char* in = text;
    // Finds the same matches as the counting pass. Inserted text is not searched again: "aaa" with
    // "aa" replaced by "b" gives "ba".
    for (const char* found = std::strstr(in, pattern); found; found = std::strstr(in, pattern)) {
        std::memcpy(out, in, static_cast<size_t>(found - in));
        out += found - in;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        in = found + patternLength;
    }
    std::strcpy(out, in);
    return result;
}

} // namespace Tolm
