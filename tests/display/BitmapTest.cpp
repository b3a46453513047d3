/*
 * Checks the bitmap classes at two levels. The Bitmap tests go through the factory and DIBBitmap:
 * how surfaces are allocated, how scale and origin shape a paint, and how monochrome masks combine
 * with colour. The PixelOperations tests call the free functions for blits, blends, moves, fills
 * and frames, which take plain pixel coordinates and clip them to the surfaces. Many tests first
 * write a pattern in which a pixel's value tells its position, so a wrong offset shows up as a
 * wrong value.
 */
#include "DisplayTestSupport.h"
#include "display/BitmapBits.h"
#include "display/BitmapOperations.h"
#include "display/DIBBitmap.h"
#include "display/ReceiverBitmapFactory.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Utilities;
using DisplayTest::px;

namespace {

// Wraps the factory's raw pointer, which the caller must delete. A size or depth that cannot be
// made still yields an object, one whose data() is null.
std::unique_ptr<Bitmap> make(int width, int height, int bpp = 32)
{
    return std::unique_ptr<Bitmap>(ReceiverBitmapFactory(false).createBitmap(width, height, bpp));
}

// Each pixel holds its own coordinates.
void pattern(Bitmap& b)
{
    // Pixel (3, 2) becomes 0x00020003. The bitmap must be 32 bits deep, as each value fills a
    // whole uint32_t.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            px(b, x, y) = static_cast<uint32_t>((y << 16) | x);
}

} // namespace

TEST(Bitmap, FactoryMakesZeroFilledSurfaces)
{
    for (bool openGl : {false, true}) {
        std::unique_ptr<Bitmap> b(ReceiverBitmapFactory(openGl).createBitmap(1024, 768, 32));
        auto* dib = dynamic_cast<DIBBitmap*>(b.get());
        ASSERT_NE(nullptr, dib);
        EXPECT_EQ(1.0, dib->scale());
        EXPECT_EQ(1024 * 4, b->rowBytes());
        EXPECT_EQ(b->data(), b->bits()->data());
        const std::vector<uint8_t> zeros(static_cast<size_t>(b->rowBytes()) * 768, 0);
        EXPECT_EQ(0, std::memcmp(zeros.data(), b->data(), zeros.size()));
    }
    // Refused sizes show as null data(), not as a null bitmap: an empty width, a depth of 7, and a
    // surface of 100000 * 100000 * 4 bytes, a product far beyond 32 bits.
    EXPECT_EQ(nullptr, make(0, 10)->data());
    EXPECT_EQ(nullptr, make(10, 10, 7)->data());
    EXPECT_EQ(nullptr, make(100000, 100000)->data());
    // 33 pixels at one bit each need 5 bytes, and rows are padded to a multiple of 4, giving 8.
    EXPECT_EQ(8, make(33, 2, 1)->rowBytes());
}

// A session's display model makes its 1024 x 768 surfaces when the session
// is made, long before any picture: 32 sessions that a client makes and
// never connects must not hold 200 MB of zeros. The surfaces are zero pages
// until written, and what is written is resident.
TEST(Bitmap, SurfacesAreResidentOnlyOnceWrittenInto)
{
    using DisplayTest::residentKb;
    constexpr int kSurfaces = 32;
    // One surface is 3072 kB, so all 32 come to 98304 kB. The test allows under 24576 kB before
    // the writes and wants at least 73728 kB after them, which leaves room for whatever else the
    // process allocates meanwhile.
    constexpr long kSurfaceKb = 1024L * 768 * 4 / 1024;
    const long before = residentKb();
    std::vector<std::unique_ptr<DIBBitmap>> surfaces;
    for (int i = 0; i < kSurfaces; ++i)
        surfaces.push_back(std::make_unique<DIBBitmap>(1024, 768, 32));
    const long unwritten = residentKb() - before;
    EXPECT_LT(unwritten, kSurfaces * kSurfaceKb / 4) << "kB resident for " << kSurfaces << " surfaces not drawn into";
    for (const auto& surface : surfaces)
        std::memset(surface->data(), 0x5a, static_cast<size_t>(surface->rowBytes()) * 768);
    EXPECT_GE(residentKb() - before, kSurfaces * kSurfaceKb * 3 / 4) << "kB resident once written";
    for (const auto& surface : surfaces)
        EXPECT_EQ(0x5a, surface->data()[surface->rowBytes() * 767 + 5]);
}

