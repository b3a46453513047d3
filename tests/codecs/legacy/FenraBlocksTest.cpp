// Known answers of the Fenra DCT mode: quantisation tables on both branches
// of the scale formula, the inverse transform of single coefficients, colour
// conversions, and the "11" (DC only), "101" (repeat DC) and clipped blocks
// decoded from hand-written pictures; the transform and conversion of each
// instruction-set path, run by name, against the one-at-a-time reference.
#include "FenraPictureWriter.h"
#include "FenraTestFrame.h"

#include "codecs/legacy/FenraCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <random>
#include <string>

namespace {

TEST(FenraBlocks, TablesOnBothBranchesOfTheScale)
{
    // q 49 scales by 5000 / 50 = 100, q 50 by 200 - 49 * 2 = 102; entry 0
    // of every table is d * C0 * C0, the rest C * S * C * M[j] / M[0].
    struct Entry
    {
        int table, index;
        int32_t q49, q50;
    };
    const Entry entries[] = {
        {0, 0, 92228, 94590},   {1, 0, 92228, 94590},    {2, 0, 92228, 94590},   {3, 0, 92228, 94590},
        {0, 1, 169019, 172201}, {0, 8, 169019, 172201},  {0, 9, 301418, 307092}, {0, 63, 59630, 60752},
        {1, 1, 217310, 221401}, {1, 63, 119259, 121504}, {2, 1, 95943, 98400},   {2, 63, 26327, 27001},
    };
    int32_t tables49[4][64];
    int32_t tables50[4][64];
    FenraCore::buildTables(49, tables49);
    FenraCore::buildTables(50, tables50);
    FenraCore core;
    ASSERT_EQ(core.setQuality(50), FenraCore::Ready);
    for (const Entry& e : entries) {
        SCOPED_TRACE(testing::Message() << "table " << e.table << " entry " << e.index);
        EXPECT_EQ(tables49[e.table][e.index], e.q49);
        EXPECT_EQ(tables50[e.table][e.index], e.q50);
        EXPECT_EQ(core.quantTable(e.table)[e.index], e.q50);
    }
}

TEST(FenraBlocks, SingleCoefficientsThroughTheTransform)
{
    // Entry 1 (row 0, column 1) = 100 << 12, worked through the butterfly by
    // hand: the samples of every row are y0 ... y7.
    const int32_t y[8] = {409600, 347200, 232100, 81400, -81400, -232100, -347200, -409600};
    struct Case
    {
        const char* name;
        int index;
        int32_t value;
    };
    const Case cases[] = {
        {"DC only", 0, 123456}, {"first horizontal", 1, 409600}, {"first vertical", 8, 409600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t block[64] = {};
        block[c.index] = c.value;
        FenraCore::inverseTransform(block);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                const int32_t expected = c.index == 0 ? c.value : c.index == 1 ? y[j] : y[i];
                ASSERT_EQ(block[i * 8 + j], expected) << "pixel " << j << "," << i;
            }
    }
}

TEST(FenraBlocks, ColourConversions)
{
    struct Case
    {
        int32_t y, u, v;
        uint32_t pixel;
    };
    const Case cases[] = {
        {0, 0, 0, 0x808080u},
        {0x7F8000, 0, 0, 0xFFFFFFu},
        {-0x7F8000, 0, 0, 0x000000u},
        {0, 409600, 0, 0x897B7Fu},
        {0, -409600, 0, 0x768480u},
        {0, 0, 409600, 0x7F7B89u},
        {206439, -137626, 0, 0x808483u},
        // Rounding at the low end: a value of 0x8000 is the first to give 1.
        {-0x7F8000 + 0x8000, 0, 0, 0x010101u},
        {-0x7F8000 + 0x7FFF, 0, 0, 0x000000u},
        // Samples at the ends of the 32-bit range wrap around as the
        // processor's arithmetic does.
        {INT32_MAX, INT32_MIN, INT32_MAX, 0x00FF00u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FenraCore::convertPixel(c.y, c.u, c.v), c.pixel) << c.y << " " << c.u << " " << c.v;
}

// An 8-high picture of DCT blocks: one tile, the last of its stripe, coded
// as one DCT area.
FenraPictureWriter fenraDctPicture()
{
    FenraPictureWriter w;
    w.bits().bits(0, 2);
    w.bits().bits(1, 1);
    return w;
}

TEST(FenraBlocks, DcOnlyAndRepeatBlocksPaintOneColour)
{
    // Three blocks: "11" with Y + 3 and U - 2, "101" repeating them, "11"
    // with Y + 1 read with the code parameter the repeat reset to 0.
    FenraPictureWriter w = fenraDctPicture();
    BitWriter& b = w.bits();
    b.bits(3, 2);
    b.aeg(3, 0);
    b.bits(0, 1);
    b.aeg(2, 0);
    b.bits(1, 1);
    b.aeg(0, 0);
    b.bits(5, 3);
    b.bits(3, 2);
    b.aeg(1, 0);
    b.bits(0, 1);
    b.aeg(0, 0);
    b.aeg(0, 0);
    FenraCore core;
    core.setQuality(70);
    FenraTestFrame frame(26, 10, 1, 1, 24, 8);
    ASSERT_EQ(frame.decode(core, w.finish()), FenraCore::Ready);
    // Entry 0 of the q 70 tables is 68813.
    const uint32_t first = 0x808483u; // Y 3 * 68813, U -2 * 68813
    const uint32_t third = 0x818584u; // Y 4 * 68813, U -2 * 68813
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(frame.rect(x, y), x < 16 ? first : third) << x << "," << y;
    EXPECT_TRUE(frame.canariesIntact());
}

TEST(FenraBlocks, ClippedBlockTakesItsSamplesInSequence)
{
    // A 5 x 8 picture: one normal block whose Y channel has the single band
    // value 1 at raster position 1; U and V are flat at 0.
    FenraPictureWriter w = fenraDctPicture();
    BitWriter& b = w.bits();
    b.bits(0, 1);
    b.aeg(0, 0);  // Y: DC difference 0
    b.bits(0, 1); // not flat
    b.aeg(0, 0);  // band 2: no values
    b.aeg(0, 0);  // band 1: no values
    b.aeg(1, 0);  // band 0: one value
    b.aeg(0, 0);  // ... 1
    b.bits(0, 1); // positive
    for (int c = 1; c < 3; ++c) {
        b.aeg(0, 0);
        b.bits(1, 1); // flat
    }
    FenraCore core;
    core.setQuality(70);
    FenraTestFrame frame(7, 10, 1, 1, 5, 8);
    ASSERT_EQ(frame.decode(core, w.finish()), FenraCore::Ready);

    const int32_t q = core.quantTable(0)[1];
    int32_t samples[64] = {};
    samples[1] = q + (q >> 3);
    FenraCore::inverseTransform(samples);
    // Every row of the samples is the same; pixel (j, i) is sample 5i + j.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 5; ++j)
            ASSERT_EQ(frame.rect(j, i), FenraCore::convertPixel(samples[(5 * i + j) % 8], 0, 0))
                << j << "," << i;
    EXPECT_NE(frame.rect(0, 1), frame.rect(0, 0));
    EXPECT_TRUE(frame.canariesIntact());
}

// Blocks for comparing the transposed transform with the reference one:
// sample values a picture gives, the whole 32-bit range, the ends of the
// range, and blocks whose lower rows are zero.
struct FenraBlockCase
{
    const char* name;
    std::function<int32_t(std::mt19937&, int index)> entry;
};

const FenraBlockCase fenraBlockCases[] = {
    {"picture range", [](std::mt19937& r, int) { return int32_t(r() % 4000001) - 2000000; }},
    {"whole range", [](std::mt19937& r, int) { return int32_t(r()); }},
    {"maximum", [](std::mt19937&, int) { return INT32_MAX; }},
    {"minimum", [](std::mt19937&, int) { return INT32_MIN; }},
    {"alternating ends", [](std::mt19937&, int i) { return (i + i / 8) % 2 ? INT32_MIN : INT32_MAX; }},
    {"rounding edges", [](std::mt19937& r, int) { return int32_t(r() % 8) * 4096 - 2048 + int32_t(r() % 3) - 1; }},
    {"rows 4 to 7 zero", [](std::mt19937& r, int i) { return i < 32 ? int32_t(r()) : 0; }},
    {"only rows 4 to 7", [](std::mt19937& r, int i) { return i < 32 ? 0 : int32_t(r() % 100001) - 50000; }},
    {"sparse", [](std::mt19937& r, int) { return r() % 8 == 0 ? int32_t(r() % 2000001) - 1000000 : 0; }},
};

const char* fenraPathName(FenraCore::Path path)
{
    switch (path) {
    case FenraCore::Path::Scalar:
        return "Scalar";
    case FenraCore::Path::Sse2:
        return "Sse2";
    case FenraCore::Path::Avx2:
        return "Avx2";
    }
    return "?";
}

// Each path the decoder can take, run by name whatever the processor would
// pick.
class FenraPaths : public testing::TestWithParam<FenraCore::Path>
{
protected:
    void SetUp() override
    {
        if (!FenraCore::hasPath(GetParam()))
            GTEST_SKIP() << "this processor or build has no " << fenraPathName(GetParam()) << " path";
    }
};

// The block through the reference transform and, transposed, through the
// path's: the samples must be the same.
testing::AssertionResult fenraTransformsAgree(const int32_t* block, FenraCore::Path path)
{
    int32_t reference[64];
    int32_t transposed[64];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            reference[8 * i + j] = block[8 * i + j];
            transposed[8 * j + i] = block[8 * i + j];
        }
    FenraCore::inverseTransform(reference);
    FenraCore::inverseTransformTransposed(transposed, path);
    for (int k = 0; k < 64; ++k)
        if (transposed[k] != reference[k])
            return testing::AssertionFailure()
                   << "sample " << k << ": " << transposed[k] << " instead of " << reference[k];
    return testing::AssertionSuccess();
}

TEST_P(FenraPaths, TransposedTransformAgreesWithTheReference)
{
    std::mt19937 random(20);
    for (const FenraBlockCase& c : fenraBlockCases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 200; ++round) {
            int32_t block[64];
            for (int i = 0; i < 64; ++i)
                block[i] = c.entry(random, i);
            ASSERT_TRUE(fenraTransformsAgree(block, GetParam())) << "round " << round;
        }
    }
    // Every single coefficient at both ends of the range.
    for (int position = 0; position < 64; ++position)
        for (const int32_t value : {INT32_MAX, INT32_MIN, 1 << 20}) {
            int32_t block[64] = {};
            block[position] = value;
            ASSERT_TRUE(fenraTransformsAgree(block, GetParam())) << "position " << position << " value " << value;
        }
}

