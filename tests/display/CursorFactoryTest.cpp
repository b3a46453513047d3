/*
 * Checks how the cursor factory turns shape data into a QCursor and into the mask and colour
 * bitmaps it keeps. A shape is built with the test helpers, passed to create, and the result is
 * read back from the cursor's pixels or from the factory's bitmaps. The factory holds a current
 * and a previous cursor, and a successful create moves the current one to previous until
 * releasePrevious drops it. A refused shape must leave that whole state as it was.
 */
#include "DisplayTestSupport.h"
#include "display/Bitmap.h"
#include "display/WindowsReceiverCursorFactoryMethod.h"

#include <QBitmap>
#include <QCursor>
#include <QPixmap>
#include <gtest/gtest.h>

#include <functional>

using Cursors::ICursorShapeData;
using Cursors::WindowsReceiverCursorFactoryMethod;
using DisplayTest::cursorImage;
using DisplayTest::cursorShape;

namespace {

ICursorShapeData colourShape(uint32_t argb, bool alpha, uint8_t maskByte)
{
    return DisplayTest::colourCursorShape(4, 2, argb, alpha, maskByte);
}

} // namespace

namespace {

QRgb cursorPixel(const QCursor* cursor, int x, int y)
{
    // Converting to ARGB32 first gives every test the same unpremultiplied layout, whatever format
    // the pixmap uses inside.
    return cursor->pixmap().toImage().convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

} // namespace

TEST(CursorFactory, MonochromeShapeBecomesABitmapPair)
{
    WindowsReceiverCursorFactoryMethod factory;
    ICursorShapeData s = cursorShape(8, 1);
    s.primaryImage = cursorImage(8, 1, 1, {0x0F});   // AND: left four 0, right four 1
    s.secondaryImage = cursorImage(8, 1, 1, {0x33}); // XOR: 0011 0011
    QCursor* cursor = factory.create(s);
    ASSERT_NE(nullptr, cursor);
    EXPECT_EQ(QPoint(1, 2), cursor->hotSpot());
    // A QBitmap shows a set bit as black and a clear bit as white, so black in the mask image
    // means the pixel is drawn.
    const QImage bitmap = cursor->bitmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage mask = cursor->mask().toImage().convertToFormat(QImage::Format_RGB32);
    // AND 0 XOR 0: black; AND 0 XOR 1: white; AND 1 XOR 0: transparent;
    // AND 1 XOR 1 (invert): black.
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    EXPECT_EQ(black, bitmap.pixel(0, 0));
    EXPECT_EQ(black, mask.pixel(0, 0));
    EXPECT_EQ(white, bitmap.pixel(2, 0));
    EXPECT_EQ(black, mask.pixel(2, 0));
    EXPECT_EQ(white, mask.pixel(4, 0)); // mask 0: transparent
    // Pixel 6 has AND 1 and XOR 1. Inverting the screen has no counterpart in the pair, so it is
    // expected as a drawn black pixel rather than a transparent one.
    EXPECT_EQ(black, bitmap.pixel(6, 0));
    EXPECT_EQ(black, mask.pixel(6, 0));
    EXPECT_EQ(1, factory.maskBitmap()->bitsPerPixel());
    EXPECT_EQ(1, factory.colourBitmap()->bitsPerPixel());
}

TEST(CursorFactory, ColourShapesWithAndWithoutAlpha)
{
    {
        WindowsReceiverCursorFactoryMethod factory;
        const QCursor* cursor = factory.create(colourShape(0x80102030u, true, 0x00));
        EXPECT_TRUE(factory.hasAlpha);
        EXPECT_EQ(qRgba(0x10, 0x20, 0x30, 0x80), cursorPixel(cursor, 1, 1));
    }
    {
        WindowsReceiverCursorFactoryMethod factory;
        // Without alpha: AND 0 shows the colour, AND 1 over colour 0 is transparent.
        const QCursor* shown = factory.create(colourShape(0x00102030u, false, 0x00));
        // The source colour has a fourth byte of 0, but qRgb expects 0xFF: without alpha, opacity
        // comes from the mask and not from that byte.
        EXPECT_EQ(qRgb(0x10, 0x20, 0x30), cursorPixel(shown, 0, 0));
        const QCursor* hidden = factory.create(colourShape(0x00000000u, false, 0xF0));
        EXPECT_EQ(0, qAlpha(cursorPixel(hidden, 0, 0)));
    }
    {
        // A screen without per-pixel alpha gets a mask of alpha < 255.
        WindowsReceiverCursorFactoryMethod factory(false);
        factory.create(colourShape(0x80102030u, true, 0x00));
        // Alpha 0x80 is below 255 for all four pixels of the row, so their mask bits are 1111
        // followed by padding, which is 0xF0.
        EXPECT_EQ(0xF0, factory.maskBitmap()->data()[0]);
        factory.create(colourShape(0xFF102030u, true, 0xF0));
        // Here the alpha is 255, so the mask comes out 0 even though the shape supplied 0xF0: the
        // mask is derived from alpha and the supplied one is not used.
        EXPECT_EQ(0x00, factory.maskBitmap()->data()[0]);
    }
}

TEST(CursorFactory, EmptyImagesAndBitmapReuse)
{
    WindowsReceiverCursorFactoryMethod factory;
    factory.create(colourShape(0xFF000000u, false, 0xA5));
    // The addresses are kept to tell a reused bitmap from a new one with the same content.
    Utilities::Bitmap* mask = factory.maskBitmap();
    Utilities::Bitmap* colour = factory.colourBitmap();
    // Same size: both kept; an empty mask image keeps the old mask bits; an
    // empty colour image gives all ones.
    ICursorShapeData s = cursorShape(4, 2);
    factory.create(s);
    EXPECT_EQ(mask, factory.maskBitmap());
    EXPECT_EQ(colour, factory.colourBitmap());
    // Only the upper four bits, 1010, belong to the 4 pixel row; the padding bits 0101 survive as
    // well, so the byte is untouched.
    EXPECT_EQ(0xA5, factory.maskBitmap()->data()[0]);
    EXPECT_EQ(0xFFFFFFFFu, *reinterpret_cast<const uint32_t*>(factory.colourBitmap()->data()));
    // Another size: new, zero-filled bitmaps.
    factory.create(cursorShape(5, 2));
    EXPECT_EQ(5, factory.maskBitmap()->width());
    EXPECT_EQ(0, factory.maskBitmap()->data()[0]);
}

TEST(CursorFactory, TwoColourShapes)
{
    struct Case {
        // rowWidth is the width expected of the factory's colour bitmap, which is larger than the
        // shape's own width in all these cases.
        int width, rowWidth;
    };
    for (const Case& c : {Case{17, 32}, Case{3, 4}, Case{1, 2}}) {
        WindowsReceiverCursorFactoryMethod factory;
        ICursorShapeData s = cursorShape(c.width, 2, Cursors::TwoColorCursor);
        // Source rows are padded to 32 bits: for row widths 32, 4 and 2 this gives 4 bytes each,
        // so both images hold 8 bytes for the two rows.
        const size_t rowBytes = ((static_cast<size_t>(c.rowWidth) + 31) / 32) * 4;
        std::vector<uint8_t> a(rowBytes * 2, 0), b(rowBytes * 2, 0);
        a[0] = 0x80; // pixel 0: first colour
        b[0] = 0xC0; // pixels 0 and 1 visible
        // The images carry a size of 0 by 0; for two-colour shapes the dimensions are taken from
        // the shape instead.
        s.primaryImage = cursorImage(0, 0, 1, a);
        s.secondaryImage = cursorImage(0, 0, 1, b);
        // Colour channels are 16 bits wide in a signed short, hence the casts. The high byte is
        // what reaches the cursor: 0xFF00 gives 255 and 0x8000 gives 128.
        s.color1Red = static_cast<short>(0xFF00);
        s.color2Blue = static_cast<short>(0x8000);
        const QCursor* cursor = factory.create(s);
        EXPECT_EQ(c.rowWidth, factory.colourBitmap()->width());
        EXPECT_FALSE(factory.hasAlpha);
        EXPECT_EQ(qRgb(255, 0, 0), cursorPixel(cursor, 0, 0));
        // With a row width of 2 there is no pixel 2 to look at.
        if (c.rowWidth > 2) {
            EXPECT_EQ(0, qAlpha(cursorPixel(cursor, 2, 0)));
        }
        // Pixel 1 is visible but its bit in the first image is 0, so it takes the second colour.
        EXPECT_EQ(qRgb(0, 0, 128), cursorPixel(cursor, 1, 0));
        EXPECT_EQ(0, qAlpha(cursorPixel(cursor, 0, 1))); // colour image all zero
    }
    // Least significant bit first.
    WindowsReceiverCursorFactoryMethod factory;
    ICursorShapeData s = cursorShape(8, 1, Cursors::TwoColorCursor);
    s.lsbFirst = true;
    s.primaryImage = cursorImage(0, 0, 1, {0x00, 0, 0, 0});
    // Read with the most significant bit first, 0x01 would make pixel 7 visible instead, which the
    // last check rules out.
    s.secondaryImage = cursorImage(0, 0, 1, {0x01, 0, 0, 0}); // pixel 0 visible
    s.color2Green = static_cast<short>(0xFF00);
    const QCursor* cursor = factory.create(s);
    EXPECT_EQ(qRgb(0, 255, 0), cursorPixel(cursor, 0, 0));
    EXPECT_EQ(0, qAlpha(cursorPixel(cursor, 7, 0)));
}

TEST(CursorFactory, PreviousCursorLivesUntilReleased)
{
    WindowsReceiverCursorFactoryMethod factory;
    // Before the first create the current cursor is the standard arrow; it must stay valid as the
    // previous one while a window may still be showing it.
    QCursor* arrow = factory.current();
    factory.create(colourShape(0xFF000000u, false, 0));
    EXPECT_EQ(arrow, factory.previous());
    EXPECT_EQ(Qt::ArrowCursor, factory.previous()->shape());
    factory.releasePrevious();
    EXPECT_EQ(nullptr, factory.previous());
}

TEST(CursorFactory, MalformedShapesKeepThePreviousCursor)
{
    // Each entry spoils one property of a 4 by 2 shape and leaves the others plausible. The 64
    // pixel mask has plenty of bytes, so its width alone must refuse it, and the 24-bit image has
    // exactly 4 * 3 * 2 = 24 bytes, so its depth must. The 31 byte image is one short of 4 * 4 * 2
    // = 32.
    const std::vector<std::pair<const char*, std::function<void(ICursorShapeData&)>>> cases = {
        {"mask wider than shape", [](ICursorShapeData& s) { s.primaryImage = cursorImage(64, 2, 1, std::vector<uint8_t>(64)); }},
        {"mask bytes too few", [](ICursorShapeData& s) { s.primaryImage = cursorImage(4, 2, 1, {0xFF}); }},
        {"colour taller than shape", [](ICursorShapeData& s) { s.secondaryImage = cursorImage(4, 9, 32, std::vector<uint8_t>(4 * 4 * 9)); }},
        {"colour bytes too few", [](ICursorShapeData& s) { s.secondaryImage = cursorImage(4, 2, 32, std::vector<uint8_t>(31)); }},
        {"depth 24", [](ICursorShapeData& s) { s.secondaryImage = cursorImage(4, 2, 24, std::vector<uint8_t>(24)); }},
        {"depth 0 without bytes", [](ICursorShapeData& s) { s.secondaryImage = cursorImage(0, 0, 0, {}); }},
        {"negative image size", [](ICursorShapeData& s) { s.primaryImage = cursorImage(-4, -2, 1, {0xFF, 0xFF}); }},
        {"shape too large", [](ICursorShapeData& s) { s.width = 1000; s.height = 1000; }},
        {"shape size zero", [](ICursorShapeData& s) { s.width = 0; }},
        {"negative shape size", [](ICursorShapeData& s) { s.height = -3; }},
        {"two-colour bytes too few", [](ICursorShapeData& s) {
             s.kind = Cursors::TwoColorCursor;
             s.width = 17;
             // Width 17 needs 4 bytes a row, so two rows need 8. The first image is complete and
             // the second is one byte short.
             s.primaryImage = cursorImage(0, 0, 1, std::vector<uint8_t>(8));
             s.secondaryImage = cursorImage(0, 0, 1, std::vector<uint8_t>(7));
         }},
    };
    for (const auto& c : cases) {
        WindowsReceiverCursorFactoryMethod factory;
        QCursor* good = factory.create(colourShape(0xFF112233u, false, 0));
        // Emptying the previous slot first makes a wrong swap visible: if a refused shape still
        // moved the current cursor, previous would no longer be null.
        factory.releasePrevious();
        ICursorShapeData bad = cursorShape(4, 2);
        c.second(bad);
        EXPECT_EQ(good, factory.create(bad)) << c.first;
        EXPECT_EQ(good, factory.current()) << c.first;
        EXPECT_EQ(nullptr, factory.previous()) << c.first;
        // Size and depth are checked too, since a refusal that comes after the factory has taken
        // over part of the new shape would leave the cursor and its bitmaps out of step.
        EXPECT_EQ(4, factory.width) << c.first;
        EXPECT_EQ(32, factory.colourBitmap()->bitsPerPixel()) << c.first;
    }
}
