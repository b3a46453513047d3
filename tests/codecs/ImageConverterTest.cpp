/*
 * Checks how ImageConverter picks a target format, converts, resizes, fills alpha and reports
 * errors, partly through direct calls and partly inside a running media graph. For the graph
 * tests, prepared images go into run(), which sends them through a source, the converter and a
 * sink, and hands back what arrived plus any failure text. A converter is configured before that
 * call and must not be touched after it, because run() destroys the graph with the task in it.
 * Both fixtures start the framework before a test and afterwards require that no media record is
 * still in use. The last test puts an H.264 decoder in front of the converter and compares the
 * pictures with reference frames.
 */
#include "ClipKit.h"
#include "ImageGraphKit.h"

#include "codecs/ImageConversion.h"
#include "codecs/ImageConverter.h"
#include "codecs/UMCVideoDecompressor.h"
#include "muvra/Framework.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ImageKit;

MIR::Format bgra8()
{
    return format("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN8);
}

MIR::Format yuv420(uint32_t type = MIR::UINT8, uint32_t interlace = MIR::PROGRE)
{
    return format("YUV420", type, MIR::PLANAR, MIR::ALIGN1, interlace);
}

TEST(ImageConverterMapFormat, ScoresAndChoice)
{
    struct Case
    {
        const char* name;
        std::vector<MIR::Format> list;
        MIR::Format image;
        const char* chosenMeaning; // nullptr: the choice fails
        const char* failure;
        // The "all zero" case needs width 3: a FLOAT64 row of 24 bytes and a UINT8 row of 3 then
        // differ in natural alignment. At width 16 the rows would be 128 and 16 bytes, both
        // multiples of 8, and the equal alignment would score a point.
        uint32_t width = 16;
    };
    const Case cases[] = {
        {"exact match wins over an earlier entry",
         {format("RGB"), bgra8(), format("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1)},
         format("BGRA"),
         "BGRA",
         nullptr},
        {"tie: the earlier entry", {format("RGB"), format("BGR")}, format("MONO"), "RGB", nullptr},
        {"all zero",
         {format("RGB", MIR::FLOAT64, MIR::PLANAR, MIR::ALIGN1, MIR::TOPINT)},
         format("MONO", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE),
         nullptr,
         "mapFormat: Could not find a conversion.",
         3},
        {"empty list", {}, format("MONO"), nullptr, "C string: ImageConverter: mapFormat: List of formats is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.chosenMeaning) {
            // Only the meaning is compared, so this shows which kind of entry won, not its
            // alignment or position in the list.
            EXPECT_STREQ(c.chosenMeaning, ImageConverter::mapFormat(c.list, c.width, c.image).meaning);
        } else {
            EXPECT_EQ(c.failure, thrownText([&] { ImageConverter::mapFormat(c.list, c.width, c.image); }));
        }
    }
    EXPECT_EQ(17, ImageConverter::matchScore(format("BGRA"), bgra8(), 2)); // 64-bit rows: same natural alignment
    // The requested alignment plays no part, only the natural one at the width.
    EXPECT_EQ(17, ImageConverter::matchScore(format("RGB"), format("RGB", MIR::UINT8, MIR::PIXEL, MIR::ALIGN8), 3));
    // Only the sample type differs, which takes 4 points off the 17 of a full match.
    EXPECT_EQ(13, ImageConverter::matchScore(format("RGB"), format("RGB", MIR::UINT16), 3));
    // Only the interlacing differs. Its 2 points are lost and 15 of 17 remain.
    EXPECT_EQ(8 + 4 + 2 + 0 + 1, ImageConverter::matchScore(yuv420(), yuv420(MIR::UINT8, MIR::TOPINT), 16));
}

// The parameter is the number of worker threads handed to Muvra::setNumThreads().
class ImageConverterGraph : public ::testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override { Muvra::begin(); }
    void TearDown() override
    {
        // Images held in a test's local variables are already released here, since TearDown runs
        // after the test body has returned. A record named in this string therefore has a usage
        // that nobody ended.
        EXPECT_EQ("", Muvra::outstandingMedia2string());
        Muvra::end();
    }
};

TEST_P(ImageConverterGraph, Yuv420BecomesBgraPassThroughKeepsTheMediaAndFailuresNameBothFormats)
{
    auto* converter = new ImageConverter("imgconverterbgra0");
    converter->setFormats({bgra8()});
    std::vector<Image> inputs;
    for (int i = 0; i < 6; ++i) {
        // Odd dimensions make the last column and row use chroma samples that are not shared by a
        // full 2 x 2 block.
        Image frame = make(33, 17, yuv420());
        fillYuv(frame, 235, 128, 128);
        frame->setTimestamp(1000 + i);
        inputs.push_back(std::move(frame));
    }
    Image bgra = make(8, 2, bgra8());
    // The address is noted before ownership moves into the list. It stays a valid identity for the
    // comparisons below because the returned image keeps the record alive.
    Media_Image_Raw* bgraAddress = bgra.get();
    inputs.push_back(std::move(bgra));
    RunResult result = run(converter, std::move(inputs), GetParam());
    ASSERT_FALSE(result.failed) << result.text;
    ASSERT_EQ(7u, result.images.size());
    std::vector<int64_t> stamps;
    for (const Image& image : result.images) {
        if (image.get() == bgraAddress)
            continue;
        stamps.push_back(image->getTimestamp());
        EXPECT_STREQ("BGRA", image->format.meaning);
        EXPECT_EQ(33u, image->width);
        // Y 235 with U and V at 128 is video-range white, so blue, green and red all become 255.
        // The top byte of the little-endian word is alpha, which is expected to be 0 as no alpha
        // fill was set.
        for (uint32_t y = 0; y < 17; ++y)
            for (uint32_t x = 0; x < 33; ++x)
                ASSERT_EQ(0xFFFFFF, row<uint32_t>(image, 0, y)[x]) << x << "," << y;
    }
    // Arrival order is not part of the contract checked here, as two workers may finish frames in
    // either order. Sorting leaves just the question whether each timestamp came through once.
    std::sort(stamps.begin(), stamps.end());
    EXPECT_EQ((std::vector<int64_t>{1000, 1001, 1002, 1003, 1004, 1005}), stamps);
    EXPECT_EQ(1, std::count_if(result.images.begin(), result.images.end(),
                               [&](const Image& image) { return image.get() == bgraAddress; }));

    auto* strict = new ImageConverter("imgconverterstrict");
    strict->setFormats({bgra8()});
    std::vector<Image> interlaced;
    // The only listed format is progressive and the input is TOPINT. No image reaches the sink, so
    // run() stops waiting when the graph concludes with the error.
    interlaced.push_back(make(4, 4, yuv420(MIR::UINT8, MIR::TOPINT)));
    result = run(strict, std::move(interlaced), GetParam());
    EXPECT_TRUE(result.failed);
    // The text is searched for, not compared whole, so the conclusion may carry more around it. It
    // reports ALIGN4 although yuv420() asks for ALIGN1: the record states the alignment its 4-byte
    // rows really have.
    EXPECT_NE(std::string::npos,
              result.text.find("[imgconverterstrict]::process: ImageConverter::process: interlacing modes do not match "
                               "for format YUV420|UINT8|PLANAR|ALIGN4|TOPINT|BDDEF and nearest match "
                               "BGRA|UINT8|PIXEL|ALIGN8|PROGRE|BDDEF. Interlace mode changes not supported."))
        << result.text;
}

class ImageConverterTask : public ::testing::Test
{
protected:
    void SetUp() override { Muvra::begin(); }
    void TearDown() override
    {
        EXPECT_EQ("", Muvra::outstandingMedia2string());
        Muvra::end();
    }

    // Sends one image through the converter on a single worker; the converter is destroyed on the
    // way. Anything but exactly one result gives an empty Image, so callers test it with
    // ASSERT_TRUE before reading pixels. The check inside is an EXPECT because gtest's ASSERT
    // macros need a function returning void.
    Image convertOne(ImageConverter* converter, Image input)
    {
        std::vector<Image> inputs;
        inputs.push_back(std::move(input));
        RunResult result = run(converter, std::move(inputs), 1);
        EXPECT_FALSE(result.failed) << result.text;
        if (result.images.size() != 1)
            return Image();
        return std::move(result.images[0]);
    }
};

TEST_F(ImageConverterTask, AlphaFillTruncatesAndOnlyFillsGainedAlpha)
{
    auto* converter = new ImageConverter("alphafill");
    converter->setFormats({format("RGBA")});
    converter->setAlphaFill(true, 200.7f);
    Image rgb = make(5, 3, format("RGB"), 7);
    Image out = convertOne(converter, std::move(rgb));
    ASSERT_TRUE(out);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(7, at(out, 0, y, 4 * x));
            EXPECT_EQ(200, at(out, 0, y, 4 * x + 3));
        }

    // Source and target both have alpha here, so the fill value is ignored and the original 9
    // survives the change of channel order.
    auto* swapper = new ImageConverter("alphakept");
    swapper->setFormats({format("BGRA")});
    swapper->setAlphaFill(true, 200.7f);
    Image rgba = make(2, 1, format("RGBA"), 9);
    out = convertOne(swapper, std::move(rgba));
    ASSERT_TRUE(out);
    EXPECT_EQ(9, at(out, 0, 0, 3));

    // In planar ARGB the alpha samples form plane 0. Plane 1 must keep its zeros, and 65535.9 is
    // cut to 65535, the largest 16-bit value, instead of being rounded up past it.
    Image planar = make(2, 2, format("ARGB", MIR::UINT16, MIR::PLANAR), 0);
    ImageConverter::setAlpha(planar.get(), 65535.9f);
    EXPECT_EQ(65535, row<uint16_t>(planar, 0, 1)[1]);
    EXPECT_EQ(0, row<uint16_t>(planar, 1, 1)[1]);
    Image mono = make(2, 2, format("MONO"));
    EXPECT_EQ("ImageConverter::setAlpha unknown format meaning MONO.",
              thrownText([&] { ImageConverter::setAlpha(mono.get(), 1); }));
    Image wide = make(2, 2, format("RGBA", MIR::FLOAT64));
    EXPECT_EQ("ImageConverter::setAlpha unsupported format RGBA|FLOAT64|PIXEL|ALIGN8|PROGRE|BDDEF",
              thrownText([&] { ImageConverter::setAlpha(wide.get(), 1); }));
}

TEST_F(ImageConverterTask, ResizeRunsOnTheSmallerSideOfTheConversion)
{
    // A 0/1 checkerboard becomes 0/255 grey. Reduced first, the linear resize
    // rounds to 0 or 1 before the scaling, so only 0 and 255 come out;
    // enlarged after the scaling, values in between appear.
    struct Case
    {
        uint32_t outW, outH;
        bool onlyExtremes;
    };
    const Case cases[] = {{8, 8, true}, {40, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outW);
        MIR::Format bits = format("MONO");
        bits.setBitDepth(1);
        MIR::Format bytes = format("MONO");
        bytes.setBitDepth(8);
        auto* converter = new ImageConverter("resizer");
        converter->setFormats({bytes});
        converter->setOutputSize(c.outW, 0, 1);
        // The second call replaces the first, so the height of 0 is no longer in effect when the
        // image arrives.
        converter->setOutputSize(c.outW, c.outH, 1);
        Image in = make(16, 16, bits);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                at(in, 0, y, x) = (x + y) & 1;
        Image out = convertOne(converter, std::move(in));
        ASSERT_TRUE(out);
        EXPECT_EQ(c.outW, out->width);
        EXPECT_EQ(c.outH, out->height);
        bool between = false;
        for (uint32_t y = 0; y < c.outH; ++y)
            for (uint32_t x = 0; x < c.outW; ++x)
                between = between || (at(out, 0, y, x) != 0 && at(out, 0, y, x) != 255);
        EXPECT_EQ(!c.onlyExtremes, between);
    }

    // Packed 4:2:2 is never resized: it is converted first, also when reduced.
    auto* packed = new ImageConverter("packed");
    packed->setFormats({bgra8()});
    packed->setOutputSize(8, 4, 1);
    Image uyvy = make(16, 8, format("UYVY"), 128);
    Image reduced = convertOne(packed, std::move(uyvy));
    ASSERT_TRUE(reduced);
    // Reads the blue byte of the last pixel, x 7 in row 3. Grey with Y 128 gives (128 - 16) * 255
    // / 219 = 130.4, stored as 130.
    EXPECT_EQ(130, at(reduced, 0, 3, 4 * 7));

    auto* same = new ImageConverter("keeps");
    same->setFormats({format("RGB")});
    // A size of 0 x 0 asks for no resize. As the format matches too, the very same record must
    // come out.
    same->setOutputSize(0, 0, 1);
    Image in = make(7, 3, format("RGB"));
    Media_Image_Raw* address = in.get();
    Image out = convertOne(same, std::move(in));
    EXPECT_EQ(address, out.get());
}

TEST_F(ImageConverterTask, ConfigurationAndStartRules)
{
    auto* converter = new ImageConverter("config");
    EXPECT_EQ("ImageConverter::commence: Cannot start with invalid specification; perhaps the setFormats(uint32 spec) "
              "method was not called?",
              thrownText([&] { converter->commence(); }));
    converter->setFormat(bgra8());
    EXPECT_EQ("(nothing thrown)", thrownText([&] { converter->commence(); }));
    EXPECT_EQ(nullptr, converter->getColorMatrix());
    Matrix m(3, 3);
    m.I();
    converter->setColorMatrix(m);
    EXPECT_EQ(1.0f, (*converter->getColorMatrix())(2, 2));
    // Replaces the list set by setFormat(): two entries remain, not three.
    converter->setFormats({format("RGB"), format("MONO")});
    EXPECT_EQ(2u, converter->getFormats().size());
    // This converter never went through run(), so the test has to destroy it.
    Muvra::destroy(converter);
}

} // namespace

