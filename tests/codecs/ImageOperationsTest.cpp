/*
 * Checks operations on raw image records and their buffers: describing a buffer with an IPL
 * header, copying a region between images, sampling between pixels, and resizing plain memory. The
 * record tests fill images with a known byte pattern, call one operation, and compare the result
 * with values worked out by hand or from plane offsets and strides. Unsupported input is tested
 * beside the valid cases: the record methods throw a text, while the resize function returns a
 * code. Records are handed to the fixture through keep(), which ends their usage after the test
 * and then checks that none is left over.
 */
#include "codecs/Format.h"
#include "codecs/IplImage.h"
#include "codecs/Media_Image_Raw.h"
#include "codecs/MirResize.h"
#include "muvra/Media.h"

#include "Thrown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using MIR::Format;

using CodecsTest::thrownText;

// A record whose every byte holds its own index (mod 251).
Media_Image_Raw* numbered(uint32_t width, uint32_t height, const Format& format)
{
    Media_Image_Raw* image = Media_Image_Raw::create(width, height, format);
    for (uint32_t i = 0; i < image->getBufferSize(0); ++i) {
        // Small images get a different value in every byte: a 10 x 6 picture in 4:2:0 has 90
        // samples. A sample copied from the wrong place is therefore noticed.
        image->getPixels()[i] = uint8_t(i % 251);
    }
    return image;
}

class ImageOperationsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Releasing here, not in the tests, also covers a test that an ASSERT leaves early. It has
        // to come before the check for outstanding media.
        for (Media_Image_Raw* image : m_images) {
            Muvra::endMediaUsage(image);
        }
        EXPECT_EQ(Muvra::outstandingMedia2string(), "");
    }
    // Returns its argument, so that a record can be created and registered in one expression.
    Media_Image_Raw* keep(Media_Image_Raw* image)
    {
        m_images.push_back(image);
        return image;
    }

private:
    std::vector<Media_Image_Raw*> m_images;
};

