// HTML records and bitmaps between the clipboard's formats and X's targets:
// headers added and stripped, offsets and sizes that do not fit refused.
#include "platform/ClipboardDocumentCodec.h"
#include "platform/ClipboardTextCodec.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

// Copies the characters without a terminating zero, so offsets in a record can be checked against
// its exact length.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(ClipboardDocumentCodecTest, HtmlRecordsGiveTheirDocumentOrAreRefused)
{
    const std::string document = "<html><body>\r\n<!--StartFragment--><b>x</b><!--EndFragment-->\r\n</body>\r\n</html>";
    const auto made = ClipboardDocumentCodec::htmlToHtmlFormat("<b>x</b>");
    ASSERT_FALSE(made.empty());
    // A record made here already ends in a zero byte. The case with a terminator adds a second
    // one, and neither may show up in the document read back.
    EXPECT_EQ(made.back(), 0);

    // The -1 offsets say that there is no surrounding document, so the fragment offsets decide.
    // The header lines take 13 + 14 + 12 + 26 + 24 = 89 bytes, and the 8 bytes of the fragment end
    // at 97.
    const std::string fragmentOnly = "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:0000000089\r\n"
                                     "EndFragment:0000000097\r\n<b>y</b>";
    // With ten-digit offsets the header takes 13 + 22 + 20 = 55 bytes and the paragraph 8, so the
    // data ends at 63. An end of 63 is accepted, and 64 is one byte too far.
    auto header = [](const char* start, const char* end) {
        return "Version:0.9\r\nStartHTML:" + std::string(start) + "\r\nEndHTML:" + end + "\r\n<p>z</p>";
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> record;
        std::optional<std::string> expected;
    };
    std::vector<uint8_t> withTerminator = made;
    withTerminator.push_back(0);
    const Case cases[] = {
        {"a record made here", made, document},
        {"with a terminator byte", withTerminator, document},
        {"a fragment without document", bytesOf(fragmentOnly), std::string("<b>y</b>")},
        {"offsets that fit", bytesOf(header("0000000055", "0000000063")), std::string("<p>z</p>")},
        {"the end past the data", bytesOf(header("0000000055", "0000000064")), std::nullopt},
        {"the end before the start", bytesOf(header("0000000060", "0000000055")), std::nullopt},
        {"a negative start", bytesOf(header("-5", "0000000063")), std::nullopt},
        {"no offsets", bytesOf("<p>z</p>"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClipboardDocumentCodec::htmlFormatToHtml(c.record), c.expected);
    }

    // A document from X in UTF-16 with its byte-order mark reads as UTF-8.
    std::string utf16 = "\xff\xfe";
    const auto units = ClipboardTextCodec::utf8ToUnicode("<i>\xc3\xa9</i>");
    // The converted text ends with a two-byte terminator, which is left off here so that it does
    // not become part of the document.
    utf16.append(units.begin(), units.end() - 2);
    EXPECT_EQ(ClipboardDocumentCodec::htmlToHtmlFormat(utf16), ClipboardDocumentCodec::htmlToHtmlFormat("<i>\xc3\xa9</i>"));
}

// A DIB: 40-byte header, colour table, pixels.
std::vector<uint8_t> makeDib(int32_t width, int32_t height, uint16_t bits, uint32_t colorsUsed, size_t pixelBytes)
{
    // Starting from zeros, only the fields that matter are filled in below; the others, such as
    // the compression, stay 0.
    std::vector<uint8_t> dib(40, 0);
    // Writes the value lowest byte first, as the header's fields are stored.
    auto put32 = [&dib](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    // The cast keeps the sign bits, so -2 is stored as 0xFFFFFFFE. A negative height marks a
    // bitmap whose rows run from top to bottom.
    put32(8, static_cast<uint32_t>(height));
    dib[12] = 1;
    dib[14] = static_cast<uint8_t>(bits);
    put32(32, colorsUsed);
    // Each colour table entry takes four bytes, so two colours add eight between header and
    // pixels.
    for (uint32_t i = 0; i < colorsUsed * 4; ++i)
        dib.push_back(static_cast<uint8_t>(i));
    for (size_t i = 0; i < pixelBytes; ++i)
        dib.push_back(static_cast<uint8_t>(0x40 + i));
    return dib;
}

TEST(ClipboardDocumentCodecTest, BitmapsGainAndLoseTheFileHeader)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> dib;
        size_t bmpSize;   // 0: refused
        uint32_t offBits;
    };
    // Takes the bitmap by value, so the byte is added to a copy. It must not survive: the expected
    // size is the same as without it.
    auto withTail = [](std::vector<uint8_t> dib) {
        dib.push_back(0);
        return dib;
    };
    // Rows are padded to four bytes: two 24-bit pixels take 6 bytes, stored as 8, so two rows need
    // 16, and 15 are refused. With the 40-byte header that makes 56, plus 14 for the file header.
    // Pixels start at 14 + 40 = 54, or at 62 behind a table of two colours.
    const Case cases[] = {
        {"24 bits, 2 by 2", makeDib(2, 2, 24, 0, 16), 14 + 56, 54},
        {"with a terminator byte", withTail(makeDib(2, 2, 24, 0, 16)), 14 + 56, 54},
        {"top-down 32 bits", makeDib(3, -2, 32, 0, 24), 14 + 64, 54},
        {"8 bits with two colours", makeDib(4, 1, 8, 2, 4), 14 + 52, 62},
        {"pixels missing", makeDib(2, 2, 24, 0, 15), 0, 0},
        {"no width", makeDib(0, 2, 24, 0, 16), 0, 0},
        {"a short header", std::vector<uint8_t>(20, 0), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bmp = ClipboardDocumentCodec::dibToBmp(c.dib);
        ASSERT_EQ(bmp.has_value(), c.bmpSize != 0);
        if (!bmp)
            continue;
        EXPECT_EQ(bmp->size(), c.bmpSize);
        EXPECT_EQ(bmp->substr(0, 2), "BM");
        // Compares only the lowest byte of the offset, which is enough because the expected
        // offsets are below 256.
        EXPECT_EQ(static_cast<uint8_t>((*bmp)[10]), c.offBits);
        const auto back = ClipboardDocumentCodec::bmpToDib(*bmp);
        ASSERT_TRUE(back.has_value());
        // The way back must give the original bytes up to the end of the pixels; an added
        // terminator is left out of the comparison.
        EXPECT_EQ(*back, std::vector<uint8_t>(c.dib.begin(), c.dib.begin() + static_cast<std::ptrdiff_t>(c.bmpSize - 14)));
    }

    // Files that are not bitmaps, or whose pixel offset does not fit.
    std::string good = *ClipboardDocumentCodec::dibToBmp(makeDib(2, 2, 24, 0, 16));
    std::string notBm = good;
    notBm[0] = 'X';
    // The good file has 70 bytes with its pixels at 54. An offset of 20 points into the header,
    // and 60 leaves only 10 of the 16 pixel bytes; the file cut to 30 bytes ends inside the
    // header.
    std::string offsetInHeader = good;
    offsetInHeader[10] = 20;
    std::string offsetPastEnd = good;
    offsetPastEnd[10] = 60;
    for (const std::string& file : {notBm, offsetInHeader, offsetPastEnd, good.substr(0, 30)})
        EXPECT_FALSE(ClipboardDocumentCodec::bmpToDib(file).has_value());
}

} // namespace
