#pragma once
// 128-bit identifiers of classes, interfaces and libraries. Their text is
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": braces, upper-case hexadecimal on
// output, either case accepted on input.
//
//   constexpr CLSID kClass = Platform::guidLiteral("{CAB0071F-015F-41DD-9B02-EF36375E909A}");
//   std::optional<GUID> id = Platform::parseGuid(text); // nullopt when malformed
#include "platform/ComResult.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using OLECHAR = char16_t;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}
inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    return a == b;
}

// Writes the braced upper-case text of the identifier and its NUL into
// buffer; returns the characters written with the NUL (39), or 0 when the
// buffer holds fewer than 39 or is null.
int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int size);

namespace Platform {

namespace GuidText {
constexpr size_t kLength = 38; // with the braces
constexpr int digit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}
// Reads count hexadecimal digits at text[at]; false when one is not a digit.
constexpr bool hex(std::string_view text, size_t at, size_t count, uint32_t& value)
{
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int d = digit(text[at + i]);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return true;
}
} // namespace GuidText

// The identifier of a braced text; nullopt for anything else (no braces,
// wrong length or dash positions, a non-hexadecimal digit).
constexpr std::optional<GUID> parseGuid(std::string_view text)
{
    if (text.size() != GuidText::kLength || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return std::nullopt;
    GUID guid{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    uint32_t value = 0;
    if (!GuidText::hex(text, 1, 8, value))
        return std::nullopt;
    guid.Data1 = value;
    if (!GuidText::hex(text, 10, 4, value))
        return std::nullopt;
    guid.Data2 = static_cast<uint16_t>(value);
    if (!GuidText::hex(text, 15, 4, value))
        return std::nullopt;
    guid.Data3 = static_cast<uint16_t>(value);
    constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        if (!GuidText::hex(text, kByteAt[i], 2, value))
            return std::nullopt;
        guid.Data4[i] = static_cast<uint8_t>(value);
    }
    return guid;
}

// For identifiers written in the source: a malformed text does not compile
// in a constant expression and throws std::invalid_argument at run time.
constexpr GUID guidLiteral(std::string_view text)
{
    const std::optional<GUID> guid = parseGuid(text);
    if (!guid)
        throw std::invalid_argument("malformed identifier text");
    return *guid;
}

// The braced upper-case text.
std::string formatGuid(const GUID& guid);

} // namespace Platform
