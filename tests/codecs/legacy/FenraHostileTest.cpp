// Hostile Fenra pictures, one table per kind of fault: every truncation of a
// valid payload, forged header fields, sizes out of range, and each value the
// decoder refuses. The core answers with its error code, never reads past the
// payload (ASan) and never writes outside the rectangle (canaries).
#include "FenraPictureWriter.h"
#include "FenraTestFrame.h"

#include "codecs/legacy/FenraCore.h"
#include "codecs/legacy/encoders/FenraEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A picture that uses every coding: palette cells, DCT cells, merged tiles
// and a run-coded change mask.
std::vector<uint8_t> fenraMixedPayload(int width, int height, std::vector<uint32_t>& source)
{
    // The left 24 columns hold two colours per cell, shifted by the cell's position so that
    // adjacent cells differ. The rest varies red with x and green with y, which gives a full cell
    // more than eight colours, too many for a palette. source is overwritten and receives the
    // pixels row by row.
    source.clear();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            source.push_back(x < 24 ? ((x + 2 * y) % 5 < 2 ? 0x203040u : 0xE0E0E0u) + uint32_t(x / 8 + y / 8)
                                    : uint32_t(128 + 100 * std::sin(x / 5.0)) << 16 | uint32_t(y * 4) << 8 |
                                          0x40u);
    FenraEncoder::Options options;
    options.maskMode = 1;
    // One entry per 8 x 8 cell, counting clipped ones: 45 x 19 gives 6 x 3 = 18 entries, of which
    // 3, 10 and 17 are 0, meaning unchanged.
    const int columns = (width + 7) / 8;
    const int rows = (height + 7) / 8;
    for (int i = 0; i < columns * rows; ++i)
        options.changed.push_back(i % 7 == 3 ? 0 : 1);
    options.tileKind = FenraEncoder::Kind::Cells;
    FenraEncoder encoder(60);
    return encoder.encode(source.data(), width, height, width, options);
}

TEST(FenraHostile, EveryTruncationIsRefused)
{
    const int width = 45;
    const int height = 19;
    std::vector<uint32_t> source;
    const std::vector<uint8_t> payload = fenraMixedPayload(width, height, source);
    {
        // The whole payload must decode first; otherwise the refusals below could come from the
        // payload itself and not from the cut.
        FenraCore core;
        core.setQuality(70);
        FenraTestFrame frame(width + 4, height + 4, 2, 2, width, height);
        ASSERT_EQ(frame.decode(core, payload), FenraCore::Ready);
    }
    for (std::size_t length = 0; length < payload.size(); ++length) {
        SCOPED_TRACE(testing::Message() << length << " of " << payload.size() << " bytes");
        FenraCore core;
        core.setQuality(70);
        FenraTestFrame frame(width + 4, height + 4, 2, 2, width, height);
        // The prefix gets a vector of its own so that ASan can see a read past length, which a
        // pointer into payload would hide. Length 0 is also refused as BadMarker, not as
        // NoStartMarker.
        const std::vector<uint8_t> cut(payload.begin(), payload.begin() + std::ptrdiff_t(length));
        ASSERT_EQ(frame.decode(core, cut), FenraCore::BadMarker);
        ASSERT_EQ(core.state(), FenraCore::BadMarker);
        ASSERT_TRUE(frame.canariesIntact());
    }
}