TEST_F(ImageOperationsTest, IplHeaderOverTheBuffer)
{
    Media_Image_Raw* bgra = keep(numbered(5, 3, Format("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE)));
    IplImage ipl{};
    bgra->convertToIPL(&ipl);
    EXPECT_EQ(ipl.nSize, 112);
    EXPECT_EQ(ipl.nChannels, 4);
    EXPECT_EQ(ipl.alphaChannel, 4);
    // The lengths are given because these fields are read as fixed groups of characters, without
    // relying on a terminating zero.
    EXPECT_EQ(std::string(ipl.colorModel, 3), "RGB");
    EXPECT_EQ(std::string(ipl.channelSeq, 4), "BGRA");
    EXPECT_EQ(ipl.depth, IPL_DEPTH_8U);
    // The alignment follows from the row length, not from the requested ALIGN1: 5 pixels of 4
    // bytes make 20, a multiple of 4 but not of 8.
    EXPECT_EQ(ipl.align, 4);
    EXPECT_EQ(ipl.widthStep, 20);
    EXPECT_EQ(ipl.imageSize, 60);
    // The header points into the record's own buffer, so it is usable only as long as the record
    // is.
    EXPECT_EQ(ipl.imageData, reinterpret_cast<char*>(bgra->getPixels()));

    Media_Image_Raw* planar = keep(numbered(8, 2, Format("YUV444", MIR::FLOAT32, MIR::PLANAR, MIR::ALIGN1, 0)));
    EXPECT_EQ(thrownText([&] { planar->convertToIPL(&ipl); }),
              "Media_Image_Raw::convertToIPL: MIR specifications not supported by IPL.");
    Media_Image_Raw* mono = keep(numbered(8, 2, Format("MONO", MIR::SINT16, MIR::PLANAR, MIR::ALIGN1, 0)));
    mono->convertToIPL(&ipl);
    EXPECT_EQ(ipl.depth, IPL_DEPTH_16S);
    EXPECT_EQ(ipl.dataOrder, 1);
    EXPECT_EQ(ipl.align, 8);
    // Rows of 3 * 3 = 9 bytes are not a multiple of 4, which leaves the 1-byte alignment that is
    // refused.
    Media_Image_Raw* narrow = keep(numbered(3, 2, Format("RGB", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 0)));
    EXPECT_EQ(thrownText([&] { narrow->convertToIPL(&ipl); }),
              "Media_Image_Raw::convertToIPL: 1-byte alignment not supported by IPL.");
    // Here the alignment is fine, with rows of 8 bytes; it is the UYVY format itself that is
    // turned down, and the text names it.
    Media_Image_Raw* uyvy = keep(numbered(4, 2, Format("UYVY", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 0)));
    EXPECT_EQ(thrownText([&] { uyvy->convertToIPL(&ipl); }),
              "Media_Image_Raw::convertToIPL: MIR specifications not supported by IPL: "
              "UYVY|UINT8|PIXEL|ALIGN8|PROGRE|BDDEF.");
}

TEST_F(ImageOperationsTest, RegionCopyOfPlanarYuv420)
{
    const Format yuv("YUV420", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, MIR::PROGRE);
    Media_Image_Raw* source = keep(numbered(10, 6, yuv));
    Media_Image_Raw* target = keep(Media_Image_Raw::create(8, 8, yuv));
    std::memset(target->getPixels(), 0, target->getBufferSize(0));
    // The arguments after the images are source x and y, target x and y, then width and height.
    // Target pixel (4, 2) thus receives source pixel (2, 2).
    Media_Image_Raw::copyRegion(source, target, 2, 2, 4, 2, 4, 4);
    const MIR::Planes s = source->getPlanes();
    const MIR::Planes t = target->getPlanes();
    const uint8_t* in = source->getPixels();
    const uint8_t* out = target->getPixels();
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // No upper limit for x is needed, since the region ends at 4 + 4 = 8, the target's
            // width. Pixels outside must keep the zeros set above.
            const bool inside = x >= 4 && y >= 2 && y < 6;
            const uint8_t expected = inside ? in[(y - 2 + 2) * s.plane[0].stride + (x - 4 + 2)] : 0;
            EXPECT_EQ(out[y * t.plane[0].stride + x], expected) << x << "," << y;
        }
    }
    for (int p = 1; p <= 2; ++p) {
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x) {
                // Chroma has half the resolution both ways, so every number of the region is
                // halved: 2 x 2 samples from (1, 1) to (2, 1).
                const bool inside = x >= 2 && y >= 1 && y < 3;
                const uint8_t expected =
                    inside ? in[s.plane[p].offset + (y - 1 + 1) * s.plane[p].stride + (x - 2 + 1)] : 0;
                EXPECT_EQ(out[t.plane[p].offset + y * t.plane[p].stride + x], expected) << p << ":" << x << "," << y;
            }
        }
    }

    // 7 + 4 = 11 exceeds the source width of 10. In the next call 5 + 4 = 9 exceeds the target
    // height of 8.
    EXPECT_EQ(thrownText([&] { Media_Image_Raw::copyRegion(source, target, 7, 0, 0, 0, 4, 4); }),
              "Media_Image_Raw::copyRegion: region extends beyond src bounds");
    EXPECT_EQ(thrownText([&] { Media_Image_Raw::copyRegion(source, target, 0, 0, 0, 5, 4, 4); }),
              "Media_Image_Raw::copyRegion: region extends beyond dst bounds");
    // The largest 32-bit width fits neither image; the text shows that the source bounds are
    // reported first.
    EXPECT_EQ(thrownText([&] { Media_Image_Raw::copyRegion(source, target, 0, 0, 0, 0, UINT32_MAX, 1); }),
              "Media_Image_Raw::copyRegion: region extends beyond src bounds");
    Media_Image_Raw* planarRgb = keep(numbered(4, 4, Format("RGB", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, 0)));
    Media_Image_Raw* pixelRgb = keep(numbered(4, 4, Format("RGB", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 0)));
    EXPECT_EQ(thrownText([&] { Media_Image_Raw::copyRegion(planarRgb, pixelRgb, 0, 0, 0, 0, 1, 1); }),
              "Media_Image_Raw::copyRegion: src and dst formats differ");
    // Source and target are the same record, so the formats agree and the refusal can only concern
    // YUV410 itself.
    Media_Image_Raw* yuv410 = keep(numbered(8, 8, Format("YUV410", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, 0)));
    EXPECT_EQ(thrownText([&] { Media_Image_Raw::copyRegion(yuv410, yuv410, 0, 0, 0, 0, 1, 1); }),
              "Media_Image_Raw::copyRegion: image format YUV410|UINT8|PLANAR|ALIGN8|PROGRE|BDDEF not supported");
}

TEST_F(ImageOperationsTest, RegionCopyOfSixteenBitChromaStaysInsideOddPlanes)
{
    // Odd widths of 16-bit samples: the chroma rows are copied in whole
    // samples (ASan watches the plane ends).
    const Format yuv("YUV422", MIR::UINT16, MIR::PLANAR, MIR::ALIGN1, MIR::PROGRE);
    Media_Image_Raw* source = keep(numbered(3, 3, yuv));
    Media_Image_Raw* target = keep(numbered(3, 3, yuv));
    Media_Image_Raw::copyRegion(source, target, 0, 0, 0, 0, 3, 3);
    // Both records start with the same bytes, so a sample written to the wrong place makes the
    // buffers differ.
    EXPECT_EQ(std::memcmp(source->getPixels(), target->getPixels(), source->getBufferSize(0)), 0);
}

