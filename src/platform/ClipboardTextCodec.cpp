#include "platform/ClipboardTextCodec.h"

#include "platform/FreedMemory.h"

#include <endian.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Platform {
namespace {

const char32_t kReplacement = 0xFFFD;

// Whether the four code units at `bytes` are ASCII and not NUL.
bool fourAsciiUnits(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    word = le64toh(word);
    return (word & 0xFF80FF80FF80FF80ull) == 0 && bytes[0] != 0 && bytes[2] != 0 && bytes[4] != 0 &&
           bytes[6] != 0;
}

// Whether the eight bytes at `bytes` are ASCII and not NUL.
bool eightAsciiBytes(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    // No byte with its top bit set, and none zero.
    return (word & 0x8080808080808080ull) == 0 &&
           ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) == 0;
}

// Calls emit with each code point of format 13 text, up to its first NUL
// code unit: surrogate pairs join, a lone surrogate or an odd last byte is
// U+FFFD. Runs of ASCII go to emitAscii four units at a time.
template <class Emit, class EmitAscii>
void forEachUnicodePoint(const std::vector<uint8_t>& utf16le, const Emit& emit, const EmitAscii& emitAscii)
{
    const size_t units = utf16le.size() / 2;
    const uint8_t* const bytes = utf16le.data();
    for (size_t i = 0; i < units; ++i) {
        while (i + 4 <= units && fourAsciiUnits(bytes + 2 * i)) {
            emitAscii(bytes + 2 * i);
            i += 4;
        }
        if (i >= units)
            break;
        const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0)
            return;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char16_t low = static_cast<char16_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                emit(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        emit(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : static_cast<char32_t>(unit));
    }
    if (utf16le.size() % 2)
        emit(kReplacement);
}

// Calls emit with each code point of UTF-8 text, up to its first NUL; each
// byte that does not start a valid sequence is U+FFFD. Runs of ASCII go to
// emitAscii eight bytes at a time.
template <class Emit, class EmitAscii>
void forEachUtf8Point(const std::string& utf8, const Emit& emit, const EmitAscii& emitAscii)
{
    const size_t size = utf8.size();
    const auto* const bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < size;) {
        while (i + 8 <= size && eightAsciiBytes(bytes + i)) {
            emitAscii(bytes + i);
            i += 8;
        }
        if (i >= size)
            break;
        const uint8_t lead = bytes[i];
        if (lead == 0)
            return;
        if (lead < 0x80) {
            emit(static_cast<char32_t>(lead));
            ++i;
            continue;
        }
        const size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = bytes[i + k];
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            emit(kReplacement);
            ++i;
            continue;
        }
        emit(c);
        i += length;
    }
}

size_t utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes one code point as UTF-8 at out; the position after it.
char* putUtf8(char* out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// A buffer of `size` elements, large ones mapped apart (FreedMemory.h).
template <class Buffer> Buffer sizedBuffer(size_t size)
{
    Buffer buffer;
    reserveApart(buffer, size);
    buffer.resize(size);
    return buffer;
}

// Writes one code unit as UTF-16LE at out; the position after it.
uint8_t* putUnit(uint8_t* out, char32_t unit)
{
    *out++ = static_cast<uint8_t>(unit & 0xFF);
    *out++ = static_cast<uint8_t>((unit >> 8) & 0xFF);
    return out;
}

} // namespace

void ClipboardTextCodec::appendUtf8(std::string& out, char32_t c)
{
    char encoded[4];
    out.append(encoded, static_cast<size_t>(putUtf8(encoded, c) - encoded));
}

// The conversions measure their output first and write it into a string of
// exactly that size: clipboard text can be hundreds of megabytes, and no
// second or oversized copy of it is made on the way.
std::string ClipboardTextCodec::unicodeToUtf8(const std::vector<uint8_t>& utf16le)
{
    size_t length = 0;
    forEachUnicodePoint(
        utf16le, [&length](char32_t c) { length += utf8Length(c); }, [&length](const uint8_t*) { length += 4; });
    std::string out = sizedBuffer<std::string>(length);
    char* at = &out[0];
    forEachUnicodePoint(
        utf16le, [&at](char32_t c) { at = putUtf8(at, c); },
        [&at](const uint8_t* units) {
            at[0] = static_cast<char>(units[0]);
            at[1] = static_cast<char>(units[2]);
            at[2] = static_cast<char>(units[4]);
            at[3] = static_cast<char>(units[6]);
            at += 4;
        });
    return out;
}

std::vector<uint8_t> ClipboardTextCodec::utf8ToUnicode(const std::string& utf8)
{
    size_t units = 1; // the NUL
    forEachUtf8Point(
        utf8, [&units](char32_t c) { units += c >= 0x10000 ? 2 : 1; }, [&units](const uint8_t*) { units += 8; });
    std::vector<uint8_t> out = sizedBuffer<std::vector<uint8_t>>(units * 2);
    uint8_t* at = out.data();
    forEachUtf8Point(
        utf8,
        [&at](char32_t c) {
            if (c >= 0x10000) {
                at = putUnit(at, 0xD800 + ((c - 0x10000) >> 10));
                at = putUnit(at, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                at = putUnit(at, c);
            }
        },
        [&at](const uint8_t* ascii) {
            // The high bytes are zero already.
            for (int k = 0; k < 8; ++k)
                at[2 * k] = ascii[k];
            at += 16;
        });
    putUnit(at, 0);
    return out;
}

std::string ClipboardTextCodec::unicodeToLatin1(const std::vector<uint8_t>& utf16le)
{
    size_t length = 0;
    forEachUnicodePoint(
        utf16le, [&length](char32_t) { ++length; }, [&length](const uint8_t*) { length += 4; });
    std::string out = sizedBuffer<std::string>(length);
    char* at = &out[0];
    forEachUnicodePoint(
        utf16le, [&at](char32_t c) { *at++ = c <= 0xFF ? static_cast<char>(c) : '?'; },
        [&at](const uint8_t* units) {
            for (int k = 0; k < 4; ++k)
                *at++ = static_cast<char>(units[2 * k]);
        });
    return out;
}

std::string ClipboardTextCodec::ansiToLatin1(const std::vector<uint8_t>& ansi)
{
    size_t length = 0;
    while (length < ansi.size() && ansi[length] != 0)
        ++length;
    std::string out = sizedBuffer<std::string>(length);
    std::copy(ansi.begin(), ansi.begin() + static_cast<std::ptrdiff_t>(length), out.begin());
    return out;
}

std::string ClipboardTextCodec::ansiToUtf8(const std::vector<uint8_t>& ansi)
{
    size_t length = 0, bytes = 0;
    for (; length < ansi.size() && ansi[length] != 0; ++length)
        bytes += ansi[length] < 0x80 ? 1 : 2;
    std::string out = sizedBuffer<std::string>(bytes);
    char* at = &out[0];
    for (size_t i = 0; i < length; ++i)
        at = putUtf8(at, ansi[i]);
    return out;
}

std::vector<uint8_t> ClipboardTextCodec::latin1ToAnsi(const std::string& latin1)
{
    size_t length = 0;
    while (length < latin1.size() && latin1[length] != 0)
        ++length;
    std::vector<uint8_t> out = sizedBuffer<std::vector<uint8_t>>(length + 1);
    std::copy(latin1.begin(), latin1.begin() + static_cast<std::ptrdiff_t>(length), out.begin());
    return out;
}

} // namespace Platform