TEST(FenraHostile, ForgedHeaderFields)
{
    // A valid 8 x 8 picture: one solid tile in black.
    const auto picture = [](uint32_t start, uint32_t mode, uint32_t content, uint32_t quality, uint32_t end) {
        // Written straight to a BitWriter because FenraPictureWriter fixes both the start and the
        // end marker.
        BitWriter b;
        b.bits(start, 9);
        b.bits(mode, 2);
        b.bits(content, 9);
        b.bits(quality, 7);
        b.bits(1, 2);
        b.bits(1, 1);
        b.bits(1, 1);
        b.aeg(1, 2);
        b.bits(end, 9);
        return b.bytes();
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> payload;
        int result;
        // A wrong end marker is noticed only after the tile has been decoded, so in those cases
        // the rectangle is black although decode reports BadMarker.
        bool painted;
    };
    // After mode 0 the decoder looks for the end marker, so 220 there is refused. 511 and 127 are
    // the largest values that nine and seven bits hold. Quality 0 is valid: its table scale is
    // 5000 / (0 + 1), with no division by zero.
    const Case cases[] = {
        {"valid", picture(188, 2, 220, 70, 172), FenraCore::Ready, true},
        {"mask mode 3 is every cell too", picture(188, 3, 220, 70, 172), FenraCore::Ready, true},
        {"start marker 0", picture(0, 2, 220, 70, 172), FenraCore::NoStartMarker, false},
        {"start marker 511", picture(511, 2, 220, 70, 172), FenraCore::NoStartMarker, false},
        {"start marker 172", picture(172, 2, 220, 70, 172), FenraCore::NoStartMarker, false},
        {"mask mode 0 before content", picture(188, 0, 220, 70, 172), FenraCore::BadMarker, false},
        {"mask mode 1 before content", picture(188, 1, 220, 70, 172), FenraCore::BadMarker, false},
        {"content marker 221", picture(188, 2, 221, 70, 172), FenraCore::BadMarker, false},
        {"content marker 172", picture(188, 2, 172, 70, 172), FenraCore::BadMarker, false},
        {"quality 101", picture(188, 2, 220, 101, 172), FenraCore::BadQuality, false},
        {"quality 127", picture(188, 2, 220, 127, 172), FenraCore::BadQuality, false},
        {"quality 0", picture(188, 2, 220, 0, 172), FenraCore::Ready, true},
        {"end marker 173", picture(188, 2, 220, 70, 173), FenraCore::BadMarker, true},
        {"end marker 188", picture(188, 2, 220, 70, 188), FenraCore::BadMarker, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FenraCore core;
        core.setQuality(70);
        FenraTestFrame frame(10, 10, 1, 1, 8, 8);
        frame.fillRect(0x00ABCDEFu);
        EXPECT_EQ(frame.decode(core, c.payload), c.result);
        EXPECT_EQ(frame.rect(3, 3), c.painted ? 0u : 0x00ABCDEFu);
        EXPECT_TRUE(frame.canariesIntact());
    }
}

TEST(FenraHostile, SizesOutOfRange)
{
    // The minimal picture writes nothing, so the rows may all share one.
    FenraPictureWriter w(0);
    const std::vector<uint8_t> payload = w.finish();
    struct Case
    {
        int width, height, result;
    };
    // A side may be at most 65535, and the area has a limit of its own: 16384 x 16384 = 268435456
    // pixels is refused although both sides are in range, while 16384 x 16383 = 268419072 is
    // accepted.
    const Case cases[] = {
        {0, 1, FenraCore::BadSize},         {1, 0, FenraCore::BadSize},
        {-1, 8, FenraCore::BadSize},        {8, -8, FenraCore::BadSize},
        {65536, 1, FenraCore::BadSize},     {1, 65536, FenraCore::BadSize},
        {INT32_MAX, 1, FenraCore::BadSize}, {16384, 16384, FenraCore::BadSize},
        {65535, 1, FenraCore::Ready},       {1, 65535, FenraCore::Ready},
        {16384, 16383, FenraCore::Ready},
    };
    // One row of 65536 pixels covers the widest accepted picture and 65536 pointers to it cover
    // the tallest, so the 16384 x 16383 case needs no gigabyte of pixels. This works only while
    // the payload paints nothing.
    std::vector<uint32_t> row(65536, 0x00ABCDEFu);
    std::vector<uint32_t*> rows(65536, row.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        FenraCore core;
        core.setQuality(70);
        EXPECT_EQ(core.decode(c.width, c.height, payload.data(), payload.size(), rows.data()), c.result);
    }
}

// An 8 x 8 picture whose only cell starts with mode; fill writes the rest.
std::vector<uint8_t> fenraCell(uint32_t mode, const std::function<void(BitWriter&)>& fill)
{
    // The first two fields select a tile coded in cells, then comes the cell's mode: 0 is DCT, 1
    // is solid, and 4 to 8, as used here, give the number of palette colours. When a case expects
    // Ready, fill must write a complete cell, or the end marker is not where the decoder looks for
    // it.
    FenraPictureWriter w;
    w.bits().bits(0, 2);
    w.bits().bits(0, 1);
    w.bits().aeg(mode, 1);
    fill(w.bits());
    return w.finish();
}

// n palette colours from the list entries 0 ... n - 1 (each moved to the
// front, so entry i - 1 is the next one).
void fenraListColours(BitWriter& b, int n)
{
    // Moving entry i to the front shifts only the entries before it, so entry i + 1 is still in
    // place and the n colours come from n different entries of the starting list.
    for (int i = 0; i < n; ++i) {
        b.bits(1, 1);
        b.aeg(uint32_t(i), 2);
    }
}

// One DCT cell: a normal block whose Y channel's band 2 codes count values
// (each 1) and whose U and V channels are flat.
std::vector<uint8_t> fenraBand(uint32_t count)
{
    return fenraCell(0, [count](BitWriter& b) {
        b.bits(0, 1);
        b.aeg(0, 0);
        b.bits(0, 1);
        b.aeg(count, 0);
        // The first value is coded as 0 and the later ones as 1 though all of them stand for 1,
        // because the first is stored less one. The parameter of a later value depends on the two
        // before it, with 0 in place of the missing one at i = 1.
        for (uint32_t i = 0; i < count; ++i) {
            b.aeg(i == 0 ? 0 : 1, i == 0 ? 0 : FenraCore::bandValueParameter(i > 1 ? 1 : 0, 1));
            b.bits(0, 1);
        }
        // Bands 1 and 0 are empty, but their counts are still coded, with a parameter taken from
        // the count of band 2.
        b.aeg(0, FenraCore::countParameter(FenraCore::valueClass(count)));
        b.aeg(0, FenraCore::countParameter(FenraCore::valueClass(count)));
        for (int c = 1; c < 3; ++c) {
            b.aeg(0, 0);
            b.bits(1, 1);
        }
    });
}

TEST(FenraHostile, RefusedValues)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> payload;
        int result;
    };
    // Above 4 colours an index takes three bits, which can name eight, so 5 to 7 colours leave
    // indices without a colour: of 5 colours, index 4 is the last and 5 is refused. With 4 or 8
    // colours each index is valid.
    const auto nColourIndex = [](int n, uint32_t index) {
        return fenraCell(uint32_t(n), [n, index](BitWriter& b) {
            fenraListColours(b, n);
            b.aeg(1, 1);
            b.bits(index, n > 4 ? 3 : 2);
            b.aeg(0, 1);
        });
    };
    // Index 16 is the last entry of the colour list; 17 and 2^20 must be refused instead of being
    // looked up.
    const auto solidFromList = [](uint32_t index) {
        return fenraCell(1, [index](BitWriter& b) {
            b.bits(1, 1);
            b.bits(1, 1);
            b.aeg(index, 2);
        });
    };
    const auto solidFromBase = [](uint32_t base) {
        return fenraCell(1, [base](BitWriter& b) {
            b.bits(1, 1);
            b.bits(0, 1);
            b.aeg(base, 1);
            b.eg(0, 1);
            b.eg(0, 1);
            b.eg(0, 1);
        });
    };
    // A DC difference of 2^31 - 1 twice: the running DC value leaves 32 bits.
    const auto dcOverflow = fenraCell(0, [](BitWriter& b) {
        b.bits(3, 2);
        b.aeg(0x7FFFFFFFu, 0);
        b.bits(0, 1);
    });
    // A prefix of 1 bits long enough for the code to pass 32 bits.
    const auto longCode = fenraCell(1, [](BitWriter& b) {
        // These two bits ask for a new colour from the list, which makes the long code its index.
        b.bits(1, 1);
        b.bits(1, 1);
        for (int i = 0; i < 80; ++i)
            b.bits(1, 1);
    });
    const Case cases[] = {
        {"5 colours, index 4", nColourIndex(5, 4), FenraCore::Ready},
        {"5 colours, index 5", nColourIndex(5, 5), FenraCore::BadMarker},
        {"6 colours, index 7", nColourIndex(6, 7), FenraCore::BadMarker},
        {"7 colours, index 7", nColourIndex(7, 7), FenraCore::BadMarker},
        {"8 colours, index 7", nColourIndex(8, 7), FenraCore::Ready},
        {"4 colours, index 3", nColourIndex(4, 3), FenraCore::Ready},
        {"mode 9", fenraCell(9, [](BitWriter& b) { fenraListColours(b, 9); }), FenraCore::BadMarker},
        {"mode 1000", fenraCell(1000, [](BitWriter&) {}), FenraCore::BadMarker},
        {"list index 16", solidFromList(16), FenraCore::Ready},
        {"list index 17", solidFromList(17), FenraCore::BadMarker},
        {"list index 2^20", solidFromList(1u << 20), FenraCore::BadMarker},
        {"delta base 16", solidFromBase(16), FenraCore::Ready},
        {"delta base 17", solidFromBase(17), FenraCore::BadMarker},
        {"21 values in a band", fenraBand(21), FenraCore::Ready},
        {"22 values in a band", fenraBand(22), FenraCore::BadMarker},
        {"a DC value past 32 bits", dcOverflow, FenraCore::BadMarker},
        {"a code past 32 bits", longCode, FenraCore::BadMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FenraCore core;
        core.setQuality(70);
        FenraTestFrame frame(12, 12, 2, 2, 8, 8);
        EXPECT_EQ(frame.decode(core, c.payload), c.result);
        EXPECT_EQ(core.state(), c.result);
        EXPECT_TRUE(frame.canariesIntact());
    }
}

} // namespace