TEST(Bitmap, SetScaleRebuildsTheScaledSurfaceOnlyOnChange)
{
    DIBBitmap b(100, 50, 32);
    EXPECT_EQ(QSize(100, 50), b.scaledSurface().size());
    b.setScale(2.0);
    // A scaled surface has one pixel more than the product each way: 100 * 2 + 1 = 201 and 50 * 2
    // + 1 = 101. At scale 1 it has the plain size.
    EXPECT_EQ(QSize(201, 101), b.scaledSurface().size());
    const uchar* memory = b.scaledSurface().constBits();
    b.setScale(2.0);
    // The same address shows that setting an equal scale kept the surface, and with it what was
    // drawn there.
    EXPECT_EQ(memory, b.scaledSurface().constBits());
}

TEST(Bitmap, BlitToBitmapZoomsAndAppliesTheOrigin)
{
    DIBBitmap source(8, 8, 32);
    pattern(source);
    source.setScale(2.0);
    source.setOrigin(Pixel::Point(2, 2));
    std::unique_ptr<Bitmap> target = make(16, 16);
    // Remote (2..5, 2..5) lands at local 0..7, each pixel twice.
    source.paintToBitmap(*target, 2, 2, 0, 0, 4, 4, BlitCopy);
    // Integer division gives the doubling: local x 4 and 5 both expect remote column 2 + 4 / 2 =
    // 4.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(static_cast<uint32_t>(((2 + y / 2) << 16) | (2 + x / 2)), px(*target, x, y)) << x << "," << y;
    EXPECT_EQ(0u, px(*target, 8, 8));

    // Alpha blits ignore factor and origin; mode 7 copies like mode 0.
    DIBBitmap overlay(2, 2, 32);
    px(overlay, 0, 0) = 0xFF0000FFu; // opaque blue
    overlay.setScale(2.0);
    overlay.setOrigin(Pixel::Point(1, 1));
    overlay.paintToBitmap(*target, 0, 0, 10, 10, 1, 1, BlitAlpha);
    EXPECT_EQ(0xFF0000FFu, px(*target, 10, 10));
    // Scale and origin go back to neutral because a copy, unlike the alpha blit above, applies
    // both and would land elsewhere.
    overlay.setScale(1.0);
    overlay.setOrigin(Pixel::Point(0, 0));
    overlay.paintToBitmap(*target, 0, 0, 12, 12, 1, 1, 7);
    EXPECT_EQ(0xFF0000FFu, px(*target, 12, 12));
}

TEST(Bitmap, MonochromeShowsBlackAndWhiteAndMasks)
{
    DIBBitmap mask(8, 1, 1);
    // The highest bit is the leftmost pixel, so 0xF0 sets columns 0 to 3.
    mask.data()[0] = 0xF0; // left four white
    std::unique_ptr<Bitmap> target = make(8, 1);
    for (int x = 0; x < 8; ++x)
        px(*target, x, 0) = 0xFF123456u;
    // White keeps the target and black clears its colour but not its alpha: 0xFF123456 stays under
    // a set bit and turns into 0xFF000000 under a clear one.
    mask.paintToBitmap(*target, 0, 0, 0, 0, 8, 1, BlitAnd);
    EXPECT_EQ(0xFF123456u, px(*target, 0, 0));
    EXPECT_EQ(0xFF000000u, px(*target, 7, 0));
    // White inverts the colour only: 0x123456 ^ 0xFFFFFF = 0xEDCBA9, while the alpha byte stays
    // 0xFF.
    mask.paintToBitmap(*target, 0, 0, 0, 0, 8, 1, BlitXor);
    EXPECT_EQ(0xFFEDCBA9u, px(*target, 0, 0));
    mask.paintToBitmap(*target, 0, 0, 0, 0, 8, 1, BlitCopy);
    EXPECT_EQ(0xFFFFFFFFu, px(*target, 3, 0));
    EXPECT_EQ(0xFF000000u, px(*target, 4, 0));
}