TEST_P(FenraPaths, ConversionOfAnyCountAgreesWithOnePixelAtATimeAndStaysInBounds)
{
    // Whole groups of eight, and counts with a tail of every length.
    const int counts[] = {1, 7, 8, 9, 15, 16, 17, 23, 31, 63, 64, 65, 100};
    constexpr int kMost = 100;
    constexpr uint32_t kCanary = 0xDEADBEEFu;
    std::mt19937 random(21);
    for (const FenraBlockCase& c : fenraBlockCases) {
        SCOPED_TRACE(c.name);
        for (const int count : counts) {
            SCOPED_TRACE(count);
            for (int round = 0; round < 40; ++round) {
                int32_t y[kMost];
                int32_t u[kMost];
                int32_t v[kMost];
                for (int i = 0; i < count; ++i) {
                    // Luma about the clamping edges as well as the case's values.
                    y[i] = round % 2 ? c.entry(random, i % 64)
                                     : int32_t(random() % 0x1010000) - 0x808000 + int32_t(random() % 3) - 1;
                    u[i] = c.entry(random, i % 64);
                    v[i] = c.entry(random, (i + 5) % 64);
                }
                uint32_t pixels[kMost + 8];
                std::fill(std::begin(pixels), std::end(pixels), kCanary);
                FenraCore::convertPixels(y, u, v, pixels, count, GetParam());
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(pixels[i], FenraCore::convertPixel(y[i], u[i], v[i]))
                        << "round " << round << ", pixel " << i << ": " << y[i] << " " << u[i] << " " << v[i];
                for (int i = count; i < kMost + 8; ++i)
                    ASSERT_EQ(pixels[i], kCanary) << "pixel " << i << " past the count was written";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachPath, FenraPaths,
                         testing::Values(FenraCore::Path::Scalar, FenraCore::Path::Sse2, FenraCore::Path::Avx2),
                         [](const testing::TestParamInfo<FenraCore::Path>& info) {
                             return std::string(fenraPathName(info.param));
                         });

} // namespace
