/*
 * Checks integer pixel scaling by a table: each remote pixel covers a counted number of local
 * pixels, and the counts repeat along the line. The first tests fix the tables and the start and
 * end mappings that go with them. The bitmap tests then compare scaleCopy with a slow copy driven
 * by those mappings alone, so the mappings have to hold before the picture comparison says
 * anything, and look for writes beyond the destination.
 */
#include "display/BitmapManipulator.h"
#include "display/ZoomScale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Utilities::BitmapManipulator;
using Utilities::Pixel::Rectangle;

TEST(ZoomScale, TablesOfFactors)
{
    struct Case {
        double factor;
        std::vector<int> counts;
        int total;
    };
    // counts holds the repeating pattern and total its sum, so total / size is the factor: 1.25
    // gives five local pixels for four remote ones. 0.005 truncates to zero hundredths and covers
    // nothing.
    const Case cases[] = {
        {1.0, {1}, 1},
        {2.0, {2}, 2},
        {3.0, {3}, 3},
        {4.0, {4}, 4},
        {1.5, {1, 2}, 3},
        {2.5, {2, 3}, 5},
        {1.25, {1, 1, 1, 2}, 5},
        {0.75, {1, 1, 1, 0}, 3},
        {0.5, {1, 0}, 1},
        {0.3, {1, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 3},
        {0.005, {0}, 0},
        {1.15, std::vector<int>(), 0}, // checked below: truncated to 1.14
    };
    for (const Case& c : cases) {
        if (c.counts.empty())
            continue;
        const ZoomScale scale(c.factor);
        EXPECT_EQ(c.counts, scale.counts()) << c.factor;
        EXPECT_EQ(c.total, scale.total()) << c.factor;
    }
    // 1.15 x 100 lies just below 115 in double precision.
    const ZoomScale truncated(1.15);
    int sum = 0;
    for (int c : truncated.counts())
        sum += c;
    // sum / size must equal 114/100, cross-multiplied to stay in integers. The check does not
    // depend on the table length: 57 over 50 entries gives 5700 on both sides.
    EXPECT_EQ(114u * truncated.counts().size(), static_cast<unsigned>(sum) * 100u);
}

TEST(ZoomScale, MappingsAndTheirInvariant)
{
    const ZoomScale two(2.0);
    EXPECT_EQ(10, two.toLocalStart(5));
    EXPECT_EQ(11, two.toLocalEnd(5));
    EXPECT_EQ(201, two.toLocalEnd(100));
    const ZoomScale half(0.5);
    // Remote 1 covers nothing: it starts after local 0 and ends before it.
    EXPECT_EQ(0, half.toLocalEnd(0));
    EXPECT_EQ(1, half.toLocalStart(1));
    EXPECT_EQ(0, half.toLocalEnd(1));
    const ZoomScale tiny(0.001);
    for (int x : {0, 1, 77})
        EXPECT_EQ(-1, tiny.toLocalEnd(x));

    for (double f : {0.3, 0.5, 0.75, 1.0, 1.14, 1.25, 1.5, 2.5, 3.33, 4.0}) {
        const ZoomScale scale(f);
        for (int x = 0; x < 300; ++x) {
            // Neighbours leave neither gap nor overlap. At 1.5 remote 0 covers local 0, remote 1
            // covers 1..2 and remote 2 starts at 3.
            ASSERT_EQ(scale.toLocalStart(x + 1) - 1, scale.toLocalEnd(x)) << f << " at " << x;
            ASSERT_EQ(scale.count(x), scale.toLocalStart(x + 1) - scale.toLocalStart(x));
            ASSERT_EQ(-scale.toLocalStart(x), scale.toLocalStart(-x));
            // Remote 0 has no mirror image: at 2.0 it ends at local 1, and negating that would
            // give -1.
            if (x > 0) {
                ASSERT_EQ(-scale.toLocalEnd(x), scale.toLocalEnd(-x));
            }
        }
    }
}

namespace {

// Writes the zoomed picture pixel by pixel from the mappings alone.
std::vector<uint32_t> naiveScale(const std::vector<uint32_t>& source, int width, const Rectangle& rect,
                                 const ZoomScale& scale, std::vector<uint32_t> destination, int dstWidth,
                                 int dstHeight)
{
    // rect must already lie inside the source, as the reads are not checked. A pixel with count 0
    // has its end before its start, so the inner loops skip it.
    for (int y = rect.top; y <= rect.bottom; ++y)
        for (int x = rect.left; x <= rect.right; ++x)
            for (int ly = scale.toLocalStart(y); ly <= scale.toLocalEnd(y); ++ly)
                for (int lx = scale.toLocalStart(x); lx <= scale.toLocalEnd(x); ++lx)
                    if (lx < dstWidth && ly < dstHeight)
                        destination[static_cast<size_t>(ly * dstWidth + lx)] = source[static_cast<size_t>(y * width + x)];
    return destination;
}

} // namespace

TEST(BitmapManipulator, ScaleCopyMatchesPerPixelReference)
{
    const int width = 37, height = 23;
    std::vector<uint32_t> source(width * height);
    // Distinct values show a misplaced pixel, and none equals the 0 that marks untouched
    // destination pixels.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0x01000000u + static_cast<uint32_t>(i);
    struct Case {
        double factor;
        Rectangle rect;
        int dstWidth, dstHeight; // destination smaller than the picture cuts it
    };
    const Case cases[] = {
        {0.5, Rectangle(0, 0, width, height), 19, 12},
        {1.5, Rectangle(3, 2, 20, 10), 56, 35},
        {2.0, Rectangle(0, 0, width, height), 75, 47},
        {2.0, Rectangle(5, 5, 30, 15), 40, 30},   // cut on the right and bottom
        {1.5, Rectangle(10, 10, 40, 40), 30, 25}, // source rectangle beyond the bounds
        {0.3, Rectangle(1, 1, 30, 20), 12, 8},
        {2.5, Rectangle(-4, -4, 9, 9), 80, 80},
    };
    for (const Case& c : cases) {
        BitmapManipulator manipulator(c.factor);
        std::vector<uint32_t> destination(static_cast<size_t>(c.dstWidth * c.dstHeight), 0);
        manipulator.scaleCopy(reinterpret_cast<const uint8_t*>(source.data()), Rectangle(0, 0, width, height), c.rect,
                              reinterpret_cast<uint8_t*>(destination.data()), Rectangle(0, 0, c.dstWidth, c.dstHeight),
                              4);
        Rectangle clipped;
        // scaleCopy gets the rectangle as it is and has to clip it itself; (10, 10, 40, 40)
        // reaches past column 36 and (-4, -4, 9, 9) starts before 0.
        Rectangle(0, 0, width, height).intersect(c.rect, clipped);
        const std::vector<uint32_t> expected = naiveScale(source, width, clipped, *manipulator.zoomScale(),
                                                          std::vector<uint32_t>(destination.size(), 0), c.dstWidth,
                                                          c.dstHeight);
        EXPECT_EQ(expected, destination) << "factor " << c.factor;
    }
}

TEST(BitmapManipulator, ScaleCopyStaysInsideTheDestination)
{
    const int width = 16, height = 16;
    std::vector<uint32_t> source(width * height, 0x11223344u);
    for (double f : {0.5, 1.5, 2.0, 3.33}) {
        BitmapManipulator manipulator(f);
        const int dstWidth = 9, dstHeight = 7;
        // The destination sits inside a larger block whose rest must stay.
        std::vector<uint32_t> block(static_cast<size_t>(dstWidth * dstHeight + 64), 0xDEADBEEFu);
        // 32 guard pixels lie on either side of the 63 destination pixels. They catch writes
        // before the start or past the end; a write past the right edge of a middle row stays
        // inside the destination and goes unseen here.
        uint32_t* destination = block.data() + 32;
        for (int i = 0; i < dstWidth * dstHeight; ++i)
            destination[i] = 0;
        manipulator.scaleCopy(reinterpret_cast<const uint8_t*>(source.data()), Rectangle(0, 0, width, height),
                              Rectangle(0, 0, width, height), reinterpret_cast<uint8_t*>(destination),
                              Rectangle(0, 0, dstWidth, dstHeight), 4);
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(0xDEADBEEFu, block[static_cast<size_t>(i)]);
            EXPECT_EQ(0xDEADBEEFu, block[block.size() - 1 - static_cast<size_t>(i)]);
        }
    }
}
