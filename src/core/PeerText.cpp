/*
 * Turns foreign text into one printable line in a single pass over its bytes. ASCII is copied or
 * escaped directly; anything higher goes through the UTF-8 decoder, which tells a whole character
 * from a stray byte. The result is built in the constructor, so printing a PeerText only copies a
 * finished string.
 */
#include "core/PeerText.h"

#include <cstdint>
#include <cstring>

namespace Utilities {

namespace {

// Writes two lower-case digits, high half first: 0x1b becomes \x1b. Only the low 8 bits are used,
// so callers pass values up to 0xff.
void appendHex(std::string& out, unsigned byte)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[(byte >> 4) & 0xf];
    out += digits[byte & 0xf];
}

// The length of the well-formed UTF-8 sequence at data[0] (data has `size`
// bytes) and its code point, or 0 when the bytes there are not UTF-8.
std::size_t utf8Sequence(const unsigned char* data, std::size_t size, uint32_t& codePoint)
{
    const unsigned char lead = data[0];
    std::size_t length = 0;
    uint32_t minimum = 0;
    // Leads 0xc0 and 0xc1 are left out because they could only encode values below 0x80, which
    // have a one-byte form. The lead's low bits start the code point; minimum is the smallest
    // value that needs this length.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (size < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((data[i] & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: e2 80 a8 goes 0x2, 0x80, 0x2028.
        codePoint = (codePoint << 6) | (data[i] & 0x3f);
    }
    // Refuses over-long forms, values past the Unicode range and surrogates, none of which is
    // valid UTF-8.
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

std::string escape(const char* text, std::size_t size, std::size_t limit)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    const std::size_t looked = size < limit ? size : limit;
    std::string out;
    out.reserve(looked + 16);
    std::size_t i = 0;
    while (i < looked) {
        const unsigned char byte = data[i];
        if (byte < 0x80) {
            switch (byte) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    appendHex(out, byte);
                else
                    out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        uint32_t codePoint = 0;
        // A sequence cut by the limit counts as cut text, not as a bad byte.
        const std::size_t length = utf8Sequence(data + i, size - i, codePoint);
        if (length == 0) {
            // Skips just the one byte, so a valid character right after a bad byte is still
            // recognised.
            appendHex(out, byte);
            ++i;
        } else if (i + length > looked) {
            break;
        } else if (codePoint <= 0x9f || codePoint == 0x2028 || codePoint == 0x2029) {
            // Only two-byte sequences for 0x80 to 0x9f get here, as ASCII was handled above. The
            // code point is written, not its bytes: c2 85 becomes \x85.
            if (codePoint <= 0x9f) {
                appendHex(out, codePoint);
            } else {
                out += codePoint == 0x2028 ? "\\u2028" : "\\u2029";
            }
            i += length;
        } else {
            out.append(text + i, length);
            i += length;
        }
    }
    // True when the limit or a cut character ended the loop early: 600 plain bytes with a limit of
    // 512 end in "...[600 bytes]".
    if (i < size)
        out += "...[" + std::to_string(size) + " bytes]";
    return out;
}

} // namespace

PeerText::PeerText(const std::string& text, std::size_t limit)
    : m_text(escape(text.data(), text.size(), limit))
{
}

// A null pointer gives the text "(null)", so strlen never sees it.
PeerText::PeerText(const char* text, std::size_t limit)
    : m_text(text ? escape(text, std::strlen(text), limit) : std::string("(null)"))
{
}

std::ostream& operator<<(std::ostream& out, const PeerText& text)
{
    return out << text.str();
}

} // namespace Utilities
