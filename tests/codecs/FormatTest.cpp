/*
 * Checks how a pixel format's meaning, type, layout, alignment, interlace and bit depth turn into
 * channel counts, row strides, plane positions and buffer sizes, and how a format is written as
 * text and read back. Strides are tested on bare formats; planes and sizes go through
 * Media_Image_Raw::create, which may raise the alignment, so those results follow the record's own
 * format and not the requested one. Refusals are compared by their full message. Records created
 * here must have their usage ended, and the last checks of two tests fail if one is left over.
 */
#include "codecs/Format.h"
#include "codecs/Media_Image_Raw.h"
#include "muvra/Media.h"

#include "Thrown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using MIR::Format;

using CodecsTest::thrownText;

TEST(MirFormatTest, MeaningLengthAndBitDepthRules)
{
    // 30 characters is the longest meaning that fits; 31 are refused with an exception and not cut
    // short.
    const std::string thirty(30, 'M');
    EXPECT_STREQ(Format(thirty.c_str(), MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE).meaning, thirty.c_str());
    EXPECT_EQ(thrownText([] { Format(std::string(31, 'M').c_str(), MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE); }),
              "C string: Meaning string must be less than 31 characters.");

    // Without an explicit depth the field stays BDDEF and getBitDepth falls back to the width of
    // the type, 16 here. setBitDepth takes a number of bits and stores a code, and 0 goes back to
    // the default.
    Format f("MONO", MIR::UINT16, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE);
    EXPECT_EQ(f.bitDepth, MIR::BDDEF);
    EXPECT_EQ(MIR::getBitDepth(f), 16);
    f.setBitDepth(1);
    EXPECT_EQ(f.bitDepth, MIR::BD1);
    f.setBitDepth(10);
    EXPECT_EQ(MIR::getBitDepth(f), 10);
    f.setBitDepth(0);
    EXPECT_EQ(f.bitDepth, MIR::BDDEF);
    EXPECT_EQ(thrownText([&] { f.setBitDepth(7); }), "Cannot set bit depth to 7");
    // 16 is refused for the signed type, although the samples have 16 bits.
    Format s("MONO", MIR::SINT16, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE);
    EXPECT_EQ(thrownText([&] { s.setBitDepth(16); }), "Cannot set bit depth to 16 due to wrong type");
    // Written straight into the field, past the check in setBitDepth, to show that getBitDepth
    // refuses a code it does not know.
    s.bitDepth = 42;
    EXPECT_EQ(thrownText([&] { MIR::getBitDepth(s); }), "Unknown bitdepth");
}

