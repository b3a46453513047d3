// Round trips through the reference Fenra encoder and the decoder core:
// solid and palette content decodes exactly, DCT content within the error
// its quality allows, and nothing outside the rectangle changes.
#include "FenraTestFrame.h"

#include "codecs/legacy/FenraCore.h"
#include "codecs/legacy/encoders/FenraEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

using Kind = FenraEncoder::Kind;
using FenraPicture = std::function<uint32_t(int x, int y)>;

// Screen-like content: text of two colours on flat backgrounds, a few
// colours per cell.
uint32_t fenraText(int x, int y)
{
    return ((x * 7 + y * 3) % 5 == 0 || (x / 3 + y) % 7 == 0) ? 0x102030u : 0xF0E8D0u;
}

uint32_t fenraThree(int x, int y)
{
    // The bands are 2 pixels wide and 3 high, so a full 8 x 8 cell contains all three colours: x /
    // 2 alone takes four successive values across it.
    const uint32_t colours[3] = {0x2040C0u, 0xFFFFFFu, 0xC00000u};
    return colours[((x / 2) + (y / 3)) % 3];
}

// Between four and eight colours in each 8 x 8 cell.
uint32_t fenraManyColours(int x, int y)
{
    // n runs from 4 to 8 with the cell number, and the pattern multiplies 0x101010 by 1 to n. Cell
    // 4 (x 32 to 39, y 0 to 7) has n = 8 and colours from 0x101014 to 0x808084; adding the cell
    // number gives adjacent cells different colours.
    const int cell = (x / 8) + (y / 8) * 5;
    const int n = 4 + cell % 5;
    return 0x101010u * uint32_t(1 + (x * 3 + y * 5) % n) + uint32_t(cell);
}

// Photo-like content: smooth, more than eight colours in a cell.
uint32_t fenraSmooth(int x, int y)
{
    // The amplitudes keep each channel inside a byte: red stays between 28 and 228, green between
    // 38 and 218, blue between 68 and 188. No channel can spill into the next one when they are
    // shifted together.
    const uint32_t r = uint32_t(128.0 + 100.0 * std::sin(x / 9.0 + y / 13.0));
    const uint32_t g = uint32_t(128.0 + 90.0 * std::cos(x / 11.0 - y / 7.0));
    const uint32_t b = uint32_t(128.0 + 60.0 * std::sin((x + y) / 17.0));
    return r << 16 | g << 8 | b;
}

struct FenraRoundTrip
{
    const char* name;
    int width, height;
    FenraPicture picture;
    FenraEncoder::Options options;
};

FenraEncoder::Options fenraOptions(Kind tile, Kind cell = Kind::Auto, bool merge = true)
{
    FenraEncoder::Options o;
    o.tileKind = tile;
    o.cellKind = cell;
    o.merge = merge;
    return o;
}

std::vector<uint32_t> fenraPixels(const FenraPicture& picture, int width, int height)
{
    // Rows follow each other without padding, so callers pass the width as the stride too and find
    // (x, y) at y * width + x.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(picture(x, y));
    return pixels;
}

TEST(FenraRoundTrip, SolidAndPaletteContentDecodesExactly)
{
    FenraEncoder::Options maskMode3;
    maskMode3.maskMode = 3;
    FenraEncoder::Options cellsOnly = fenraOptions(Kind::Cells);
    // At height 40 the tiles are 32 wide, so width 97 = 3 * 32 + 1 leaves a last tile of one pixel
    // column; the stripes there are 0, 0x282828, 0x505050 and 0x787878. The forced kinds give a
    // tile more palette colours than it uses, which must still decode exactly. {} takes the
    // encoder's default options.
    const FenraRoundTrip cases[] = {
        {"solid, merged over tiles", 300, 8, [](int, int) { return 0x336699u; }, {}},
        {"solid white, one tile at a time", 70, 20, [](int, int) { return 0xFFFFFFu; },
         fenraOptions(Kind::Auto, Kind::Auto, false)},
        {"solid stripes of new colours",
         97,
         40,
         [](int x, int) { return 0x010101u * uint32_t(x / 32 * 40); },
         {}},
        {"two colours, merged", 200, 12, fenraText, {}},
        {"two colours, tiles of 32", 75, 37, fenraText, fenraOptions(Kind::TwoColour, Kind::Auto, false)},
        {"two colours in a one-colour tile", 40, 8, [](int, int) { return 0x00FF00u; },
         fenraOptions(Kind::TwoColour)},
        {"three colours", 33, 9, fenraThree, {}},
        {"three colours forced on two", 50, 20, fenraText, fenraOptions(Kind::ThreeColour)},
        {"cells of four to eight colours", 40, 40, fenraManyColours, cellsOnly},
        {"cells: every palette kind", 61, 27,
         [](int x, int y) {
             // The change at x = 20 falls inside the cells of columns 16 to 23, which therefore
             // mix the two-colour and three-colour patterns; the one at x = 40 is on a cell
             // boundary.
             return x < 20 ? fenraText(x, y) : x < 40 ? fenraThree(x, y) : fenraManyColours(x, y);
         },
         cellsOnly},
        {"n colours forced on two", 16, 16, fenraText, fenraOptions(Kind::Cells, Kind::NColour)},
        {"mask mode 3", 45, 30, fenraManyColours, maskMode3},
        {"one pixel", 1, 1, [](int, int) { return 0x123456u; }, {}},
    };
    for (const FenraRoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> source = fenraPixels(c.picture, c.width, c.height);
        FenraEncoder encoder(70);
        const std::vector<uint8_t> payload =
            encoder.encode(source.data(), c.width, c.height, c.width, c.options);
        FenraCore core;
        ASSERT_EQ(core.setQuality(70), FenraCore::Ready);
        // The rectangle sits at (3, 2) in a larger frame, so writes just past any of its sides
        // land on canaries.
        FenraTestFrame frame(c.width + 6, c.height + 5, 3, 2, c.width, c.height);
        ASSERT_EQ(frame.decode(core, payload), FenraCore::Ready);
        // This compares whole 32-bit pixels, so the top byte must be 0 too, as it is in the
        // sources.
        EXPECT_EQ(frame.rectPixels(), source);
        EXPECT_TRUE(frame.canariesIntact());
    }
}

