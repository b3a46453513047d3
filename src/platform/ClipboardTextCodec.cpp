#include "platform/ClipboardTextCodec.h"

namespace Platform {
namespace {

const char32_t kReplacement = 0xFFFD;

} // namespace

std::u32string ClipboardTextCodec::decodeUnicode(const std::vector<uint8_t>& utf16le)
{
    std::u32string text;
    const size_t units = utf16le.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = static_cast<char16_t>(utf16le[2 * i] | (utf16le[2 * i + 1] << 8));
        if (unit == 0)
            return text;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char16_t low = static_cast<char16_t>(utf16le[2 * i + 2] | (utf16le[2 * i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        text.push_back(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : static_cast<char32_t>(unit));
    }
    if (utf16le.size() % 2)
        text.push_back(kReplacement);
    return text;
}

void ClipboardTextCodec::appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string ClipboardTextCodec::unicodeToUtf8(const std::vector<uint8_t>& utf16le)
{
    std::string out;
    out.reserve(utf16le.size() * 3 / 2);
    for (char32_t c : decodeUnicode(utf16le))
        appendUtf8(out, c);
    return out;
}

std::vector<uint8_t> ClipboardTextCodec::utf8ToUnicode(const std::string& utf8)
{
    std::vector<uint8_t> out;
    out.reserve(utf8.size() * 2 + 2);
    auto put = [&out](char32_t unit) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>((unit >> 8) & 0xFF));
    };
    const size_t size = utf8.size();
    for (size_t i = 0; i < size;) {
        const uint8_t lead = static_cast<uint8_t>(utf8[i]);
        if (lead == 0)
            break;
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            put(kReplacement);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
        i += length;
    }
    put(0);
    return out;
}

std::string ClipboardTextCodec::unicodeToLatin1(const std::vector<uint8_t>& utf16le)
{
    std::string out;
    for (char32_t c : decodeUnicode(utf16le))
        out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::string ClipboardTextCodec::ansiToLatin1(const std::vector<uint8_t>& ansi)
{
    std::string out;
    for (uint8_t byte : ansi) {
        if (byte == 0)
            break;
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

std::string ClipboardTextCodec::ansiToUtf8(const std::vector<uint8_t>& ansi)
{
    std::string out;
    for (uint8_t byte : ansi) {
        if (byte == 0)
            break;
        appendUtf8(out, byte);
    }
    return out;
}

std::vector<uint8_t> ClipboardTextCodec::latin1ToAnsi(const std::string& latin1)
{
    std::vector<uint8_t> out;
    out.reserve(latin1.size() + 1);
    for (char c : latin1) {
        if (c == 0)
            break;
        out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(0);
    return out;
}

} // namespace Platform
