#pragma once
// HTML and bitmaps between the clipboard's formats and X's targets.
// "HTML Format" carries a header of byte offsets ahead of the document;
// text/html is the document alone. Format 8 is a DIB (the bitmap header,
// its masks and colour table, then the pixels); image/bmp puts the 14-byte
// file header ahead of it. Offsets that do not fit the data are refused.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class ClipboardDocumentCodec
{
public:
    // The document an "HTML Format" record holds (StartHTML to EndHTML, or
    // the fragment when it names no document); none for a broken header.
    static std::optional<std::string> htmlFormatToHtml(const std::vector<uint8_t>& record);
    // An "HTML Format" record for a document from X (UTF-8, or UTF-16 with a
    // byte-order mark), the whole document marked as its fragment.
    static std::vector<uint8_t> htmlToHtmlFormat(const std::string& html);

    // image/bmp for a DIB, cut to the length its header gives (a terminator
    // byte added on the way is dropped); none for a DIB whose header does
    // not fit its data.
    static std::optional<std::string> dibToBmp(const std::vector<uint8_t>& dib);
    // The DIB of an image/bmp file; none without a valid file header.
    static std::optional<std::vector<uint8_t>> bmpToDib(const std::string& bmp);

private:
    // The bytes ahead of the pixels, and the whole DIB's length, from its header.
    static bool dibLayout(const std::vector<uint8_t>& dib, size_t* headerBytes, size_t* totalBytes);
};

} // namespace Platform
