/*
 * Checks image conversion from the outside: between colour formats, sample types and bit depths,
 * sizes, and from Bayer mosaics. A test builds an input with make, fills it with known or seeded
 * bytes, runs convert or resizeMIR into a second image, and compares the result with a formula,
 * fixed values or the exact text of the error thrown. Outputs are often prefilled with a marker,
 * so that a sample the converter skipped shows up. Comparisons look at samples rather than whole
 * buffers, because rows may end in alignment padding. The one state carried between conversions is
 * the verbose flag of ImageConverter, which the test using it switches off again.
 */
#include "ImageKit.h"

#include "codecs/ImageConversion.h"
#include "codecs/ImageConverter.h"
#include "muvra/StringFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ImageKit;
using ImageConversion::convert;

int clampRound(double value)
{
    return int(std::clamp(std::lround(value), 0L, 255L));
}

// The bytes of every sample of every plane, without row padding.
std::vector<uint8_t> samples(const Image& image)
{
    std::vector<uint8_t> bytes;
    MIR::Planes planes = image->getPlanes();
    int bytesPerSample = MIR::getBitsPerType(image->format.type) / 8;
    // A planar image holds one sample per pixel in each plane, while an interleaved one holds all
    // its channels in one plane. A 7 pixel wide RGB row of bytes thus gives 7 * 3 = 21 bytes.
    int perPixel = image->isLayout(MIR::PLANAR) ? 1 : MIR::getNumChannels(image->format.meaning);
    for (int p = 0; p < planes.count; ++p)
        for (uint32_t y = 0; y < planes.plane[p].height; ++y) {
            // Rows start a stride apart, but only width * perPixel * bytesPerSample bytes are
            // copied from each. Images of the same size and format but different alignment
            // therefore give equal vectors.
            const uint8_t* row = image->getPixels() + planes.plane[p].offset + y * planes.plane[p].stride;
            bytes.insert(bytes.end(), row, row + size_t(planes.plane[p].width) * perPixel * bytesPerSample);
        }
    return bytes;
}

// Fills the whole buffer, row padding included, from a fixed seed, so a failing case fails again
// with the same bytes on the next run. Both bounds are inclusive.
void randomFill(const Image& image, uint32_t seed, int low = 0, int high = 255)
{
    std::mt19937 random(seed);
    // The distribution draws int because the standard does not allow it for 8-bit types; the value
    // is narrowed when stored.
    std::uniform_int_distribution<int> byte(low, high);
    uint8_t* p = image->getPixels();
    for (uint32_t i = 0; i < image->getBufferSize(0); ++i)
        p[i] = uint8_t(byte(random));
}