TEST(FenraRoundTrip, ChangeMaskLeavesUnchangedCellsAlone)
{
    const int width = 77;
    const int height = 35;
    // 77 x 35 gives 10 x 5 cells; the last column is 5 pixels wide and the last row 3 high, so the
    // masks also cover clipped cells.
    const int columns = (width + 7) / 8;
    const int rows = (height + 7) / 8;
    // Occurs nowhere in source, so a painted cell and a skipped one cannot look the same.
    const uint32_t before = 0x00ABCDEFu;
    struct MaskCase
    {
        const char* name;
        std::function<bool(int cx, int cy)> changed;
    };
    const MaskCase masks[] = {
        {"checkerboard", [](int cx, int cy) { return (cx + cy) % 2 == 0; }},
        {"one cell", [](int cx, int cy) { return cx == 3 && cy == 2; }},
        {"last cell only", [&](int cx, int cy) { return cx == columns - 1 && cy == rows - 1; }},
        {"all but the first", [](int cx, int cy) { return cx + cy != 0; }},
        {"none", [](int, int) { return false; }},
        {"diagonal band", [](int cx, int cy) { return std::abs(cx - 2 * cy) <= 1; }},
    };
    const std::vector<uint32_t> source = fenraPixels(
        [](int x, int y) { return x < 40 ? fenraManyColours(x, y) : fenraText(x, y); }, width, height);
    for (const MaskCase& m : masks) {
        SCOPED_TRACE(m.name);
        FenraEncoder::Options options;
        options.maskMode = 1;
        for (int cy = 0; cy < rows; ++cy)
            for (int cx = 0; cx < columns; ++cx)
                options.changed.push_back(m.changed(cx, cy) ? 1 : 0);
        FenraEncoder encoder(70);
        const std::vector<uint8_t> payload = encoder.encode(source.data(), width, height, width, options);
        FenraCore core;
        core.setQuality(70);
        FenraTestFrame frame(width + 2, height + 2, 1, 1, width, height);
        frame.fillRect(before);
        ASSERT_EQ(frame.decode(core, payload), FenraCore::Ready);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(frame.rect(x, y),
                          m.changed(x / 8, y / 8) ? source[std::size_t(y * width + x)] : before)
                    << x << "," << y;
        EXPECT_TRUE(frame.canariesIntact());
    }
}

