/*
 * Allocates length-prefixed UTF-16 texts and converts them to and from UTF-8. A BSTR points past
 * its prefix, so freeing and measuring step back to the start of the block through prefixOf. The
 * conversions work one code point at a time, and malformed input yields U+FFFD instead of an
 * error.
 */
#include "platform/ComString.h"

#include "platform/ComFaultInjection.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The byte length sits in the four bytes before the first character.
constexpr size_t kPrefix = sizeof(uint32_t);
constexpr char32_t kReplacement = 0xFFFD;

uint32_t* prefixOf(BSTR text)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

// One code point of UTF-8 at utf8[i], i moved past what it used; a byte
// that starts no valid sequence is one U+FFFD.
char32_t decodeUtf8(std::string_view utf8, size_t& i)
{
    const unsigned char lead = static_cast<unsigned char>(utf8[i++]);
    if (lead < 0x80)
        return lead;
    // The lead byte tells how many bytes follow. 0x80 to 0xC1 are stray continuation bytes or
    // leads of overlong forms, and anything above 0xF4 would exceed U+10FFFF, so these get 0.
    const size_t trail = lead > 0xF4 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (trail == 0)
        return kReplacement;
    // The mask keeps the lead's payload bits, and each further byte adds six. For C3 BC, 0xC3 &
    // 0x1F is 3, and (3 << 6) | 0x3C is U+00FC.
    char32_t code = lead & (0x3F >> trail);
    size_t used = 0;
    for (; used < trail && i + used < utf8.size(); ++used) {
        const unsigned char next = static_cast<unsigned char>(utf8[i + used]);
        if ((next & 0xC0) != 0x80)
            break;
        code = (code << 6) | (next & 0x3F);
    }
    // Skips just the bytes that fitted, so the one that broke the sequence is decoded afresh: E2
    // 82 41 gives U+FFFD and then 'A'.
    if (used < trail) {
        i += used;
        return kReplacement;
    }
    i += trail;
    // Rejects values that a shorter sequence could hold, such as E0 80 80 for 0, along with
    // surrogates.
    const char32_t least = trail == 1 ? 0x80 : trail == 2 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return kReplacement;
    return code;
}

void appendCodePoint(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    // U+20AC has two trailing bytes: the lead is 0xE0 | 2, then shifts of 6 and 0 give 82 and AC.
    const int trail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    static constexpr unsigned char kLeadMark[] = {0, 0xC0, 0xE0, 0xF0};
    out.push_back(static_cast<char>(kLeadMark[trail] | (code >> (6 * trail))));
    for (int shift = 6 * (trail - 1); shift >= 0; shift -= 6)
        out.push_back(static_cast<char>(0x80 | ((code >> shift) & 0x3F)));
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Leaves room for prefix and NUL, so the block size fits in 32 bits, as does the byte length
    // stored in the prefix.
    constexpr size_t kMaxLength =
        (std::numeric_limits<uint32_t>::max() - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);
    if (length > kMaxLength ||
        FAILED(Platform::ComFaultInjection::check(Platform::ComOperation::AllocString)))
        return nullptr;
    const size_t bytes = size_t{length} * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, kPrefix);
    BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    result[length] = 0;
    return result;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    if (length > std::numeric_limits<UINT>::max())
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(prefixOf(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, prefixOf(text), kPrefix);
    return bytes;
}

UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

namespace Platform {

BSTR bstrFromUtf8(std::string_view utf8)
{
    utf8 = utf8.substr(0, utf8.find('\0'));
    std::u16string wide;
    wide.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t code = decodeUtf8(utf8, i);
        // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (code >= 0x10000) {
            wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    if (wide.size() > std::numeric_limits<UINT>::max())
        return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string bstrToUtf8(BSTR text)
{
    std::string out;
    const UINT length = SysStringLen(text);
    for (UINT i = 0; i < length && text[i] != 0; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            const bool pair =
                code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            // The index advances only for a pair, so the unit after a lone surrogate is still
            // converted by itself.
            code = pair ? 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00) : kReplacement;
        }
        appendCodePoint(out, code);
    }
    return out;
}

} // namespace Platform
