#pragma once
// Clipboard text between the clipboard's formats and X's text targets:
// format 13 is UTF-16LE ending in one NUL code unit, format 1 is Latin-1
// ending in a NUL; UTF8_STRING and text/plain;charset=utf-8 carry UTF-8 and
// STRING Latin-1, without terminator. Clipboard text ends at its first NUL
// (a terminator byte added on the way is dropped); line ends stay as they
// are. What cannot be decoded becomes U+FFFD, what Latin-1 cannot hold '?'.
// Every conversion gives a result of exactly the size it needs (large ones
// in room mapped apart, FreedMemory.h).
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

class ClipboardTextCodec
{
public:
    // Format 13 to UTF-8, up to its first NUL code unit; surrogate pairs
    // join, a lone surrogate or an odd last byte is U+FFFD.
    static std::string unicodeToUtf8(const std::vector<uint8_t>& utf16le);
    // UTF-8 (up to a NUL) to format 13 with its NUL code unit.
    static std::vector<uint8_t> utf8ToUnicode(const std::string& utf8);
    // Format 13 to Latin-1, up to its first NUL code unit.
    static std::string unicodeToLatin1(const std::vector<uint8_t>& utf16le);
    // Format 1 to Latin-1 (its bytes up to the first NUL).
    static std::string ansiToLatin1(const std::vector<uint8_t>& ansi);
    // Format 1 to UTF-8, up to its first NUL.
    static std::string ansiToUtf8(const std::vector<uint8_t>& ansi);
    // Latin-1 (up to a NUL) to format 1 with its NUL.
    static std::vector<uint8_t> latin1ToAnsi(const std::string& latin1);
    // One code point appended as UTF-8.
    static void appendUtf8(std::string& out, char32_t c);
};

} // namespace Platform