TEST(MirFormatTest, MeaningsMatchExactly)
{
    // The count is of channels, not planes: the semi-planar format has 3 channels in 2 planes.
    // UYVY counts as 2, the samples stored per pixel.
    EXPECT_EQ(MIR::getNumChannels("YUV420SemiPlanar"), 3);
    EXPECT_EQ(MIR::getNumChannels("UYVY"), 2);
    EXPECT_EQ(MIR::getNumChannels("GBRG"), 1);
    EXPECT_EQ(MIR::getNumChannels("ARGB"), 4);
    EXPECT_FALSE(MIR::isValidMeaning("rgba"));
    // A prefix of a known meaning is not enough, and neither is a longer name that starts with
    // one, as the semi-planar checks below show.
    EXPECT_FALSE(MIR::isValidMeaning("YUV42"));
    EXPECT_EQ(thrownText([] { MIR::getNumChannels("YUV42"); }), "MIR::getNumChannels: Meaning not recognized.");
    EXPECT_EQ(thrownText([] { MIR::getBitsPerType(MIR::TYPE_UNSET); }), "MIR::getBitsPerType: Type not recognized");
    Format semi("YUV420SemiPlanar", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, MIR::PROGRE);
    EXPECT_FALSE(semi.isMeaning("YUV420"));
    EXPECT_TRUE(semi.isNotMeaning("YUV420"));
    EXPECT_FALSE(Format("RGBA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE).isMeaning("rgba"));
    // The inner exception is caught and thrown again with the outer function's name in front, so
    // both names appear in the text.
    EXPECT_EQ(thrownText([] { MIR::getMaxNaturalAlignment(4, Format("nope", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 0)); }),
              "MIR::getMaxNaturalAlignment: MIR::getNumChannels: Meaning not recognized.");
}

// naturalAlignment is what the row length offers by itself, whatever alignment the format asks
// for; stride is the row length after padding to the requested one.
struct StrideCase
{
    const char* meaning;
    uint32_t type;
    uint32_t layout;
    uint32_t alignment;
    uint32_t width;
    uint32_t naturalAlignment;
    std::size_t stride; // at the requested alignment
};

TEST(MirFormatTest, StridesAndNaturalAlignment)
{
    // BGRA rows of 5 pixels are 20 bytes, a multiple of 4 but not of 8, and 6 pixels make 24, a
    // multiple of 8. Three RGB pixels take 9 bytes, padded to 16 under ALIGN8. Nine 1-bit samples
    // round up to 2 bytes. An unset alignment pads 5 to 8. In planar layout a row holds one
    // channel, so 3 samples of 16 bits are 6 bytes.
    const StrideCase cases[] = {
        {"BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 5, MIR::ALIGN4, 20},
        {"BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 6, MIR::ALIGN8, 24},
        {"RGB", MIR::UINT8, MIR::PIXEL, MIR::ALIGN8, 3, MIR::ALIGN1, 16},
        {"RGB", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 3, MIR::ALIGN1, 9},
        {"UYVY", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, 4, MIR::ALIGN8, 8},
        {"MONO", MIR::UINT1, MIR::PIXEL, MIR::ALIGN1, 9, MIR::ALIGN1, 2},
        {"MONO", MIR::UINT8, MIR::PIXEL, MIR::ALIGN4, 5, MIR::ALIGN1, 8},
        {"MONO", MIR::UINT8, MIR::PIXEL, MIR::ALIGN_UNSET, 5, MIR::ALIGN1, 8},
        {"YUV420", MIR::UINT16, MIR::PLANAR, MIR::ALIGN1, 3, MIR::ALIGN1, 6},
        {"RGBA", MIR::FLOAT64, MIR::PIXEL, MIR::ALIGN1, 1, MIR::ALIGN8, 32},
    };
    for (const StrideCase& c : cases) {
        const Format f(c.meaning, c.type, c.layout, c.alignment, MIR::PROGRE);
        SCOPED_TRACE(Mir::format2String(f) + " width " + std::to_string(c.width));
        EXPECT_EQ(MIR::getMaxNaturalAlignment(c.width, f), c.naturalAlignment);
        EXPECT_EQ(MIR::getRowStride(c.width, f), c.stride);
    }
    // The stricter alignment wins, whichever argument it is.
    EXPECT_EQ(MIR::maxAlignment(MIR::ALIGN1, MIR::ALIGN4), MIR::ALIGN4);
    EXPECT_EQ(MIR::maxAlignment(MIR::ALIGN8, MIR::ALIGN4), MIR::ALIGN8);
    EXPECT_EQ(MIR::maxAlignment(MIR::ALIGN1, MIR::ALIGN1), MIR::ALIGN1);
}

// size is the whole buffer, and count the number of planes in use. Entries of planes beyond count
// are left empty and are not compared.
struct PlaneCase
{
    const char* meaning;
    uint32_t type;
    uint32_t layout;
    uint32_t width;
    uint32_t height;
    std::size_t size;
    int count;
    MIR::Plane planes[3];
};

// Planes of records (alignment raised as the record does it).
TEST(MirFormatTest, PlanesAndImageSizesOfRecords)
{
    // For 5 x 3 the buffer is (5 + 2) * 3 = 21 bytes, while the last 2 x 1 chroma plane starts at
    // 17 and ends at 19. At 1 x 1 the halved chroma sizes are 0, so those planes are empty and sit
    // at the buffer's end. The semi-planar chroma plane has a 16-byte stride for 8 pixels, as two
    // samples lie side by side.
    const PlaneCase cases[] = {
        {"YUV420", MIR::UINT8, MIR::PLANAR, 1920, 1080, 1920 * 1080 + 960 * 1080, 3,
         {{0, 1920, 1920, 1080}, {2073600, 960, 960, 540}, {2592000, 960, 960, 540}}},
        // Width 1400: the rows are 8-byte multiples, so the record is ALIGN8
        // and its chroma rows are padded from 700 to 704 bytes.
        {"YUV420", MIR::UINT8, MIR::PLANAR, 1400, 4, (1400 + 704) * 4, 3,
         {{0, 1400, 1400, 4}, {5600, 704, 700, 2}, {5600 + 1408, 704, 700, 2}}},
        // Odd sizes: chroma planes of width / 2 x height / 2, one spare
        // chroma row at the end of the buffer.
        {"YUV420", MIR::UINT8, MIR::PLANAR, 5, 3, (5 + 2) * 3, 3, {{0, 5, 5, 3}, {15, 2, 2, 1}, {17, 2, 2, 1}}},
        {"YUV420", MIR::UINT8, MIR::PLANAR, 1, 1, 1, 3, {{0, 1, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}}},
        // 16-bit rows of 96 bits: ALIGN4, so 6-byte chroma rows pad to 8.
        {"YUV420", MIR::UINT16, MIR::PLANAR, 6, 4, (12 + 8) * 4, 3,
         {{0, 12, 6, 4}, {48, 8, 3, 2}, {64, 8, 3, 2}}},
        {"YUV422", MIR::UINT8, MIR::PLANAR, 6, 3, (6 + 3 + 3) * 3, 3, {{0, 6, 6, 3}, {18, 3, 3, 3}, {27, 3, 3, 3}}},
        {"YUV410", MIR::UINT8, MIR::PLANAR, 64, 64, 4096 + 512, 3,
         {{0, 64, 64, 64}, {4096, 16, 16, 16}, {4352, 16, 16, 16}}},
        {"YUV420SemiPlanar", MIR::UINT8, MIR::PLANAR, 16, 4, (16 + 8) * 4, 2, {{0, 16, 16, 4}, {64, 16, 8, 2}, {}}},
        {"YUV444", MIR::UINT8, MIR::PLANAR, 3, 2, 3 * 3 * 2, 3, {{0, 3, 3, 2}, {6, 3, 3, 2}, {12, 3, 3, 2}}},
        {"BGRA", MIR::UINT8, MIR::PIXEL, 5, 3, 20 * 3, 1, {{0, 20, 5, 3}, {}, {}}},
        {"RGB", MIR::UINT8, MIR::PIXEL, 3, 2, 9 * 2, 1, {{0, 9, 3, 2}, {}, {}}},
    };
    for (const PlaneCase& c : cases) {
        const Format requested(c.meaning, c.type, c.layout, MIR::ALIGN1, MIR::PROGRE);
        SCOPED_TRACE(Mir::format2String(requested) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Media_Image_Raw* image = Media_Image_Raw::create(c.width, c.height, requested);
        EXPECT_EQ(image->getBufferSize(0), c.size);
        const MIR::Planes planes = image->getPlanes();
        EXPECT_EQ(planes.imageSize, c.size);
        // Must use the record's format: for width 1400 the requested ALIGN1 would give (1400 +
        // 700) * 4 = 8400 bytes, but the raised ALIGN8 gives 8416.
        EXPECT_EQ(MIR::getImageSize(c.width, c.height, image->format), c.size);
        ASSERT_EQ(planes.count, c.count);
        // The second bound keeps the index inside the three-element arrays whatever the count is.
        for (int i = 0; i < c.count && i < 3; ++i) {
            SCOPED_TRACE("plane " + std::to_string(i));
            EXPECT_EQ(planes.plane[i].offset, c.planes[i].offset);
            EXPECT_EQ(planes.plane[i].stride, c.planes[i].stride);
            EXPECT_EQ(planes.plane[i].width, c.planes[i].width);
            EXPECT_EQ(planes.plane[i].height, c.planes[i].height);
            // Every plane lies inside the buffer.
            EXPECT_LE(planes.plane[i].offset + planes.plane[i].stride * planes.plane[i].height, c.size);
        }
        Muvra::endMediaUsage(image);
    }
}

TEST(MirFormatTest, RecordRaisesAlignmentAndClones)
{
    // Rows of 6 * 4 = 24 bytes are a multiple of 8, so the record turns the requested ALIGN1 into
    // ALIGN8 without adding padding.
    Media_Image_Raw* image =
        Media_Image_Raw::create(6, 2, Format("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN1, MIR::PROGRE));
    EXPECT_STREQ(image->getType(), "Image_Raw");
    EXPECT_EQ(image->format.alignment, MIR::ALIGN8);
    EXPECT_EQ(image->getRowStride(), 24u);
    EXPECT_EQ(image->getBytesPerPixel(), 4);
    EXPECT_EQ(image->getChannelStep(), 1u);
    EXPECT_TRUE(image->isMeaning("BGRA"));
    EXPECT_FALSE(image->isMeaning("bgra"));
    EXPECT_TRUE(image->isLayout(MIR::PIXEL));
    EXPECT_TRUE(image->isBitDepth(MIR::BDDEF));
    // The buffer has 48 bytes and i * 7 repeats only after 256, so each byte is different and a
    // shifted or partial copy would show.
    for (uint32_t i = 0; i < image->getBufferSize(0); ++i) {
        image->getPixels()[i] = uint8_t(i * 7);
    }
    image->setTimestamp(123456789);
    Media_Image_Raw* copy = image->clone();
    EXPECT_EQ(copy->getTimestamp(), 123456789);
    EXPECT_EQ(copy->width, 6u);
    EXPECT_EQ(Mir::format2String(copy->format), Mir::format2String(image->format));
    ASSERT_EQ(copy->getBufferSize(0), image->getBufferSize(0));
    EXPECT_EQ(std::memcmp(copy->getPixels(), image->getPixels(), image->getBufferSize(0)), 0);
    // The clone has a usage of its own, so both records must be ended.
    Muvra::endMediaUsage(copy);
    Muvra::endMediaUsage(image);

    Media_Image_Raw* planar =
        Media_Image_Raw::create(4, 3, Format("RGB", MIR::UINT16, MIR::PLANAR, MIR::ALIGN1, MIR::PROGRE));
    // In planar layout the step to the next channel is a whole plane: rows of 4 * 2 = 8 bytes
    // times 3 rows. The bytes per pixel then count one sample, 2, and not all three channels.
    EXPECT_EQ(planar->getChannelStep(), 8u * 3u);
    EXPECT_EQ(planar->getBytesPerPixel(), 2);
    Muvra::endMediaUsage(planar);
    EXPECT_EQ(Muvra::outstandingMedia2string(), "");
}

TEST(MirFormatTest, RecordRefusesBadMeaningsAndOversizedImages)
{
    EXPECT_EQ(thrownText([] { Media_Image_Raw::create(4, 4, Format("yuv420", MIR::UINT8, MIR::PLANAR, 0, 0)); }),
              "Media_Image_Raw: Invalid meaning specification.");
    // 65536 x 65536 BGRA is 16 GiB: more than a media buffer holds.
    EXPECT_EQ(thrownText([] { Media_Image_Raw::create(65536, 65536, Format("BGRA", MIR::UINT8, MIR::PIXEL, 0, 0)); }),
              "Muvra::Media::allocBuffer: Not enough memory to allocated buffer #0 with 17179869184 bytes.");
    // A size that does not even fit size_t is refused, not wrapped.
    EXPECT_EQ(thrownText([] {
                  MIR::getImageSize(UINT32_MAX, UINT32_MAX, Format("RGBA", MIR::FLOAT64, MIR::PIXEL, 0, 0));
              }),
              "Muvra::Media::allocBuffer: Not enough memory to allocated buffer #0 with 18446744073709551615 bytes.");
    // The refused creations must not leave half-made records behind.
    EXPECT_EQ(Muvra::outstandingMedia2string(), "");
}

TEST(MirTextTest, FormatToText)
{
    // The order is fixed: meaning, type, layout, alignment, interlace, bit depth. An empty
    // meaning, unset fields and unknown codes such as 77 are left out together with their
    // separator.
    EXPECT_EQ(Mir::format2String(Format("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN8, MIR::PROGRE)),
              "BGRA|UINT8|PIXEL|ALIGN8|PROGRE|BDDEF");
    EXPECT_EQ(Mir::format2String(Format("", MIR::UINT16, MIR::PLANAR, MIR::ALIGN1, MIR::TOPINT)),
              "UINT16|PLANAR|ALIGN1|TOPINT|BDDEF");
    EXPECT_EQ(Mir::format2String(Format("MONO", MIR::TYPE_UNSET, 77, MIR::ALIGN_UNSET, MIR::BOTINT)),
              "MONO|BOTINT|BDDEF");
    Format f;
    // A new format has its other fields unset, but its depth starts at BDDEF, which is written. An
    // invalid depth is needed to get an empty text.
    f.bitDepth = -1;
    EXPECT_EQ(Mir::format2String(f), "");
}

TEST(MirTextTest, TextToFormat)
{
    const Format a = Mir::string2Format("YUV420|UINT8|PLANAR|ALIGN1|PROGRE|BD8");
    EXPECT_STREQ(a.meaning, "YUV420");
    EXPECT_EQ(a.type, MIR::UINT8);
    EXPECT_EQ(a.layout, MIR::PLANAR);
    EXPECT_EQ(a.alignment, MIR::ALIGN1);
    EXPECT_EQ(a.interlace, MIR::PROGRE);
    EXPECT_EQ(a.bitDepth, MIR::BD8);

    struct Case
    {
        const char* text;
        const char* expected; // format2String of the result
    };
    // Tokens are recognised by their text and not by position, so unknown and empty ones are
    // skipped and the order is free. BDDEF shows up in each result because it is the depth a
    // format starts with.
    const Case cases[] = {
        {"", "BDDEF"},
        {"Foo|UINT16", "UINT16|BDDEF"},
        {"||RGB||UINT8|", "RGB|UINT8|BDDEF"},
        {"RGB|BGR|UINT8|FLOAT32", "BGR|FLOAT32|BDDEF"},                // later tokens win
        {"rgb|uint8|Planar", "BDDEF"},                                 // case-sensitive
        {"MONO|UINT8\n|PLANAR", "MONO|UINT8|BDDEF"},                   // a line feed ends the text
        {"MONO|YUV420SemiPlanarXYZW|UINT8", "MONO|UINT8|BDDEF"},       // over-long token ignored
        {"MONO|UINT8UINT8UINT8UINT8UINT8UINT8|PIXEL", "MONO|PIXEL|BDDEF"},
        {"YUV420SemiPlanar|BD10|BOTINT|ALIGN4", "YUV420SemiPlanar|ALIGN4|BOTINT|BD10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Mir::format2String(Mir::string2Format(c.text)), c.expected);
    }
    // An unknown first token leaves every other field at its start value.
    const Format b = Mir::string2Format("Foo|UINT16");
    EXPECT_STREQ(b.meaning, "");
    EXPECT_EQ(b.type, MIR::UINT16);
    EXPECT_EQ(b.layout, MIR::LAYOUT_UNSET);
    EXPECT_EQ(b.alignment, MIR::ALIGN_UNSET);
    EXPECT_EQ(b.interlace, MIR::INTERLACE_UNSET);
    EXPECT_EQ(b.bitDepth, MIR::BDDEF);
}

TEST(MirTextTest, RoundTripsEveryCode)
{
    const char* meanings[] = {"MONO", "YUV420SemiPlanar", "ARGB", "YUVJ410"};
    for (const char* meaning : meanings) {
        // The loops include the unset codes, which are missing from the text and must come back as
        // start values. Layout and alignment are derived from the type, so they vary without loops
        // of their own.
        for (uint32_t type = 0; type <= MIR::TYPE_UNSET; ++type) {
            for (uint32_t interlace = 0; interlace <= MIR::INTERLACE_UNSET; ++interlace) {
                for (int32_t depth = MIR::BD1; depth <= MIR::BDDEF; ++depth) {
                    Format f(meaning, type, type % 3, type % 4, interlace);
                    // Set directly, because depth is a code from BD1 to BDDEF here and setBitDepth
                    // expects a number of bits.
                    f.bitDepth = depth;
                    const std::string text = Mir::format2String(f);
                    const Format back = Mir::string2Format(text);
                    SCOPED_TRACE(text);
                    // Compares the whole structure, including the bytes of the meaning after its
                    // terminator, so the constructor and string2Format must leave the unused bytes
                    // alike.
                    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
                }
            }
        }
    }
}

} // namespace
