// Images between DIBs and PNG: pixels kept exactly both ways, for bottom-up
// and top-down, 24 and 32 bits; what cannot be read is refused.
#include "platform/ClipboardPngCodec.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

// Feeds ClipboardPngCodec with DIBs built by hand and compares what comes out byte for byte. One
// helper makes a small BGRA image from a formula and the other lays it out as DIB bytes. The first
// test takes that through PNG, decoded pixels and a second DIB, comparing both decodings with the
// starting image. The second test damages valid DIBs and a PNG and expects an empty result. 24-bit
// cases must use opaque pixels, because such a DIB has no room for alpha.
ClipboardPngCodec::Pixels patternPixels(uint32_t width, uint32_t height, bool opaque)
{
    ClipboardPngCodec::Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    // Pixel 1 gets the bytes 7, 13, 29 and, with alpha, 4. The different factors make swapped
    // channels, rows or columns show up in the comparison.
    for (uint32_t i = 0; i < width * height; ++i)
        pixels.bgra.insert(pixels.bgra.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13),
                                               static_cast<uint8_t>(i * 29),
                                               static_cast<uint8_t>(opaque ? 0xFF : i * 3 + 1)});
    return pixels;
}

// A DIB of 40-byte header with the pixels in the given order and depth.
std::vector<uint8_t> pngTestDib(const ClipboardPngCodec::Pixels& pixels, uint16_t bits, bool topDown)
{
    std::vector<uint8_t> dib(40, 0);
    auto put32 = [&dib](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, pixels.width);
    // A negative height marks a top-down DIB: height 4 is stored as 0xFFFFFFFC.
    put32(8, topDown ? static_cast<uint32_t>(-static_cast<int32_t>(pixels.height)) : pixels.height);
    dib[12] = 1;
    dib[14] = static_cast<uint8_t>(bits);
    // Rows are padded to a multiple of four bytes: three pixels of 24 bits are 72 bits, (72 + 31)
    // / 32 gives 3 words, so 12 bytes hold 9 bytes of pixels.
    const size_t stride = ((pixels.width * bits + 31) / 32) * 4;
    for (uint32_t y = 0; y < pixels.height; ++y) {
        const uint32_t row = topDown ? y : pixels.height - 1 - y;
        std::vector<uint8_t> line;
        for (uint32_t x = 0; x < pixels.width; ++x) {
            // At 24 bits three of the four bytes are copied, which drops alpha.
            const uint8_t* p = &pixels.bgra[(row * pixels.width + x) * 4];
            line.insert(line.end(), p, p + bits / 8);
        }
        line.resize(stride, 0);
        dib.insert(dib.end(), line.begin(), line.end());
    }
    return dib;
}

TEST(ClipboardPngCodecTest, PixelsSurviveBothWays)
{
    struct Case
    {
        const char* what;
        uint32_t width, height;
        uint16_t bits;
        bool topDown;
        bool opaque;
    };
    const Case cases[] = {
        {"32 bits bottom-up with alpha", 5, 3, 32, false, false},
        {"32 bits top-down with alpha", 4, 4, 32, true, false},
        {"24 bits with padded rows", 3, 2, 24, false, true},
        {"one pixel", 1, 1, 24, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pixels = patternPixels(c.width, c.height, c.opaque);
        const auto png = ClipboardPngCodec::dibToPng(pngTestDib(pixels, c.bits, c.topDown));
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->substr(1, 3), "PNG");
        const auto decoded = ClipboardPngCodec::decodePng(*png);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(decoded->bgra, pixels.bgra);

        // And back to a version-5 DIB that reads as the same pixels.
        const auto dib = ClipboardPngCodec::pngToDibV5(*png);
        ASSERT_TRUE(dib.has_value());
        // The pixels are 32 bits deep whatever the source had, so 3 by 2 pixels give 124 + 24 =
        // 148 bytes.
        EXPECT_EQ(dib->size(), 124 + c.width * c.height * 4u);
        const auto again = ClipboardPngCodec::pixelsFromDib(*dib);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->bgra, pixels.bgra);
    }
}

TEST(ClipboardPngCodecTest, WhatCannotBeReadIsRefused)
{
    const auto pixels = patternPixels(2, 2, true);
    auto eightBits = pngTestDib(pixels, 24, false);
    eightBits[14] = 8;
    auto cut = pngTestDib(pixels, 32, false);
    // A single missing byte in the last row is enough for refusal.
    cut.resize(cut.size() - 1);
    auto compressed = pngTestDib(pixels, 32, false);
    compressed[16] = 1;
    // The last entry, 30 bytes, is shorter than the 40-byte header itself.
    for (const auto& dib : {eightBits, cut, compressed, std::vector<uint8_t>(30, 0)})
        EXPECT_FALSE(ClipboardPngCodec::dibToPng(dib).has_value());
    EXPECT_FALSE(ClipboardPngCodec::pngToDibV5("not a png").has_value());
    auto png = *ClipboardPngCodec::encodePng(pixels);
    // Half the file still carries the PNG signature, so the refusal must come from the missing
    // data.
    EXPECT_FALSE(ClipboardPngCodec::pngToDibV5(png.substr(0, png.size() / 2)).has_value());
}

} // namespace