// The largest difference of one channel between two pixels.
int fenraChannelError(uint32_t a, uint32_t b)
{
    // The bytes become int before the subtraction, since an unsigned difference would wrap when b
    // is larger. The top byte is not compared. For example, 0x102030 against 0x132030 gives 3.
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

TEST(FenraRoundTrip, DctContentStaysWithinItsQualitysError)
{
    struct DctCase
    {
        const char* name;
        int width, height, quality;
        bool boosted, merge;
        Kind tile;
    };
    const DctCase cases[] = {
        {"q 95, whole tiles merged", 96, 64, 95, false, true, Kind::Dct},
        {"q 70, clipped blocks", 45, 21, 70, false, true, Kind::Dct},
        {"q 70, boosted", 40, 40, 70, true, false, Kind::Dct},
        {"q 40, cells", 37, 19, 40, false, true, Kind::Cells},
        {"q 10, height 5", 150, 5, 10, false, true, Kind::Dct},
        {"q 100", 24, 24, 100, false, false, Kind::Dct},
    };
    for (const DctCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> source = fenraPixels(fenraSmooth, c.width, c.height);
        // Forcing the cells to DCT as well keeps the q 40 case, whose tiles are coded in cells,
        // from falling back to palettes.
        FenraEncoder::Options options = fenraOptions(c.tile, Kind::Dct, c.merge);
        options.boosted = c.boosted;
        FenraEncoder encoder(c.quality);
        const std::vector<uint8_t> payload =
            encoder.encode(source.data(), c.width, c.height, c.width, options);
        FenraCore core;
        // Only a starting value: the quality in the picture's header replaces it, as the check of
        // quality() after decoding shows.
        core.setQuality(70);
        FenraTestFrame frame(c.width + 4, c.height + 4, 2, 2, c.width, c.height);
        ASSERT_EQ(frame.decode(core, payload), FenraCore::Ready);
        EXPECT_EQ(core.quality(), c.quality);
        // The maximum finds one bad block that the mean would hide, and the mean finds a small
        // shift over the whole picture that stays under the maximum's limit.
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int e = fenraChannelError(frame.rect(x, y), source[std::size_t(y * c.width + x)]);
                worst = std::max(worst, e);
                sum += e;
                ASSERT_EQ(frame.rect(x, y) >> 24, 0u);
            }
        // The AC quantisation step of the quality in pixel units (times the
        // base matrix's ratio): the error allowed grows with it.
        const double scale = c.quality < 50 ? 5000.0 / (c.quality + 1) : 200.0 - (c.quality - 1) * 2.0;
        const double step = scale * 0.16 + 1.0;
        EXPECT_LE(worst, 3.0 * step + 2.0);
        EXPECT_LE(sum / (c.width * c.height), 0.5 * step + 1.0);
        EXPECT_TRUE(frame.canariesIntact());
    }
}

TEST(FenraRoundTrip, OneCoreFollowsQualityAndSizeChanges)
{
    // Each picture decodes on a core that decoded the ones before it exactly
    // as on a fresh core: only the allocation and the tables carry over.
    struct Picture
    {
        int width, height, quality;
        FenraPicture content;
        Kind tile;
    };
    // The order matters: sizes grow and shrink, and the quality sometimes changes and sometimes
    // stays, so that stale buffers or tables from the picture before would show.
    const Picture pictures[] = {
        {16, 8, 70, fenraManyColours, Kind::Cells}, {130, 45, 40, fenraSmooth, Kind::Dct},
        {33, 9, 40, fenraThree, Kind::Auto},        {20, 70, 90, fenraSmooth, Kind::Cells},
        {140, 3, 90, fenraText, Kind::Auto},        {8, 8, 70, fenraManyColours, Kind::Dct},
    };
    FenraCore shared;
    shared.setQuality(70);
    for (const Picture& p : pictures) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << " q " << p.quality);
        const std::vector<uint32_t> source = fenraPixels(p.content, p.width, p.height);
        FenraEncoder encoder(p.quality);
        const std::vector<uint8_t> payload =
            encoder.encode(source.data(), p.width, p.height, p.width, fenraOptions(p.tile));
        FenraTestFrame reused(p.width + 2, p.height + 2, 1, 1, p.width, p.height);
        ASSERT_EQ(reused.decode(shared, payload), FenraCore::Ready);
        EXPECT_EQ(shared.quality(), p.quality);
        FenraCore fresh;
        fresh.setQuality(70);
        FenraTestFrame expected(p.width + 2, p.height + 2, 1, 1, p.width, p.height);
        ASSERT_EQ(expected.decode(fresh, payload), FenraCore::Ready);
        // DCT content is lossy, so the fresh core's output is the reference here, not source.
        EXPECT_EQ(reused.rectPixels(), expected.rectPixels());
        EXPECT_TRUE(reused.canariesIntact());
    }
}

TEST(FenraRoundTrip, CoresOnSeveralThreadsAtOnce)
{
    // One core per thread, the shared tables only read: every thread gets
    // the same pixels (and ThreadSanitizer sees no race).
    const int width = 96;
    const int height = 40;
    const std::vector<uint32_t> source = fenraPixels(
        [](int x, int y) { return x < 48 ? fenraManyColours(x, y) : fenraSmooth(x, y); }, width, height);
    FenraEncoder encoder(55);
    const std::vector<uint8_t> payload =
        encoder.encode(source.data(), width, height, width, fenraOptions(Kind::Cells));
    constexpr int kThreads = 4;
    // Both vectors have their full size before the first thread starts and are not resized while
    // threads run. Each thread writes only element t, so no lock is needed.
    std::vector<std::vector<uint32_t>> results(kThreads);
    std::vector<int> codes(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each round starts with a new core and overwrites the result of the round before, so
            // the last one is compared.
            for (int round = 0; round < 3; ++round) {
                FenraCore core;
                core.setQuality(70);
                FenraTestFrame frame(width, height, 0, 0, width, height);
                codes[std::size_t(t)] = frame.decode(core, payload);
                results[std::size_t(t)] = frame.rectPixels();
            }
        });
    // Joining must come before the checks: it makes the results visible to this thread, and
    // destroying a thread that is still joinable would end the program.
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(codes[std::size_t(t)], FenraCore::Ready);
        EXPECT_EQ(results[std::size_t(t)], results[0]);
    }
}

} // namespace