TEST_F(ImageOperationsTest, BilinearSample)
{
    Media_Image_Raw* rgb = keep(Media_Image_Raw::create(2, 2, Format("RGB", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 0)));
    const uint8_t pixels[2][6] = {{0, 10, 20, 100, 110, 120}, {200, 210, 220, 40, 50, 60}};
    for (int y = 0; y < 2; ++y) {
        std::memcpy(rgb->getPixels() + y * rgb->getRowStride(), pixels[y], 6);
    }
    uint8_t out[3];
    rgb->getImageValInterp(1.0f, 1.0f, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{40, 50, 60}));
    // The middle weighs all four pixels equally; for the first channel (0 + 100 + 200 + 40) / 4 =
    // 85.
    rgb->getImageValInterp(0.5f, 0.5f, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{85, 95, 105}));
    rgb->getImageValInterp(7.0f, -3.0f, out); // clamped to the top-right pixel
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{100, 110, 120}));

    Media_Image_Raw* column = keep(Media_Image_Raw::create(1, 3, Format("MONO", MIR::FLOAT32, MIR::PLANAR, 0, 0)));
    const float values[3] = {1.0f, 3.0f, 7.0f};
    for (int y = 0; y < 3; ++y) {
        std::memcpy(column->getPixels() + y * column->getRowStride(), &values[y], 4);
    }
    float sample = 0;
    // Positions are fractions of the way from the first pixel to the last, not pixel indices; the
    // 2 x 2 image above cannot tell these apart. Here y is 0.75 * (3 - 1) = 1.5, halfway between 3
    // and 7, which gives 5. With a single column x has no influence.
    column->getImageValInterp(0.3f, 0.75f, &sample);
    EXPECT_FLOAT_EQ(sample, 5.0f);

    Media_Image_Raw* yuv = keep(numbered(4, 4, Format("YUV420", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, 0)));
    Media_Image_Raw* words = keep(numbered(4, 4, Format("MONO", MIR::UINT16, MIR::PIXEL, MIR::ALIGN1, 0)));
    for (Media_Image_Raw* image : {yuv, words}) {
        EXPECT_EQ(thrownText([&] { image->getImageValInterp(0, 0, out); }),
                  "getImageValInterp: image type not supported");
    }
}

TEST(MirResizeTest, ResizesEachChannelOnItsOwn)
{
    // 2 x 2 RGB doubled with nearest neighbour: every pixel becomes a 2 x 2 block.
    const uint8_t source[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    std::vector<uint8_t> target(4 * 4 * 3);
    // Row steps are in bytes: 2 pixels of 3 channels make 6, and 4 pixels make 12.
    ASSERT_EQ(MIR::resizeWithIpp(&source[0][0], 6, target.data(), 12, 1, 2, 2, 4, 4, 3), 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Halving the coordinates finds the source pixel: target (3, 1) comes from source
                // (1, 0), which is 4, 5, 6.
                EXPECT_EQ(target[y * 12 + x * 3 + c], source[y / 2][(x / 2) * 3 + c]) << x << "," << y;
            }
        }
    }
    // A flat 16-bit image stays flat under every method.
    std::vector<uint16_t> flat(6 * 5 * 4, 40000);
    std::vector<uint16_t> out(3 * 7 * 4);
    for (int method : {1, 2, 6, 8, 16}) {
        // The width shrinks from 6 to 3 while the height grows from 5 to 7, so one call covers
        // both directions. A pixel is 4 channels of 2 bytes, hence the steps of 6 * 8 and 3 * 8.
        ASSERT_EQ(MIR::resizeWithIpp(flat.data(), 6 * 8, out.data(), 3 * 8, method, 6, 5, 3, 7, 4), 0) << method;
        for (uint16_t value : out) {
            ASSERT_EQ(value, 40000) << method;
        }
    }
    // Method 3, two channels and float samples are each answered with the return code, so callers
    // have to check it.
    EXPECT_EQ(MIR::resizeWithIpp(flat.data(), 12, out.data(), 6, 3, 6, 5, 3, 7, 1), MIR::RESIZE_NOT_SUPPORTED);
    EXPECT_EQ(MIR::resizeWithIpp(flat.data(), 12, out.data(), 6, 1, 6, 5, 3, 7, 2), MIR::RESIZE_NOT_SUPPORTED);
    const float floats[4] = {};
    float floatOut[4];
    EXPECT_EQ(MIR::resizeWithIpp(floats, 8, floatOut, 8, 1, 2, 2, 2, 2, 1), MIR::RESIZE_NOT_SUPPORTED);
}

} // namespace
