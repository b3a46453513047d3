// The Fenra decoder's edge cases, one table: each case is a picture written
// bit by bit, decoded into a rectangle of a canary frame that holds a known
// colour, and checked pixel by pixel; then the stickiness of errors.
#include "FenraPictureWriter.h"
#include "FenraTestFrame.h"

#include "codecs/legacy/FenraCore.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Differs from every colour the cases paint, so a pixel the decoder skipped cannot pass for a
// painted one.
constexpr uint32_t fenraBefore = 0x00123456u;
constexpr uint32_t fenraWhite = 0xFFFFFFu;
constexpr uint32_t fenraBlack = 0x000000u;

// A picture of solid tiles, each taking entry 1 of the colour list as its
// new background: black, white, black, ... from the first tile on.
std::vector<uint8_t> fenraAlternatingTiles(int width, int height, int tileWidth, int tileHeight)
{
    // Taking entry 1 moves that colour to the front of the list and pushes the former front back
    // to entry 1, so coding index 1 in each tile swaps the two. The caller must pass the tile size
    // the decoder uses for this height, because the picture does not store it.
    FenraPictureWriter w;
    for (int y = 0; y < height; y += tileHeight)
        for (int x = 0; x < width; x += tileWidth) {
            w.bits().bits(1, 2);
            // The last tile of a stripe omits this code, and writing it there would shift every
            // bit after it. At width 300 with tiles of 128, x = 0 and x = 128 carry it and x = 256
            // does not, since 384 is past the edge.
            if (x + tileWidth < width)
                w.bits().aeg(0, 1);
            // The first bit asks for a new background, the second takes it from the list instead
            // of coding a delta.
            w.bits().bits(1, 1);
            w.bits().bits(1, 1);
            w.bits().aeg(1, 2);
        }
    return w.finish();
}

// One solid tile whose new background is coded as a delta from list entry
// base: d on the blue byte, added or taken off.
std::vector<uint8_t> fenraDeltaTile(uint32_t base, uint32_t d, bool subtract)
{
    FenraPictureWriter w;
    w.bits().bits(1, 2);
    w.bits().bits(1, 1);
    // 0 selects the delta form, where base names the list entry to start from and three
    // differences follow, blue first.
    w.bits().bits(0, 1);
    w.bits().aeg(base, 1);
    w.bits().eg(d, 1);
    // A sign bit follows only a nonzero difference, so the two zero differences below have none.
    if (d != 0)
        w.bits().bits(subtract ? 1 : 0, 1);
    w.bits().eg(0, 1);
    w.bits().eg(0, 1);
    return w.finish();
}

struct FenraEdgeCase
{
    const char* name;
    int width, height;
    std::function<std::vector<uint8_t>()> payload;
    int result;
    // Expected pixel at (x, y) of the rectangle.
    std::function<uint32_t(int x, int y)> pixel;
};

