// The NC back ends' kernels: a single coefficient through the whole decoder
// against hand-computed pixels, colour conversions against hand-computed
// values, and the SSE2 back end against the portable one on seeded input.
#include "NcTestFrame.h"

#include "codecs/legacy/encoders/BitWriter.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

void ncKernelHeader(BitWriter& b, int width, int height, int quality)
{
    b.bits(0, 1);
    b.ue(uint32_t(width), 8);
    b.ue(uint32_t(height), 8);
    b.ue(uint32_t(quality), 8);
}

uint32_t ncGrey(int level)
{
    return uint32_t(level) * 0x010101u;
}

struct alignas(16) NcKernelBlock
{
    int16_t v[64];
};

} // namespace

TEST(NcKernels, SingleCoefficientBlockGivesHandComputedPixels)
{
    // One 8 x 8 DCT block at quality 101. Luma: n = 1, the coefficient at
    // zig-zag position 1 (row 0, column 1) with magnitude 17 and DC 0; chroma
    // empty. Dequantised: (17 * 246723 + (246723 >> 2)) >> 16 = 64. The first
    // pass spreads 64 down column 1, the second turns x1 = 64 into 96, 80, 48,
    // 24, -24, -48, -80, -96 down each column: sample (x, y) is the y-th of
    // these, and the pixel grey level (sample + 4096) >> 5.
    BitWriter a, b, c;
    ncKernelHeader(b, 8, 8, 101);
    c.ue(0, 0);   // no uncoded blocks first
    c.ue(0, 0);   // one coded block
    b.bits(1, 1); // DCT
    b.bits(0, 1); // not boosted
    a.ue(2, 1);   // n = 1
    a.ue(16, 0);  // v = 16 + first
    a.bits(0, 1); // positive
    a.ue(0, 2);   // DC difference 0 (k = (0 + 5) >> 1)
    a.ue(0, 1);   // Cb: nothing
    a.ue(0, 1);   // Cr: nothing
    const int expected[8] = {131, 130, 129, 128, 127, 126, 125, 125};
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        NcTestFrame frame(12, 10, 2, 1, 8, 8);
        ASSERT_EQ(frame.decode(*decoder, NcEncoder::payload(a.bytes(), b.bytes(), c.bytes())), 1) << backend;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(frame.rect(x, y), ncGrey(expected[y])) << backend << " at " << x << "," << y;
        EXPECT_TRUE(frame.canariesIntact()) << backend;
    }
}

TEST(NcKernels, DcPredictorCarriesAcrossBlocks)
{
    // Two DCT blocks at quality 101: the first only a DC difference of -5
    // (level -5, coefficient (-5 * 262144) >> 16 = -20, grey (4076 >> 5) =
    // 127); the second codes nothing (n = -1) and keeps the predictor, so it
    // is the same flat block.
    BitWriter a, b, c;
    ncKernelHeader(b, 16, 8, 101);
    c.ue(0, 0);
    c.ue(1, 0); // two coded blocks
    for (int block = 0; block < 2; ++block) {
        b.bits(1, 1);
        b.bits(0, 1);
    }
    a.ue(1, 1);   // n = 0
    a.ue(4, 0);   // |d| = 4 + first
    a.bits(1, 1); // negative
    a.ue(0, 1);
    a.ue(0, 1);
    for (int channel = 0; channel < 3; ++channel)
        a.ue(0, 1); // second block: nothing in any channel
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        NcTestFrame frame(16, 8, 0, 0, 16, 8);
        ASSERT_EQ(frame.decode(*decoder, NcEncoder::payload(a.bytes(), b.bytes(), c.bytes())), 1) << backend;
        for (uint32_t pixel : frame.rectPixels())
            ASSERT_EQ(pixel, ncGrey(127)) << backend;
    }
}

TEST(NcKernels, ColourConversionsMatchHandComputedValues)
{
    // hi(a * b) is the upper half of the 32-bit product (rounded down), the
    // sums wrap in 16 bits, and the result is clamped after ">> 5".
    struct Case
    {
        int16_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 128, 128, 128},
        // R: 4096 + 1000 + 401 = 5497 -> 171; G: 4096 - (1000 - 285) = 3381 -> 105.
        {0, 0, 1000, 171, 105, 128},
        // hi(22553 * -1000) = -345, hi(14942 * -1000) = -228:
        // G: 4096 + 345 -> 138; B: 4096 - 2000 + 228 = 2324 -> 72.
        {0, -1000, 0, 128, 138, 72},
        {8000, 0, 0, 255, 255, 255},
        {-8000, 0, 0, 0, 0, 0},
        // 30000 + 4096 wraps to -31440: black, not white.
        {30000, 0, 0, 0, 0, 0},
        // -20 + 4096 = 4076 -> 127.
        {-20, 0, 0, 127, 127, 127},
    };
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        for (const Case& c : cases) {
            NcKernelBlock y, cb, cr;
            std::fill(std::begin(y.v), std::end(y.v), c.y);
            std::fill(std::begin(cb.v), std::end(cb.v), c.cb);
            std::fill(std::begin(cr.v), std::end(cr.v), c.cr);
            std::vector<uint32_t> out(10 * 8, 0xDEADBEEFu);
            decoder->convertBlock(y.v, cb.v, cr.v, out.data(), 10);
            const uint32_t expected = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
            for (int row = 0; row < 8; ++row) {
                for (int x = 0; x < 8; ++x)
                    EXPECT_EQ(out[std::size_t(row * 10 + x)], expected)
                        << backend << " Y " << c.y << " Cb " << c.cb << " Cr " << c.cr;
                EXPECT_EQ(out[std::size_t(row * 10 + 8)], 0xDEADBEEFu) << "wrote past the row";
            }
        }
    }
}

TEST(NcKernels, Sse2KernelsMatchThePortableOnes)
{
    const auto backends = NcTestFrame::backends();
    if (backends.size() < 2)
        GTEST_SKIP() << "this build has no SSE2 back end";
    auto portable = NcTestFrame::makeDecoder("portable");
    auto sse2 = NcTestFrame::makeDecoder("sse2");
    std::mt19937 random(20261214);
    for (int round = 0; round < 2000; ++round) {
        // Full 16-bit range, small values, and sparse blocks.
        const int range = round % 3 == 0 ? 32768 : (round % 3 == 1 ? 600 : 4096);
        std::uniform_int_distribution<int> value(-range, range - 1);
        NcKernelBlock in, a, b;
        for (int i = 0; i < 64; ++i)
            in.v[i] = (round % 3 == 2 && random() % 4 != 0) ? 0 : int16_t(value(random));
        portable->inverseTransform(in.v, a.v);
        sse2->inverseTransform(in.v, b.v);
        ASSERT_TRUE(std::equal(a.v, a.v + 64, b.v)) << "transform, round " << round;

        NcKernelBlock y, cb, cr;
        for (int i = 0; i < 64; ++i) {
            y.v[i] = int16_t(value(random));
            cb.v[i] = int16_t(value(random));
            cr.v[i] = int16_t(value(random));
        }
        std::vector<uint32_t> pa(64), pb(64);
        portable->convertBlock(y.v, cb.v, cr.v, pa.data(), 8);
        sse2->convertBlock(y.v, cb.v, cr.v, pb.data(), 8);
        ASSERT_EQ(pa, pb) << "colour conversion, round " << round;
    }
}