TEST(Bitmap, PaintToWindowDrawsTheZoomedPicture)
{
    DIBBitmap source(4, 4, 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            px(source, x, y) = 0xFF000000u | static_cast<uint32_t>(x * 60 << 8 | y * 60);
    source.setScale(1.5);
    QImage window(10, 10, QImage::Format_RGB32);
    window.fill(Qt::red);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&window);
        source.paintToWindow(painter, 0, 0, 0, 0, 4, 4, BlitCopy);
    }
    const ZoomScale scale(1.5);
    // Alpha is masked off on both sides, as only the colour matters in an RGB32 window.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(source, x, y) & 0xFFFFFFu, window.pixel(scale.toLocalEnd(x), scale.toLocalEnd(y)) & 0xFFFFFFu);
    // 4 * 1.5 = 6, so the picture fills local 0 to 5 and the window's red must survive at 6.
    EXPECT_EQ(QColor(Qt::red).rgb(), window.pixel(6, 6));
}

TEST(PixelOperations, BlitClipping)
{
    struct Case {
        int srcX, srcY, dstX, dstY, width, height;
        int firstDstX, lastDstX; // columns of row dstY written (-1: none)
    };
    const Case cases[] = {
        {-5, 0, 0, 0, 10, 1, 5, 9},    // source starts left of the bitmap
        {0, 0, -3, 0, 10, 1, 0, 6},    // destination starts left of the bitmap
        {0, 0, 20, 0, 10, 1, -1, -1},  // destination right of the bitmap
        {0, 0, 15, 0, 10, 1, 15, 19},  // cut at the right edge
        {18, 0, 0, 0, 10, 1, 0, 1},    // cut at the source's right edge
        {0, 0, 0, 0, 0, 1, -1, -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Bitmap> source = make(20, 4);
        pattern(*source);
        std::unique_ptr<Bitmap> destination = make(20, 4);
        bitmapBlit(*source, *destination, BlitCopy, c.srcX, c.srcY, c.dstX, c.dstY, c.width, c.height);
        for (int x = 0; x < 20; ++x) {
            const bool written = c.firstDstX >= 0 && x >= c.firstDstX && x <= c.lastDstX;
            // Clipping must not shift the picture: a column still shows the source column it would
            // have shown unclipped. With srcX -5, destination column 7 reads 7 - 0 - 5 = 2; with
            // dstX -3, column 0 reads 0 + 3 = 3.
            const uint32_t expected = written ? px(*source, x - c.dstX + c.srcX, 0) : 0u;
            EXPECT_EQ(expected, px(*destination, x, c.dstY)) << "case srcX " << c.srcX << " dstX " << c.dstX << " x " << x;
        }
    }
}

TEST(PixelOperations, CombiningModes)
{
    std::unique_ptr<Bitmap> source = make(2, 1);
    std::unique_ptr<Bitmap> destination = make(2, 1);
    px(*source, 0, 0) = 0x0F0F0F0Fu;
    px(*destination, 0, 0) = 0x00FF00FFu;
    // The combination takes in all 32 bits, alpha included: 0x0F0F0F0F & 0x00FF00FF = 0x000F000F,
    // and the XOR below turns that into 0x0F000F00.
    bitmapBlit(*source, *destination, BlitAnd, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(0x000F000Fu, px(*destination, 0, 0));
    bitmapBlit(*source, *destination, BlitXor, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(0x0F000F00u, px(*destination, 0, 0));
    // An unknown mode leaves the destination alone here, whereas paintToBitmap takes mode 7 as a
    // copy.
    bitmapBlit(*source, *destination, 9, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(0x0F000F00u, px(*destination, 0, 0));
    // Different depths are refused.
    std::unique_ptr<Bitmap> mono = make(8, 1, 1);
    bitmapBlit(*mono, *destination, BlitCopy, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(0x0F000F00u, px(*destination, 0, 0));
}

TEST(PixelOperations, BlendPixelAtAlphaZeroHalfAndFull)
{
    struct Case {
        uint8_t alpha;
        uint8_t expectBlue;
    };
    // Destination blue 100, source blue 200.
    for (const Case& c : {Case{0, 100}, Case{128, 150}, Case{255, 200}}) {
        // The bytes are blue, green, red, alpha. Only the source's alpha weighs the mix, and the
        // destination's fourth byte is kept. For alpha 128, blue is 100 + 100 * 128 / 255 = 150.
        const uint8_t source[4] = {200, 0, 255, c.alpha};
        uint8_t destination[4] = {100, 100, 100, 77};
        blendPixel(source, destination);
        EXPECT_EQ(c.expectBlue, destination[0]) << int(c.alpha);
        EXPECT_EQ(77, destination[3]);
    }
    const uint8_t source[4] = {0, 0, 255, 128};
    uint8_t destination[4] = {100, 100, 100, 0};
    blendPixel(source, destination);
    EXPECT_EQ(50, destination[1]);  // 100 + (0 - 100) * 128 / 255 truncated toward zero
    EXPECT_EQ(177, destination[2]); // 100 + 155 * 128 / 255
}

TEST(PixelOperations, OverlappingMovesAreExact)
{
    struct Case {
        int srcX, srcY, dstX, dstY;
    };
    // Moves by one row down and up, two columns right and left, and one diagonal. The copy
    // direction has to follow the move: going down from row 10 to 11, a top-first copy would
    // overwrite row 11 before reading it.
    for (const Case& c : {Case{0, 10, 0, 11}, Case{0, 11, 0, 10}, Case{3, 0, 5, 0}, Case{5, 0, 3, 0}, Case{2, 2, 4, 5}}) {
        std::unique_ptr<Bitmap> b = make(30, 30);
        pattern(*b);
        std::unique_ptr<Bitmap> before = make(30, 30);
        // A full copy is taken first, since the move destroys part of its own source.
        bitmapBlit(*b, *before, BlitCopy, 0, 0, 0, 0, 30, 30);
        bitmapMoveRect(*b, c.srcX, c.srcY, c.dstX, c.dstY, 20, 15);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(px(*before, c.srcX + x, c.srcY + y), px(*b, c.dstX + x, c.dstY + y));
    }
}

TEST(PixelOperations, FillAndFrameAreClipped)
{
    std::unique_ptr<Bitmap> b = make(10, 4);
    bitmapFillRect(*b, -3, 0, 10, 1, 0xAABBCCDDu);
    // The fill spans columns -3 to 6, so seven columns remain after the cut.
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(x <= 6 ? 0xAABBCCDDu : 0u, px(*b, x, 0)) << x;
    // Only the 2 x 2 corner from (8, 2) to (9, 3) lies inside the bitmap.
    bitmapFillRect(*b, 8, 2, 10, 10, 1u);
    EXPECT_EQ(1u, px(*b, 9, 3));
    EXPECT_EQ(0u, px(*b, 7, 3));
    bitmapFillRect(*b, 10, 0, 1, 1, 5u); // starts outside: nothing
    EXPECT_EQ(0xAABBCCDDu, px(*b, 0, 0));

    std::unique_ptr<Bitmap> frame = make(6, 6);
    // The frame covers 1 to 4 both ways and is one pixel thick, so (2, 2) is already its empty
    // inside.
    bitmapDrawFrame(*frame, 1, 1, 4, 4, 7u);
    EXPECT_EQ(7u, px(*frame, 1, 1));
    EXPECT_EQ(7u, px(*frame, 4, 1));
    EXPECT_EQ(7u, px(*frame, 1, 3));
    EXPECT_EQ(0u, px(*frame, 2, 2));
    EXPECT_EQ(7u, px(*frame, 2, 4));
    std::unique_ptr<Bitmap> line = make(6, 6);
    bitmapDrawFrame(*line, 0, 0, 6, 1, 3u); // height 1: a filled row
    bitmapDrawFrame(*line, 2, 0, 1, 6, 4u); // width 1: a vertical line
    EXPECT_EQ(3u, px(*line, 5, 0));
    EXPECT_EQ(4u, px(*line, 2, 3));
    EXPECT_EQ(0u, px(*line, 3, 3));

    std::unique_ptr<Bitmap> deep = make(4, 4, 24);
    // The surface has memory but a depth other than 32, so the fill leaves it at zero.
    bitmapFillRect(*deep, 0, 0, 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(0, deep->data()[0]);
}