namespace {

// Decoded frames of a clip become BGRA pictures equal to converting ffmpeg's
// own decoded planes.
TEST_P(ImageConverterGraph, DecoderThenConverterEndToEnd)
{
    av_log_set_level(AV_LOG_FATAL);
    const std::vector<ClipKit::Bytes> units = ClipKit::accessUnits("high.h264");
    const ClipKit::Bytes reference = ClipKit::readFile("high.yuv");
    const uint32_t width = 320, height = 176;
    const size_t frameBytes = size_t(width) * height * 3 / 2;
    // Each access unit must match one 4:2:0 reference frame of 320 * 176 * 3 / 2 = 84480 bytes;
    // the frame index used below depends on it.
    ASSERT_EQ(units.size() * frameBytes, reference.size());

    auto* source = new ClipKit::ClipSource("clip", &units);
    auto* decoder = new UMCVideoDecompressor("umcdecoder");
    decoder->setCodec(0);
    auto* converter = new ImageConverter("imgconverterbgra");
    converter->setFormats({bgra8()});
    auto* sink = new ImageSink("display");
    Muvra::setNumThreads(GetParam());
    Muvra::connect(source, "out", "video", "video", "in", decoder);
    Muvra::connect(decoder, "out", "image", "image", "in", converter);
    Muvra::connect(converter, "out", "image", "image", "in", sink);
    Muvra::start(source, [](bool, const std::string&, bool) {}, "");
    // The second condition is never true, so the wait ends when all frames are there or when the
    // sink's 60 second limit runs out.
    EXPECT_TRUE(sink->waitFor(units.size(), [] { return false; }));
    Muvra::stop(source);
    // The frames are taken out before the graph, and the sink with it, is destroyed.
    std::vector<Image> frames = sink->take();
    Muvra::destroy(source);
    ASSERT_EQ(units.size(), frames.size());
    // Timestamps restore the order of the reference file, whatever order the workers delivered in.
    std::sort(frames.begin(), frames.end(),
              [](const Image& a, const Image& b) { return a->getTimestamp() < b->getTimestamp(); });
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int64_t(i), frames[i]->getTimestamp());
        Image planes = make(width, height, yuv420());
        const uint8_t* frame = reference.data() + i * frameBytes;
        MIR::Planes layout = planes->getPlanes();
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p ? width / 2 : width, h = p ? height / 2 : height;
            // The file stores its planes without gaps: Y at 0, U at 56320 and V at 70400. The
            // record has its own offsets and strides, hence the copy row by row.
            const size_t offset = p == 0 ? 0 : p == 1 ? size_t(width) * height : size_t(width) * height * 5 / 4;
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(planes->getPixels() + layout.plane[p].offset + y * layout.plane[p].stride,
                            frame + offset + size_t(y) * w, w);
        }
        Image expected = make(width, height, bgra8());
        // The expected picture comes from calling the conversion directly, so a difference points
        // to the decoded planes or to the way through the graph rather than to the colour formula.
        ImageConversion::YUV420_BGRA(planes.get(), expected.get());
        ASSERT_STREQ("BGRA", frames[i]->format.meaning);
        ASSERT_EQ(0, std::memcmp(expected->getPixels(), frames[i]->getPixels(), expected->getBufferSize(0)));
    }
}

} // namespace

namespace {
// Runs every TEST_P of the fixture twice, with one worker and with two.
INSTANTIATE_TEST_SUITE_P(Workers, ImageConverterGraph, ::testing::Values(1u, 2u));
} // namespace
