/*
 * Checks the arithmetic JPEG-LS coding rests on: the parameters derived from alphabet and NEAR
 * against fixed numbers, then the colour transforms called directly on a few pixels, and last the
 * same transforms through a whole encode and decode. The last test fills a JlsInfo by hand and
 * passes it to encodeOwnInfo, since encodeOwn sets no matrices.
 */
#include "JlsTestKit.h"

#include "codecs/legacy/JlsColourTransform.h"
#include "codecs/legacy/JlsLineCoder.h"
#include "codecs/legacy/JpegLs.h"

#include <gtest/gtest.h>

namespace JlsTestKit {

using namespace JpegLs;

// The coding parameters derived from the alphabet and NEAR.
TEST(JlsParameters, DerivedFromAlphabetAndNear)
{
    struct Case
    {
        int alphabet, near;
        int range, qbpp, limit, t1, t2, t3;
    };
    // The row for alphabet 64, NEAR 1 by hand: range = (64 + 4 * 1) / (2 * 1 + 1) = 22, qbpp = 5
    // as 2^5 is the first power of two to reach 22, and limit = 2 * (6 + 8) = 28. Above 8 bits the
    // second term grows too: P 12 gives 2 * (12 + 12) = 48.
    const Case cases[] = {
        {256, 0, 256, 8, 32, 3, 7, 21},       // 8-bit lossless
        {4096, 0, 4096, 12, 48, 18, 67, 276}, // P 12: F = 16
        {64, 1, 22, 5, 28, 5, 8, 12},         // P 6, NEAR 1: G = 4, thresholds not clamped
        {256, 2, 52, 6, 32, 9, 17, 35},       {65536, 0, 65536, 16, 64, 18, 67, 276},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("alphabet " + std::to_string(c.alphabet) + " NEAR " + std::to_string(c.near));
        const JlsCodingParameters p = JlsLineCoder::derive(c.alphabet, c.near);
        EXPECT_EQ(p.range, c.range);
        EXPECT_EQ(p.qbpp, c.qbpp);
        EXPECT_EQ(p.limit, c.limit);
        EXPECT_EQ(p.t1, c.t1);
        EXPECT_EQ(p.t2, c.t2);
        EXPECT_EQ(p.t3, c.t3);
        EXPECT_EQ(p.half, c.alphabet / 2);
    }
    const JlsCodingParameters eight = JlsLineCoder::derive(256, 0);
    EXPECT_EQ(eight.limit - eight.qbpp - 1, 23); // unary limit of regular samples
    // The starting A of a context, (256 + 32) / 64 = 4 in whole numbers; the floor of 2 matters
    // for small ranges.
    EXPECT_EQ(std::max(2, (eight.range + 32) / 64), 4);
    // The exponent J gives a run segment of 2^J samples: 1 at index 0, 2 at index 4 and 32768 at
    // index 31, the last index.
    EXPECT_EQ(JlsLineCoder::runExponent(0), 0);
    EXPECT_EQ(JlsLineCoder::runExponent(4), 1);
    EXPECT_EQ(JlsLineCoder::runExponent(31), 15);
}

// Transform 1 on (10, 200, 30) and back; transforms 1 to 4 leave 0 in the
// fourth sample of each decoded pixel.
TEST(JlsParameters, ColourTransformsOnPixels)
{
    JlsContext* context = JlsCreate();
    JlsScanInfo scan;
    scan.colourTransform = 1;
    uint16_t pixel[3] = {10, 200, 30};
    ASSERT_TRUE(JlsColourTransform::forward(*context, scan, 256, pixel, 1, 3));
    // First sample minus second plus 128, modulo 256: 10 - 200 + 128 = -62, which wraps to 194.
    // The inverse wraps back: 194 + 200 - 128 = 266, so 10.
    EXPECT_EQ(pixel[0], 194);
    EXPECT_EQ(pixel[1], 200);
    EXPECT_EQ(pixel[2], 214);
    uint16_t back[3] = {};
    ASSERT_TRUE(JlsColourTransform::inverse(*context, scan, 256, pixel, back, 1, 3));
    EXPECT_EQ(back[0], 10);
    EXPECT_EQ(back[1], 200);
    EXPECT_EQ(back[2], 30);

    for (int id : {1, 2, 3, 4}) {
        SCOPED_TRACE("transform " + std::to_string(id));
        scan.colourTransform = id;
        uint16_t four[8] = {12, 34, 56, 78, 250, 3, 128, 99};
        uint16_t decoded[8];
        // Filled with a value other than 0, so that the zeros checked below must have been written
        // by the transform.
        std::fill(std::begin(decoded), std::end(decoded), uint16_t{7});
        ASSERT_TRUE(JlsColourTransform::inverse(*context, scan, 256, four, decoded, 2, 4));
        EXPECT_EQ(decoded[3], 0);
        EXPECT_EQ(decoded[7], 0);
    }
    // Fewer than three components, 16-bit samples and unknown ids fail.
    scan.colourTransform = 2;
    uint16_t two[2] = {1, 2}, out[2];
    EXPECT_FALSE(JlsColourTransform::inverse(*context, scan, 256, two, out, 1, 2));
    // Three components and a known id, so the alphabet above 256 is the one reason left to refuse.
    EXPECT_FALSE(JlsColourTransform::inverse(*context, scan, 4096, pixel, back, 1, 3));
    scan.colourTransform = 6;
    EXPECT_FALSE(JlsColourTransform::inverse(*context, scan, 256, pixel, back, 1, 3));
    JlsDestroy(context);
}

// Every transform round-trips through the codec itself: 1 to 3 exactly, 4
// (lossy YCbCr) within a few levels, 5 with a matrix and its inverse.
TEST(JlsParameters, TransformsRoundTripThroughTheCodec)
{
    for (int id : {0, 1, 2, 3, 4, 5}) {
        for (int interleave : {0, 1, 2}) {
            SCOPED_TRACE("transform " + std::to_string(id) + " ILV " + std::to_string(interleave));
            const JlsImage source = makeImage(29, 13, 3, 8, 5u + id);
            JlsInfo info;
            info.width = source.width;
            info.height = source.height;
            info.components = 3;
            info.scan[0].interleave = interleave;
            info.scan[0].colourTransform = id;
            if (id == 5) {
                // Forward: c1' = c1 - c0 (16.16); inverse adds c0 back.
                for (int j = 0; j < 3; ++j)
                    info.scan[0].forwardMatrix[j * 8 + j] = 65536;
                // Row 1, column 0 of a matrix with 8 entries a row. The forward entries are 16.16
                // fixed point (65536 is 1.0), while the inverse takes a plain 1 and leaves its
                // diagonal at the default.
                info.scan[0].forwardMatrix[1 * 8 + 0] = -65536;
                info.scan[0].inverseMatrix[1 * 8 + 0] = 1;
            }
            const JlsResult stream = encodeOwnInfo(source, info);
            ASSERT_TRUE(stream.ok) << stream.messages;
            JlsImage decoded;
            const JlsResult result = decodeOwn(stream.bytes, decoded);
            ASSERT_TRUE(result.ok) << result.messages;
            EXPECT_LE(maxDifference(source, decoded), id == 4 ? 3 : 0);
            // maxDifference gives -1 for images of different shape, which would pass the upper
            // bound alone.
            EXPECT_GE(maxDifference(source, decoded), 0);
        }
    }
}

} // namespace JlsTestKit
