/*
 * Converts clipboard records to and from the forms X programs exchange, checking offsets before
 * cutting bytes out. The HTML pair reads and writes a text header of decimal byte offsets. The
 * bitmap pair adds or removes the 14-byte file header, and both directions rely on dibLayout() to
 * work out from the bitmap header where the pixels start and how many bytes they take.
 */
#include "platform/ClipboardDocumentCodec.h"

#include "platform/LittleEndian.h"

#include "platform/ClipboardTextCodec.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {
namespace {

const char kStartMark[] = "<!--StartFragment-->";
const char kEndMark[] = "<!--EndFragment-->";

// The value of "Key:" in the header ahead of the document; -2 when missing.
int64_t headerValue(const std::string& header, const char* key)
{
    const std::string wanted = std::string(key) + ":";
    size_t at = 0;
    for (;;) {
        at = header.find(wanted, at);
        if (at == std::string::npos)
            return -2;
        // A key counts only at the start of a line; a hit inside other text is skipped and the
        // search goes on.
        if (at == 0 || header[at - 1] == '\n' || header[at - 1] == '\r')
            break;
        at += wanted.size();
    }
    at += wanted.size();
    bool negative = at < header.size() && header[at] == '-';
    if (negative)
        ++at;
    int64_t value = 0;
    size_t digits = 0;
    // Stopping after twelve digits keeps the value far inside int64_t; leading zeros count as
    // digits, so "0000000105" uses ten and gives 105.
    while (at < header.size() && header[at] >= '0' && header[at] <= '9' && digits < 12) {
        value = value * 10 + (header[at++] - '0');
        ++digits;
    }
    if (digits == 0)
        return -2;
    return negative ? -value : value;
}

// Writes the low byte first whatever the host's byte order: 54 becomes 36 00 00 00 in hex.
void putLe32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::optional<std::string> ClipboardDocumentCodec::htmlFormatToHtml(const std::vector<uint8_t>& record)
{
    // The record ends at its first NUL.
    size_t size = 0;
    while (size < record.size() && record[size] != 0)
        ++size;
    const std::string text(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size));
    // Keys are looked for in the first 512 bytes only, so a missing key does not cost a search
    // through a large document.
    const std::string header = text.substr(0, std::min<size_t>(text.size(), 512));
    int64_t start = headerValue(header, "StartHTML");
    int64_t end = headerValue(header, "EndHTML");
    // -1 is how a record says it names no document, -2 that the key is missing; either one on
    // either offset switches both to the fragment's pair.
    if (start == -1 || end == -1 || start == -2 || end == -2) {
        start = headerValue(header, "StartFragment");
        end = headerValue(header, "EndFragment");
    }
    // Also catches -1 or -2 left after the fallback. Equal offsets pass and give an empty string.
    if (start < 0 || end < start || static_cast<uint64_t>(end) > text.size())
        return std::nullopt;
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::vector<uint8_t> ClipboardDocumentCodec::htmlToHtmlFormat(const std::string& html)
{
    std::string document = html;
    // The UTF-16 case must come first: its ASCII characters contain zero bytes, and the NUL cut
    // below would truncate it.
    if (html.size() >= 2 && static_cast<uint8_t>(html[0]) == 0xFF && static_cast<uint8_t>(html[1]) == 0xFE)
        document = ClipboardTextCodec::unicodeToUtf8(std::vector<uint8_t>(html.begin() + 2, html.end()));
    else if (const size_t nul = document.find('\0'); nul != std::string::npos)
        document.resize(nul);
    const std::string before = std::string("<html><body>\r\n") + kStartMark;
    const std::string after = std::string(kEndMark) + "\r\n</body>\r\n</html>";
    const char* layout = "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\n"
                         "EndFragment:%010zu\r\n";
    // Every number has ten digits, so the header's length is known first.
    char header[160];
    // This first print only measures: the header is 105 bytes. With the 34 bytes of "before", a
    // five-byte document starts at 139 and ends at 144, and EndHTML is 180.
    const size_t headerLength = static_cast<size_t>(std::snprintf(header, sizeof header, layout, size_t(0),
                                                                  size_t(0), size_t(0), size_t(0)));
    const size_t startFragment = headerLength + before.size();
    const size_t endFragment = startFragment + document.size();
    const size_t endHtml = endFragment + after.size();
    std::snprintf(header, sizeof header, layout, headerLength, endHtml, startFragment, endFragment);
    std::string record = std::string(header) + before + document + after;
    std::vector<uint8_t> bytes(record.begin(), record.end());
    // The closing NUL lies beyond EndHTML and is counted by none of the offsets.
    bytes.push_back(0);
    return bytes;
}

bool ClipboardDocumentCodec::dibLayout(const std::vector<uint8_t>& dib, size_t* headerBytes, size_t* totalBytes)
{
    // The fixed-position reads below go up to byte 35, so they need this minimum.
    if (dib.size() < 40)
        return false;
    const uint32_t infoSize = readLittleEndian32(&dib[0]);
    if (infoSize < 40 || infoSize > dib.size())
        return false;
    const int32_t width = static_cast<int32_t>(readLittleEndian32(&dib[4]));
    const int32_t height = static_cast<int32_t>(readLittleEndian32(&dib[8]));
    const uint16_t bitCount = static_cast<uint16_t>(dib[14] | dib[15] << 8);
    const uint32_t compression = readLittleEndian32(&dib[16]);
    const uint32_t imageSize = readLittleEndian32(&dib[20]);
    const uint32_t colorsUsed = readLittleEndian32(&dib[32]);
    // A negative height is allowed and marks rows stored top to bottom. The limit on colorsUsed
    // keeps the colour table's size small enough to add up without overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN || bitCount == 0 || bitCount > 32 || colorsUsed > 65536)
        return false;
    // Masks are counted separately only behind a 40-byte header; a longer header already includes
    // them in infoSize.
    size_t masks = 0;
    if (infoSize == 40 && compression == 3)
        masks = 12;
    else if (infoSize == 40 && compression == 6)
        masks = 16;
    // Zero colours at 8 bits or fewer means a full table: 8 bits gives 256 entries, so the pixels
    // start at 40 + 1024 = 1064.
    const size_t colors = colorsUsed ? colorsUsed : (bitCount <= 8 ? (size_t(1) << bitCount) : 0);
    *headerBytes = infoSize + masks + 4 * colors;
    uint64_t pixels = imageSize;
    if (pixels == 0 || compression == 0 || compression == 3 || compression == 6) {
        // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which round up to 16
        // bytes.
        const uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
        const uint64_t computed = stride * static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
        // For compression 0 the computed size replaces the header's; otherwise the header's size
        // stands unless it is zero.
        if (pixels == 0 || compression == 0)
            pixels = computed;
    }
    // The first test must precede the subtraction, which would wrap around if the header were
    // longer than the data.
    if (*headerBytes > dib.size() || pixels > dib.size() - *headerBytes)
        return false;
    *totalBytes = *headerBytes + static_cast<size_t>(pixels);
    return true;
}

std::optional<std::string> ClipboardDocumentCodec::dibToBmp(const std::vector<uint8_t>& dib)
{
    size_t headerBytes = 0;
    size_t totalBytes = 0;
    // The limit leaves room for the file header in the 32-bit file size.
    if (!dibLayout(dib, &headerBytes, &totalBytes) || totalBytes > UINT32_MAX - 14)
        return std::nullopt;
    std::string bmp = "BM";
    putLe32(bmp, static_cast<uint32_t>(14 + totalBytes));
    putLe32(bmp, 0);
    // The offset of the pixels from the start of the file: 54 for a 40-byte header without masks
    // or colours.
    putLe32(bmp, static_cast<uint32_t>(14 + headerBytes));
    bmp.append(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(totalBytes));
    return bmp;
}

std::optional<std::vector<uint8_t>> ClipboardDocumentCodec::bmpToDib(const std::string& bmp)
{
    if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M')
        return std::nullopt;
    const std::vector<uint8_t> file(bmp.begin() + 14, bmp.end());
    size_t headerBytes = 0;
    size_t totalBytes = 0;
    if (!dibLayout(file, &headerBytes, &totalBytes))
        return std::nullopt;
    // The pixels start where the file header says, which may leave a gap
    // after the colour table.
    const size_t offBits = readLittleEndian32(reinterpret_cast<const uint8_t*>(bmp.data()) + 10);
    const size_t pixels = totalBytes - headerBytes;
    // The pixels may not overlap the headers or run past the file. Any gap is left out of the
    // result, since a DIB has its pixels directly after the colour table.
    if (offBits < 14 + headerBytes || offBits > bmp.size() || pixels > bmp.size() - offBits)
        return std::nullopt;
    std::vector<uint8_t> dib(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerBytes));
    dib.insert(dib.end(), bmp.begin() + static_cast<std::ptrdiff_t>(offBits),
               bmp.begin() + static_cast<std::ptrdiff_t>(offBits + pixels));
    return dib;
}

} // namespace Platform