TEST(FenraEdgeCases, Table)
{
    const auto untouched = [](int, int) { return fenraBefore; };
    // k numbers the tiles in coding order, and the colours go on alternating from one stripe to
    // the next. With width 70 and tiles of 32, perStripe is 3, so pixel (0, 32) is in tile 3 and
    // is white although the tile above it is black. The inner lambda captures by value because it
    // outlives this call.
    const auto tiles = [](int tileWidth, int tileHeight, int width) {
        const int perStripe = (width + tileWidth - 1) / tileWidth;
        return [=](int x, int y) {
            const int k = (y / tileHeight) * perStripe + x / tileWidth;
            return k % 2 == 0 ? fenraBlack : fenraWhite;
        };
    };
    const FenraEdgeCase cases[] = {
        {"188 / mode 0 / 172 changes nothing", 16, 16,
         [] {
             FenraPictureWriter w(0);
             return w.finish();
         },
         FenraCore::Ready, untouched},
        {"height 3: tiles of 128 x 8", 300, 3, [] { return fenraAlternatingTiles(300, 3, 128, 8); },
         FenraCore::Ready, tiles(128, 8, 300)},
        {"height 12: tiles of 64 x 16", 200, 12, [] { return fenraAlternatingTiles(200, 12, 64, 16); },
         FenraCore::Ready, tiles(64, 16, 200)},
        {"height 20: tiles of 32 x 32", 200, 20, [] { return fenraAlternatingTiles(200, 20, 32, 32); },
         FenraCore::Ready, tiles(32, 32, 200)},
        {"height 40: two stripes of 32 x 32 tiles", 70, 40,
         [] { return fenraAlternatingTiles(70, 40, 32, 32); }, FenraCore::Ready, tiles(32, 32, 70)},
        {"solid with bit 0 is white", 20, 8,
         [] {
             FenraPictureWriter w;
             w.bits().bits(1, 2);
             w.bits().bits(0, 1);
             return w.finish();
         },
         FenraCore::Ready, [](int, int) { return fenraWhite; }},
        {"blue 0xFF + 1 spills into green", 8, 8, [] { return fenraDeltaTile(7, 1, false); },
         FenraCore::Ready, [](int, int) { return 0x000100u; }},
        {"black - 1 borrows through every byte", 8, 8, [] { return fenraDeltaTile(1, 1, true); },
         FenraCore::Ready, [](int, int) { return 0xFFFFFFFFu; }},
        {"a changed start marker", 8, 8,
         [] {
             // Written without FenraPictureWriter, which fixes the start marker at 188.
             BitWriter b;
             b.bits(189, 9);
             b.bits(0, 2);
             b.bits(172, 9);
             return b.bytes();
         },
         FenraCore::NoStartMarker, untouched},
        {"no content marker", 8, 8,
         [] {
             FenraPictureWriter w(2, 70, false);
             w.bits().bits(221, 9);
             w.bits().bits(70, 7);
             return w.finish();
         },
         FenraCore::BadMarker, untouched},
        {"no end marker", 8, 8,
         [] {
             FenraPictureWriter w(0);
             // One stray bit moves the end marker by a place, so the nine bits read there are not
             // 172.
             w.bits().bits(0, 1);
             return w.finish();
         },
         FenraCore::BadMarker, untouched},
        {"quality 101", 8, 8,
         [] {
             // Seven bits hold values up to 127, so 101 arrives as written and is refused before
             // the tile is painted.
             FenraPictureWriter w(2, 101);
             w.bits().bits(1, 2);
             w.bits().bits(0, 1);
             return w.finish();
         },
         FenraCore::BadQuality, untouched},
    };
    for (const FenraEdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new core, since a core keeps errors such as BadMarker and would return
        // them for the next picture.
        FenraCore core;
        core.setQuality(70);
        FenraTestFrame frame(c.width + 2, c.height + 2, 1, 1, c.width, c.height);
        frame.fillRect(fenraBefore);
        ASSERT_EQ(frame.decode(core, c.payload()), c.result);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(frame.rect(x, y), c.pixel(x, y)) << x << "," << y;
        EXPECT_TRUE(frame.canariesIntact());
    }
}

// A complete one-tile picture that paints the rectangle black.
std::vector<uint8_t> fenraBlackPicture()
{
    return fenraAlternatingTiles(8, 8, 128, 8);
}

TEST(FenraEdgeCases, ErrorsAboveOneStickUntilTheCoreIsReplaced)
{
    struct Case
    {
        const char* name;
        int width, height;
        std::vector<uint8_t> payload;
        int error;
    };
    // finish() appends another end marker whenever it is called, so each writer is finished just
    // once, in the table below.
    FenraPictureWriter quality101(2, 101);
    quality101.bits().bits(1, 2);
    quality101.bits().bits(0, 1);
    FenraPictureWriter badEnd(0);
    badEnd.bits().bits(1, 1);
    const Case cases[] = {
        {"quality 101", 8, 8, quality101.finish(), FenraCore::BadQuality},
        {"a bad end marker", 8, 8, badEnd.finish(), FenraCore::BadMarker},
        {"width 0", 0, 8, fenraBlackPicture(), FenraCore::BadSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FenraCore core;
        ASSERT_EQ(core.setQuality(70), FenraCore::Ready);
        FenraTestFrame first(10, 10, 1, 1, c.width, c.height);
        ASSERT_EQ(first.decode(core, c.payload), c.error);
        EXPECT_EQ(core.state(), c.error);
        // A good picture is refused at once and writes nothing.
        FenraTestFrame next(10, 10, 1, 1, 8, 8);
        // This frame is used twice, refused by the failed core and then painted by the fresh one,
        // so its colour must be set before the first decode.
        next.fillRect(fenraBefore);
        EXPECT_EQ(next.decode(core, fenraBlackPicture()), c.error);
        EXPECT_EQ(next.rect(0, 0), fenraBefore);
        // setQuality returns the kept error too, so it is no way to reset the core.
        EXPECT_EQ(core.setQuality(50), c.error);
        // A fresh core decodes it.
        FenraCore fresh;
        fresh.setQuality(70);
        EXPECT_EQ(next.decode(fresh, fenraBlackPicture()), FenraCore::Ready);
        EXPECT_EQ(next.rect(7, 7), fenraBlack);
    }
    // A missing start marker is not kept.
    FenraCore core;
    // One core takes both payloads here, so the second decode shows that it is still usable after
    // NoStartMarker.
    core.setQuality(70);
    FenraTestFrame frame(10, 10, 1, 1, 8, 8);
    BitWriter other;
    other.bits(0, 9);
    other.bits(0, 2);
    other.bits(172, 9);
    EXPECT_EQ(frame.decode(core, other.bytes()), FenraCore::NoStartMarker);
    EXPECT_EQ(frame.decode(core, fenraBlackPicture()), FenraCore::Ready);
    EXPECT_EQ(frame.rect(0, 0), fenraBlack);
}

} // namespace