// Recomputes each pixel in floating point from the studio-range formula and holds the converter to
// it. The input is random over the full byte range, so values outside the studio range and the
// clamping at 0 and 255 are covered too.
TEST(YuvToRgbRoutes, StudioRangeWithinOneStepAlphaZeroAndEveryPixelWritten)
{
    struct Size
    {
        uint32_t w, h, alignment;
    };
    struct Route
    {
        const char* from;
        const char* to;
        int vertical;     // chroma rows per luma row pair: 2 for 4:2:0, 1 for 4:2:2
        // Indexed by B, G, R, alpha, the order of the expected array below. For RGB, {2, 1, 0, -1}
        // says that blue is the third output byte and that there is no alpha to check.
        int order[4];     // output byte of B, G, R, alpha (-1: none)
    };
    // Odd sizes leave a last column or row without a full chroma pair, and a width or height of 1
    // is the extreme case. 33 pixels with ALIGN8 also give output rows that need padding: 99 bytes
    // for RGB, 132 for BGRA.
    const Size sizes[] = {{16, 8, MIR::ALIGN1}, {7, 5, MIR::ALIGN1}, {33, 17, MIR::ALIGN8},
                          {1, 4, MIR::ALIGN1},  {4, 1, MIR::ALIGN1}, {1, 1, MIR::ALIGN8}};
    const Route routes[] = {{"YUV420", "BGRA", 2, {0, 1, 2, 3}},
                            {"YUV420", "RGB", 2, {2, 1, 0, -1}},
                            {"YUV420", "BGR", 2, {0, 1, 2, -1}},
                            {"YUV422", "RGB", 1, {2, 1, 0, -1}}};
    for (const Route& route : routes)
        for (const Size& size : sizes) {
            SCOPED_TRACE(stringf("%s to %s %ux%u", route.from, route.to, size.w, size.h));
            Image in = make(size.w, size.h, format(route.from, MIR::UINT8, MIR::PLANAR, MIR::ALIGN1));
            randomFill(in, size.w * 100 + size.h);
            // The 0xA5 fill makes unwritten output visible. Alpha is expected to be exactly 0, so
            // an alpha byte left alone reads 165 and fails.
            Image out = make(size.w, size.h, format(route.to, MIR::UINT8, MIR::PIXEL, size.alignment), 0xA5);
            convert(in.get(), out.get());
            MIR::Planes planes = in->getPlanes();
            const uint32_t cw = planes.plane[1].width, ch = planes.plane[1].height;
            const int bytes = route.order[3] < 0 ? 3 : 4;
            for (uint32_t y = 0; y < size.h; ++y)
                for (uint32_t x = 0; x < size.w; ++x) {
                    // Odd heights can have a last luma row with no chroma row of its own, which
                    // then takes the last one: with ch 2, row 4 asks for 4 / 2 = 2 and gets 1.
                    // When ch is 0 the unsigned subtraction wraps, but cy is then not used.
                    const uint32_t cy = std::min(route.vertical == 2 ? y / 2 : y, ch - 1);
                    const int Y = at(in, 0, y, x);
                    // An image too small to have chroma samples is expected to come out grey, so
                    // 128 stands in, which makes the colour terms below zero.
                    const int U = cw && ch ? at(in, 1, cy, std::min(x / 2, cw - 1)) : 128;
                    const int V = cw && ch ? at(in, 2, cy, std::min(x / 2, cw - 1)) : 128;
                    const double luma = 1.164 * (Y - 16);
                    const int expected[4] = {clampRound(luma + 2.017 * (U - 128)),
                                             clampRound(luma - 0.813 * (V - 128) - 0.392 * (U - 128)),
                                             clampRound(luma + 1.596 * (V - 128)), 0};
                    for (int k = 0; k < 4; ++k)
                        if (route.order[k] >= 0) {
                            // Colours may differ by one step, which leaves room for fixed-point
                            // arithmetic in the converter; alpha has no tolerance.
                            ASSERT_NEAR(expected[k], at(out, 0, y, bytes * x + route.order[k]), k == 3 ? 0 : 1)
                                << "pixel " << x << "," << y << " channel " << k;
                        }
                }
        }

    // Black and white at the ends of the studio range.
    for (int Y : {16, 235}) {
        // Calls the route directly instead of through convert, at a size where blocks and row ends
        // both occur, and compares exactly. Y 235 gives 254.916, so a result cut off instead of
        // rounded would be 254 and fail.
        Image in = make(1920, 1080, format("YUV420", MIR::UINT8, MIR::PLANAR));
        fillYuv(in, uint8_t(Y), 128, 128);
        Image out = make(1920, 1080, format("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN8));
        ImageConversion::YUV420_BGRA(in.get(), out.get());
        // The pixel is read as one little-endian 32-bit word, so B is the lowest byte and alpha
        // the highest; alpha stays 0 for white as well.
        const uint32_t expected = Y == 16 ? 0x00000000u : 0x00FFFFFFu;
        for (uint32_t y = 0; y < 1080; y += 7)
            for (uint32_t x = 0; x < 1920; ++x)
                ASSERT_EQ(expected, row<uint32_t>(out, 0, y)[x]);
    }
}

// Each pair converts without failure and writes every sample, or fails with
// exactly its message. Written samples do not depend on what the output held
// before; routes that leave alpha to the converter are checked without it.
TEST(ImageConversionDispatch, RoutesAndMessages)
{
    // Half of a conversion. Alignment is not part of it, because every image and every message of
    // this test uses ALIGN8.
    struct Side
    {
        const char* meaning;
        uint32_t type;
        uint32_t layout;
        uint32_t interlace;
    };
    struct Case
    {
        Side in, out;
        uint32_t w, h;
        std::string message; // empty: succeeds
        // True when the route leaves the fourth byte of each pixel as it was in the output; that
        // byte is then left out of the comparison.
        bool alphaLeft;
    };
    const Side rgb8{"RGB", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side bgr8{"BGR", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side rgba8{"RGBA", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side bgra8{"BGRA", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side abgr8{"ABGR", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side mono8{"MONO", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side yuv420{"YUV420", MIR::UINT8, MIR::PLANAR, MIR::PROGRE};
    const Side yuv422{"YUV422", MIR::UINT8, MIR::PLANAR, MIR::PROGRE};
    const Side yuvj422{"YUVJ422", MIR::UINT8, MIR::PLANAR, MIR::PROGRE};
    const Side yuv444{"YUV444", MIR::UINT8, MIR::PLANAR, MIR::PROGRE};
    const Side yuv444p{"YUV444", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side yuyv{"YUYV", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side uyvy{"UYVY", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side uyvyTop{"UYVY", MIR::UINT8, MIR::PIXEL, MIR::TOPINT};
    const Side hsv8{"HSV", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side rgbPlanar{"RGB", MIR::UINT8, MIR::PLANAR, MIR::PROGRE};
    // Builds the format text that the error messages contain. It has to use the same ALIGN8 as the
    // images made in the loop, or the expected messages would not match.
    const auto fmt = [](const Side& s) {
        return Mir::format2String(MIR::Format(s.meaning, s.type, s.layout, MIR::ALIGN8, s.interlace));
    };
    const Side rgb16{"RGB", MIR::UINT16, MIR::PIXEL, MIR::PROGRE};
    const Side rgba16{"RGBA", MIR::UINT16, MIR::PIXEL, MIR::PROGRE};
    const Side rgb64{"RGB", MIR::FLOAT64, MIR::PIXEL, MIR::PROGRE};
    const Side bgr64{"BGR", MIR::FLOAT64, MIR::PIXEL, MIR::PROGRE};
    const Side argb8{"ARGB", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side xyz8{"XYZ", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side yuv420w{"YUV420", MIR::UINT16, MIR::PLANAR, MIR::PROGRE};
    const Side yuv420p{"YUV420", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side yuv420top{"YUV420", MIR::UINT8, MIR::PIXEL, MIR::TOPINT};
    const Side yuyvS8{"YUYV", MIR::SINT8, MIR::PIXEL, MIR::PROGRE};
    const Side yuv420S8{"YUV420", MIR::SINT8, MIR::PLANAR, MIR::PROGRE};
    const Side rggb{"RGGB", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side gbrg{"GBRG", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side bggr{"BGGR", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side grbg{"GRBG", MIR::UINT8, MIR::PIXEL, MIR::PROGRE};
    const Side mono32{"MONO", MIR::SINT32, MIR::PIXEL, MIR::PROGRE};
    const Side rgbS8{"RGB", MIR::SINT8, MIR::PIXEL, MIR::PROGRE};
    const Side monoS8{"MONO", MIR::SINT8, MIR::PIXEL, MIR::PROGRE};

    // Most successful rows use 7 x 5 to reach odd edges. RGB-type inputs to YUV420 use 8 x 6
    // because that route may shrink an odd output, and mosaics do because odd sizes are refused,
    // as the 3 x 2 row shows. The flag follows the route, not the format: YUV420 to RGBA leaves
    // alpha alone, while YUV420 to BGRA writes it.
    const Case cases[] = {
        {mono8, rgb8, 7, 5, "", false},
        {mono8, yuv420, 7, 5, "", false},
        {rgb8, mono8, 7, 5, "", false},
        {rgb8, rgba8, 7, 5, "", true},
        {rgb8, bgra8, 7, 5, "", true},
        {rgb8, abgr8, 7, 5, "", false},
        {rgb8, yuv444, 7, 5, "", false},
        {rgb8, yuv420, 8, 6, "", false},
        {rgb8, hsv8, 7, 5, "", false},
        {rgb8, bgr8, 7, 5, "", false},
        {bgr8, mono8, 7, 5, "", false},
        {bgr8, bgra8, 7, 5, "", true},
        {bgr8, rgba8, 7, 5, "", true},
        {bgr8, yuv444p, 7, 5, "", false},
        {bgr8, yuv420, 8, 6, "", false},
        {rgba8, bgra8, 7, 5, "", false},
        {rgba8, mono32, 7, 5, "", false},
        {rgba8, yuv420, 8, 6, "", false},
        {bgra8, abgr8, 7, 5, "", false},
        {bgra8, yuv420, 8, 6, "", false},
        {yuv420, rgb8, 7, 5, "", false},
        {yuv420, bgr8, 7, 5, "", false},
        {yuv420, rgba8, 7, 5, "", true},
        {yuv420, bgra8, 7, 5, "", false},
        {yuv420, mono8, 7, 5, "", false},
        {yuv422, rgb8, 7, 5, "", false},
        {yuvj422, rgba8, 7, 5, "", true},
        {yuvj422, mono8, 7, 5, "", false},
        {yuv444, rgb8, 7, 5, "", false},
        {yuv444, rgbPlanar, 7, 5, "", false},
        {yuv444p, rgb8, 7, 5, "", false},
        {yuyv, yuv420, 7, 6, "", false},
        {yuyv, rgb8, 7, 5, "", false},
        {yuyv, bgra8, 7, 5, "", false},
        {uyvy, yuv420, 7, 5, "", false},
        {uyvyTop, yuv420top, 8, 6, "ImageConverter: UYVY_YUV420 cannot output to non-planar images", false},
        {uyvy, rgb8, 7, 5, "", false},
        {uyvy, bgra8, 7, 5, "", false},
        {rggb, rgb8, 8, 6, "", false},
        {rggb, rgba8, 8, 6, "", false},
        {rggb, mono8, 8, 6, "", false},
        {bggr, rgb8, 8, 6, "", false},
        {bggr, bgr8, 8, 6, "", false},
        {grbg, mono8, 8, 6, "", false},
        {gbrg, rgb8, 8, 6, "", false},
        {mono8, bgr8, 4, 2, "ImageConverter: Conversion from MONO to " + fmt(bgr8) + " not yet supported.", false},
        {rgb8, xyz8, 4, 2, "ImageConverter: Conversion from RGB to " + fmt(xyz8) + " not yet supported.", false},
        {abgr8, rgb8, 4, 2, "ImageConverter: Conversion from format " + fmt(abgr8) + " not yet supported.", false},
        {hsv8, rgb8, 4, 2, "ImageConverter: Conversion from format " + fmt(hsv8) + " not yet supported.", false},
        {rgba8, argb8, 4, 2, "findMeaningIndex: Unsupported format " + fmt(argb8) + ".", false},
        {rgb16, rgba16, 4, 2, "ImageConverter: Conversion from RGB " + fmt(rgb16) + " to RGBA not yet supported. ",
         false},
        {rgb64, bgr64, 4, 2, "ImageConverter: Conversion from RGB " + fmt(rgb64) + " to BGR not yet supported. ",
         false},
        {rgbS8, monoS8, 4, 2, "ImageConverter: Conversion from RGB " + fmt(rgbS8) + " to Mono not yet supported. ",
         false},
        {yuv420p, bgra8, 4, 2, "ImageConverter: YUV420_BGRA cannot input from non-planar images", false},
        {yuv420w, bgra8, 4, 2,
         "ImageConverter: Conversion from YUV420 " + fmt(yuv420w) + " to BGRA not yet supported. ", false},
        {yuv444, bgra8, 4, 2, "ImageConverter: Conversion from YUV444 to " + fmt(bgra8) + " not yet supported.",
         false},
        {yuyvS8, yuv420S8, 4, 2,
         "ImageConverter: Conversion from YUYV " + fmt(yuyvS8) + " to YUV420 " + fmt(yuv420S8) +
             " not yet supported. ",
         false},
        {rggb, mono8, 3, 2, "RGGB_: Needs even width and height.", false},
        {gbrg, mono8, 4, 2, "ImageConverter: Conversion from GBRG to " + fmt(mono8) + " not yet supported.", false},
        {rgba8, hsv8, 4, 2, "ImageConverter: Conversion from RGBA to " + fmt(hsv8) + " not yet supported.", false},
    };
    for (const Case& c : cases) {
        const MIR::Format inFormat(c.in.meaning, c.in.type, c.in.layout, MIR::ALIGN8, c.in.interlace);
        const MIR::Format outFormat(c.out.meaning, c.out.type, c.out.layout, MIR::ALIGN8, c.out.interlace);
        SCOPED_TRACE(Mir::format2String(inFormat) + " -> " + Mir::format2String(outFormat));
        Image in = make(c.w, c.h, inFormat);
        // Bytes 32 to 95 are 0x20 to 0x5F, so the top byte of a wider sample has no sign bit and
        // can't give a float the all-ones exponent of infinity or NaN. The same fill thus serves
        // every sample type in the table.
        randomFill(in, c.w * 31 + c.h, 32, 95); // bytes that read as ordinary floats as well
        // Two outputs with opposite fills: a byte the route doesn't write stays 0x00 in one and
        // 0xFF in the other.
        Image zeros = make(c.w, c.h, outFormat, 0x00);
        Image ones = make(c.w, c.h, outFormat, 0xFF);
        // The first conversion serves both kinds of row: it yields either the message to compare
        // or the first of the two outputs.
        const std::string thrown = thrownText([&] { convert(in.get(), zeros.get()); });
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, thrown);
            continue;
        }
        ASSERT_EQ("(nothing thrown)", thrown);
        convert(in.get(), ones.get());
        std::vector<uint8_t> a = samples(zeros), b = samples(ones);
        // Sizes are compared first because the loop indexes both vectors by the length of the
        // first.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // Samples are packed without padding, so in a four-channel byte image every index with
            // remainder 3 is the last channel: bytes 3, 7, 11 and so on. ABGR keeps alpha in byte
            // 0, so its rows can't use this exception and are compared in full.
            if (!(c.alphaLeft && i % 4 == 3)) {
                ASSERT_EQ(a[i], b[i]) << "sample byte " << i << " left unwritten";
            }
        }
    }
}

// Pins actual sample values, which the dispatch test doesn't do: it only shows that the samples
// are written and don't depend on the old output.
TEST(ImageConversionValues, RgbFamilyAndYuvRoutes)
{
    // Per-pixel grey weights, truncated: 0.212671 * 10 + 0.71516 * 20 + 0.072169 * 30 = 18.595.
    Image rgba = make(1, 1, format("RGBA"));
    const uint8_t pixel[4] = {10, 20, 30, 40};
    std::memcpy(row<uint8_t>(rgba, 0, 0), pixel, 4);
    Image grey = make(1, 1, format("MONO"));
    convert(rgba.get(), grey.get());
    EXPECT_EQ(18, at(grey, 0, 0, 0));

    // RGB to BGRA keeps the colours in B, G, R order.
    Image rgb = make(2, 1, format("RGB"));
    const uint8_t two[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(row<uint8_t>(rgb, 0, 0), two, 6);
    // The 0x77 fill has to survive in every fourth byte, since this route leaves alpha to the
    // caller.
    Image bgra = make(2, 1, format("BGRA"), 0x77);
    convert(rgb.get(), bgra.get());
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 0x77, 6, 5, 4, 0x77}), samples(bgra));

    // BGR to grey is RGB to grey of the swapped picture (0.299 R + 0.587 G + 0.114 B).
    Image bgr = make(1, 1, format("BGR"));
    const uint8_t blueGreenRed[3] = {200, 100, 50};
    std::memcpy(row<uint8_t>(bgr, 0, 0), blueGreenRed, 3);
    convert(bgr.get(), grey.get());
    // 14.95 + 58.7 + 22.8 = 96.45 gives 96. If blue and red were mixed up, the result would be
    // 124.
    EXPECT_EQ(clampRound(0.299 * 50 + 0.587 * 100 + 0.114 * 200), at(grey, 0, 0, 0));

    // Full range: Y 0 and 255 are black and white; studio range: Y 16 is black already.
    struct Range
    {
        const char* meaning;
        uint8_t y;
        uint8_t expected;
    };
    // Neutral chroma makes all three channels equal to the scaled luma, so one expected value
    // covers the whole picture. Studio-range Y 255 comes to about 278 and has to be clamped to 255
    // rather than wrap.
    for (const Range& r : {Range{"YUVJ422", 0, 0}, Range{"YUVJ422", 255, 255}, Range{"YUV422", 16, 0},
                           Range{"YUV422", 255, 255}}) {
        Image yuv = make(4, 2, format(r.meaning, MIR::UINT8, MIR::PLANAR));
        MIR::Planes planes = yuv->getPlanes();
        // Order matters: the whole image is set to neutral 128 first, then the luma plane, which
        // takes up the bytes before the offset of plane 1, is overwritten.
        std::memset(yuv->getPixels(), 128, planes.imageSize);
        std::memset(yuv->getPixels(), r.y, planes.plane[1].offset);
        Image out = make(4, 2, format("RGB"));
        convert(yuv.get(), out.get());
        for (uint8_t v : samples(out))
            ASSERT_EQ(r.expected, v) << r.meaning << " " << int(r.y);
    }

    // YUYV to 4:2:0: luma from the even bytes, chroma the truncated mean of two rows.
    Image yuyv = make(4, 2, format("YUYV"));
    // Even bytes carry luma as 10 * i + y and odd bytes carry chroma as 100 + y + i, so every
    // sample tells which byte and row it came from.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t i = 0; i < 8; ++i)
            at(yuyv, 0, y, i) = uint8_t(i % 2 ? 100 + y + i : 10 * i + y);
    Image planar = make(4, 2, format("YUV420", MIR::UINT8, MIR::PLANAR));
    convert(yuyv.get(), planar.get());
    EXPECT_EQ(0, at(planar, 0, 0, 0));
    // Pixel 3 of row 1 has its luma in byte 6: 10 * 6 + 1 = 61.
    EXPECT_EQ(61, at(planar, 0, 1, 3));
    EXPECT_EQ(101, at(planar, 1, 0, 0)); // (101 + 102) >> 1
    EXPECT_EQ(103, at(planar, 2, 0, 0)); // (103 + 104) >> 1

    // Interlaced UYVY: each field on its own, the rows below them by the task.
    Image uyvy = make(4, 6, format("UYVY", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, MIR::TOPINT));
    // In UYVY the luma is in the odd bytes, so pixel 0 reads 10 * y + 1, and chroma depends on the
    // row alone: 100, 110, up to 150. Averaging neighbouring rows instead of rows of the same
    // field would give 105 for the first chroma row, not 110.
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t i = 0; i < 8; ++i)
            at(uyvy, 0, y, i) = uint8_t(i % 2 ? 10 * y + i : 100 + 10 * y);
    Image fields = make(4, 6, format("YUV420", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, MIR::TOPINT));
    convert(uyvy.get(), fields.get());
    for (uint32_t y = 0; y < 6; ++y)
        EXPECT_EQ(10 * y + 1, at(fields, 0, y, 0));
    EXPECT_EQ(110, at(fields, 1, 0, 0)); // rows 0 and 2, rounded mean
    EXPECT_EQ(120, at(fields, 1, 1, 0)); // rows 1 and 3
    // A mean with row 5 would be 145, so 140 shows that row 5 adds nothing here.
    EXPECT_EQ(140, at(fields, 1, 2, 0)); // row 4 copied

    // RGB to 4:2:0 makes the output even.
    Image odd = make(640, 481, format("RGB"));
    Image out = make(640, 481, format("YUV420", MIR::UINT8, MIR::PLANAR));
    // The size message is looked for only with verbose on. The flag outlives this conversion, so
    // it is reset below, and capturing has to start before convert to catch the line.
    ImageConverter::setVerbose(true);
    testing::internal::CaptureStdout();
    convert(odd.get(), out.get());
    const std::string log = testing::internal::GetCapturedStdout();
    ImageConverter::setVerbose(false);
    EXPECT_NE(std::string::npos, log.find("ImageConverter:RGB_YUV420: converting from 640, 481 to 640, 480\n")) << log;
    EXPECT_EQ(640u, out->width);
    EXPECT_EQ(480u, out->height);
}

// Conversions that keep the colour meaning and change only type, alignment or bit depth, followed
// by the combinations that are refused.
TEST(ImageConversionTypes, SampleTypesAndBitDepths)
{
    // Nine bytes per row are not a multiple of 4, so the rows carry padding that must not be taken
    // for samples.
    Image rgb8 = make(3, 1, format("RGB", MIR::UINT8, MIR::PIXEL, MIR::ALIGN4));
    const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 255};
    std::memcpy(row<uint8_t>(rgb8, 0, 0), nine, 9);
    Image rgb16 = make(3, 1, format("RGB", MIR::UINT16, MIR::PIXEL, MIR::ALIGN4));
    convert(rgb8.get(), rgb16.get());
    const uint16_t* wide = row<uint16_t>(rgb16, 0, 0);
    // Widening multiplies by 257, so that 255 reaches the full 65535; a shift by 8 would stop at
    // 65280.
    EXPECT_EQ((std::vector<uint16_t>{257, 514, 771, 1028, 1285, 1542, 1799, 2056, 65535}),
              std::vector<uint16_t>(wide, wide + 9));

    Image mono32 = make(3, 1, format("MONO", MIR::UINT32));
    // One 8-bit step is 4294967295 / 255 = 16843009. The value just below it must give 0 and the
    // step itself 1, which tells a truncating division from a shift by 24 bits, since that would
    // give 1 for both.
    const uint32_t big[3] = {4294967295u, 16843008u, 16843009u};
    std::memcpy(row<uint32_t>(mono32, 0, 0), big, 12);
    Image mono8 = make(3, 1, format("MONO"));
    convert(mono32.get(), mono8.get());
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 1}), samples(mono8));
    // Same type, other alignment: the samples must arrive unscaled although the row strides may
    // differ.
    Image copied = make(3, 1, format("MONO", MIR::UINT32, MIR::PIXEL, MIR::ALIGN4));
    convert(mono32.get(), copied.get());
    EXPECT_EQ(samples(mono32), samples(copied));

    Image floats = make(3, 1, format("MONO", MIR::FLOAT32));
    // Floats are stretched from their own minimum and maximum to 0..255: 0.0 lies at (0 + 2) / 4 *
    // 255 = 127.5 and is cut to 127.
    const float values[3] = {-2.0f, 0.0f, 2.0f};
    std::memcpy(row<float>(floats, 0, 0), values, 12);
    convert(floats.get(), mono8.get());
    EXPECT_EQ((std::vector<uint8_t>{0, 127, 255}), samples(mono8));
    // A constant image has a range of zero, which would mean dividing by zero when stretched; the
    // expected result is 0. mono8 still holds 0, 127, 255 from before, so the zeros must have been
    // written.
    const float flat[3] = {3.0f, 3.0f, 3.0f};
    std::memcpy(row<float>(floats, 0, 0), flat, 12);
    convert(floats.get(), mono8.get());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), samples(mono8));

    // Both images keep one byte per sample and differ only in declared depth, which alone makes
    // the converter scale 1 to 255.
    MIR::Format bits = format("MONO");
    bits.setBitDepth(1);
    MIR::Format bytes = format("MONO");
    bytes.setBitDepth(8);
    Image binary = make(2, 1, bits);
    at(binary, 0, 0, 0) = 0;
    at(binary, 0, 0, 1) = 1;
    Image scaled = make(2, 1, bytes);
    convert(binary.get(), scaled.get());
    EXPECT_EQ((std::vector<uint8_t>{0, 255}), samples(scaled));

    MIR::Format tenBits = format("YUV420", MIR::UINT16, MIR::PLANAR);
    tenBits.setBitDepth(10);
    Image yuv10 = make(4, 2, tenBits);
    // Going from 10 to 8 bits drops the two lowest bits: 1023 >> 2 = 255 and 512 >> 2 = 128. The
    // second sample is in a chroma plane, so more than luma is checked.
    row<uint16_t>(yuv10, 0, 0)[0] = 1023;
    row<uint16_t>(yuv10, 1, 0)[1] = 512;
    Image yuv8 = make(4, 2, format("YUV420", MIR::UINT8, MIR::PLANAR));
    convert(yuv10.get(), yuv8.get());
    EXPECT_EQ(255, at(yuv8, 0, 0, 0));
    EXPECT_EQ(128, at(yuv8, 1, 0, 1));
    Image yuv16 = make(4, 2, [] {
        MIR::Format f = format("YUV420", MIR::UINT16, MIR::PLANAR);
        f.setBitDepth(16);
        return f;
    }());
    convert(yuv8.get(), yuv16.get());
    // YUV widens by a shift, so 255 becomes 65280 here, unlike the 65535 that the RGB route above
    // gives.
    EXPECT_EQ(255 << 8, row<uint16_t>(yuv16, 0, 0)[0]);

    struct Failure
    {
        MIR::Format in, out;
        std::string message;
    };
    // In the first row only the alignment differs, which is enough for a refusal with YUV although
    // the MONO copy above accepts it. The others are a subsampling other than 4:2:0, an interlaced
    // image, and a pair of types with no route.
    const Failure failures[] = {
        {format("YUV420", MIR::UINT8, MIR::PLANAR), format("YUV420", MIR::UINT8, MIR::PLANAR, MIR::ALIGN4),
         "ImageConvert: YUV Conversion bit not supported"},
        {format("YUV422", MIR::UINT8, MIR::PLANAR), format("YUV422", MIR::UINT16, MIR::PLANAR),
         "C string: For YUV formats, only 420 can be converted."},
        {format("YUV420", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, MIR::TOPINT),
         format("YUV420", MIR::UINT16, MIR::PLANAR, MIR::ALIGN1, MIR::TOPINT),
         "C string: For YUV formats, only progressive format images can be converted."},
        {format("RGB", MIR::SINT16), format("RGB", MIR::FLOAT32),
         "convertTypeOnly not fully implemented yet for fromFormat = RGB|SINT16|PIXEL|ALIGN8|PROGRE|BDDEF and "
         "toFormat = RGB|FLOAT32|PIXEL|ALIGN8|PROGRE|BDDEF."},
    };
    for (const Failure& f : failures) {
        Image in = make(4, 2, f.in);
        Image out = make(4, 2, f.out);
        EXPECT_EQ(f.message, thrownText([&] { convert(in.get(), out.get()); }));
    }
}

// Covers the four interpolation settings on planar YUV, exact nearest-neighbour results on 16-bit
// colour, and the messages for settings and formats that can't be resized.
TEST(ImageConversionResize, PlanesMethodsAndRefusals)
{
    for (int setting : {0, 1, 2, 3}) {
        SCOPED_TRACE(setting);
        Image in = make(640, 480, format("YUV420", MIR::UINT8, MIR::PLANAR));
        // Each plane is constant, so any weighted mean of its samples is the same constant and one
        // check fits all four methods. The three values differ, so swapped planes would show.
        fillYuv(in, 50, 100, 150);
        Image out = make(320, 240, format("YUV420", MIR::UINT8, MIR::PLANAR), 0);
        ImageConversion::resizeMIR(in.get(), out.get(), setting);
        MIR::Planes planes = out->getPlanes();
        // Chroma planes of the 320 x 240 output are half as large each way: 160 x 120.
        EXPECT_EQ(160u, planes.plane[1].width);
        EXPECT_EQ(120u, planes.plane[2].height);
        const uint8_t expected[3] = {50, 100, 150};
        for (int p = 0; p < 3; ++p)
            for (uint32_t y = 0; y < planes.plane[p].height; ++y)
                for (uint32_t x = 0; x < planes.plane[p].width; ++x)
                    ASSERT_EQ(expected[p], at(out, p, y, x)) << p << " " << x << "," << y;
    }

    // Nearest neighbour keeps exact samples; 16-bit colour keeps each channel.
    Image rgb16 = make(5, 3, format("RGB", MIR::UINT16));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                row<uint16_t>(rgb16, 0, y)[3 * x + c] = uint16_t(1000 * (c + 1));
    // 5 x 3 to 11 x 7 is not a whole-number scale, so source positions fall between samples.
    Image big16 = make(11, 7, format("RGB", MIR::UINT16));
    ImageConversion::resizeMIR(rgb16.get(), big16.get(), 1);
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 11; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(1000 * (c + 1), row<uint16_t>(big16, 0, y)[3 * x + c]);

    struct Refusal
    {
        MIR::Format in;
        int setting;
        std::string message;
    };
    // Settings 0 to 3 exist: the interleaved path reports 4 as unknown, and planar YUV has its own
    // message, shown with 7. The remaining rows use the valid setting 1, so it is the format that
    // is refused.
    const Refusal refusals[] = {
        {format("RGB"), 4, "ImageConverter: resizeMir unknown interpolation method 4"},
        {format("YUV420", MIR::UINT8, MIR::PLANAR), 7, "ImageConverter: resizeMirYUVPlanar unknown interpolation method 7"},
        {format("RGB", MIR::FLOAT32), 1, "ImageConverter: resizeMIR unimplemented image type RGB|FLOAT32|PIXEL|ALIGN8|PROGRE|BDDEF"},
        {format("RGB", MIR::UINT8, MIR::PLANAR), 1, "ImageConverter: resizeMIR unimplemented number of channels 3"},
        {format("RGBA", MIR::UINT8, MIR::PLANAR), 1, "ImageConverter: resizeMIR unimplemented number of channels 4"},
        {format("UYVY"), 1, "ImageConverter: resizeMIR unimplemented number of channels 2"},
        {format("YUV410", MIR::UINT8, MIR::PLANAR), 1, "ImageConverter: Sorry, resizing for YUV410 not supported"},
        {format("GRBG"), 1, "ImageConverter: Sorry, resizing for Bayer images not supported"},
        {format("YUV420", MIR::FLOAT32, MIR::PLANAR), 1,
         "ImageConverter: resizeMirYUVPlanar unimplemented image type YUV420|FLOAT32|PLANAR|ALIGN8|PROGRE|BDDEF"},
    };
    for (const Refusal& r : refusals) {
        Image in = make(4, 4, r.in);
        // The output has the format of the input, so a mismatch between the two can't be the cause
        // of the refusal.
        Image out = make(8, 8, r.in);
        EXPECT_EQ(r.message, thrownText([&] { ImageConversion::resizeMIR(in.get(), out.get(), r.setting); }));
    }
}

// Fixes the values at the borders of the smallest mosaic, then checks that flat areas stay flat,
// and last the status codes of the demosaicing call.
TEST(ImageConversionBayer, BilinearDemosaic)
{
    // R 100, G 50 at (1, 0), G 70 at (0, 1), B 10.
    Image tile = make(2, 2, format("RGGB"));
    at(tile, 0, 0, 0) = 100;
    at(tile, 0, 0, 1) = 50;
    at(tile, 0, 1, 0) = 70;
    at(tile, 0, 1, 1) = 10;
    Image grey = make(2, 2, format("MONO"));
    convert(tile.get(), grey.get());
    // The first grey agrees with the plain mean of the colours expected for that pixel below: (100
    // + 56 + 10) / 3 = 55.3, cut to 55.
    EXPECT_EQ((std::vector<uint8_t>{55, 53, 60, 56}), samples(grey));
    Image rgba = make(2, 2, format("RGBA"));
    convert(tile.get(), rgba.get());
    // Only the first pixel is compared. Its red is the mosaic sample itself, green and blue come
    // from neighbours, and alpha is set to 255 rather than left alone as in the RGB to RGBA route.
    EXPECT_EQ((std::vector<uint8_t>{100, 56, 10, 255}),
              std::vector<uint8_t>(row<uint8_t>(rgba, 0, 0), row<uint8_t>(rgba, 0, 0) + 4));

    // A uniform mosaic stays uniform in every route.
    struct Route
    {
        const char* mosaic;
        const char* target;
    };
    // Averages of 80 are 80 whichever neighbours are used, so a different value points to samples
    // read from outside the mosaic or to output left unwritten.
    for (const Route& r : {Route{"RGGB", "MONO"}, Route{"RGGB", "RGBA"}, Route{"BGGR", "BGR"}, Route{"GRBG", "MONO"},
                           Route{"RGGB", "RGB"}, Route{"BGGR", "RGB"}, Route{"GRBG", "RGB"}, Route{"GBRG", "RGB"}}) {
        SCOPED_TRACE(std::string(r.mosaic) + " " + r.target);
        Image in = make(6, 4, format(r.mosaic, MIR::UINT8, MIR::PIXEL, MIR::ALIGN8), 80);
        Image out = make(6, 4, format(r.target, MIR::UINT8, MIR::PIXEL, MIR::ALIGN8));
        convert(in.get(), out.get());
        std::vector<uint8_t> bytes = samples(out);
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(std::string(r.target) == "RGBA" && i % 4 == 3 ? 255 : 80, bytes[i]) << i;
    }

    // A known status is reported by name, any other as a number in decimal and hexadecimal.
    EXPECT_EQ("ippiCFAT_RGB failed: ippStsSizeErr", ImageConversion::demosaicFailure(-6));
    EXPECT_EQ("ippiCFAT_RGB failed: Unknown Error = 7(0x7)", ImageConversion::demosaicFailure(7));
    uint8_t buffer[12] = {};
    // An odd width of 3 gives -6, the size error named above. The 12-byte buffer holds no 3 x 2
    // RGB result, which needs 18 bytes, so the call has to return before it writes.
    EXPECT_EQ(-6, ImageConversion::demosaicIpp(buffer, 3, buffer, 9, 3, 2, 1));
    // The size is now even and the 2 x 2 RGB result fits the 12 bytes exactly, so -5 comes from
    // the last argument, 9, and not from the size.
    EXPECT_EQ(-5, ImageConversion::demosaicIpp(buffer, 2, buffer, 6, 2, 2, 9));
}

} // namespace
