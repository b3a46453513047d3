/*
 * Combines, moves and fills pixel rectangles directly in the memory of bitmaps and QImages. Each
 * rectangle function first checks that there is memory to work on, then cuts the rectangle with
 * clipBlit or clipFill, and only then forms row pointers, so the pixel loops carry no bounds
 * checks. bitmapBlit and the equal-depth case of surfaceBlit share rawBlit but ask for different
 * blend rules, straight alpha for bitmaps and premultiplied for surfaces. surfaceBlit also reads
 * 1-bit sources bit by bit, and a pair of formats it has no case for leaves the destination
 * unchanged.
 */
#include "display/BitmapOperations.h"

#include <algorithm>
#include <cstring>

namespace Utilities {

namespace {

// One size serves both corners, so whatever is cut from one side must also shift the other.
struct Clip {
    int srcX, srcY, dstX, dstY, width, height;
};

// The cutting rule of blits and moves; false when nothing is left.
bool clipBlit(Clip& c, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight)
{
    // A negative source start drops the columns before it and moves the destination right by as
    // many: srcX -3, dstX 10, width 8 become srcX 0, dstX 13, width 5.
    if (c.srcX < 0) {
        c.width += c.srcX;
        c.dstX -= c.srcX;
        c.srcX = 0;
    }
    if (c.srcY < 0) {
        c.height += c.srcY;
        c.dstY -= c.srcY;
        c.srcY = 0;
    }
    // This comes after the source cut, so it sees the shifted destination. It can only raise the
    // source start, which therefore stays at 0 or above.
    if (c.dstX < 0) {
        c.width += c.dstX;
        c.srcX -= c.dstX;
        c.dstX = 0;
    }
    if (c.dstY < 0) {
        c.height += c.dstY;
        c.srcY -= c.dstY;
        c.dstY = 0;
    }
    // With both starts inside their bitmaps, the remaining extents subtracted below are at least
    // 1.
    if (c.height <= 0 || c.width <= 0 || c.srcX >= sourceWidth || c.srcY >= sourceHeight ||
        c.dstX >= destinationWidth || c.dstY >= destinationHeight)
        return false;
    c.height = std::min({c.height, destinationHeight - c.dstY, sourceHeight - c.srcY});
    c.width = std::min({c.width, destinationWidth - c.dstX, sourceWidth - c.srcX});
    return c.width > 0 && c.height > 0;
}

// Cuts a fill rectangle to the bitmap; false when nothing is left.
bool clipFill(int& x, int& y, int& width, int& height, int bitmapWidth, int bitmapHeight)
{
    if (x >= bitmapWidth || y >= bitmapHeight)
        return false;
    // In a bitmap 100 wide, x -5 with width 20 becomes x 0 with width 15, while x 90 with width 20
    // keeps its x and gets width 10.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    width = std::min(width, bitmapWidth - x);
    height = std::min(height, bitmapHeight - y);
    return width > 0 && height > 0;
}

// Calls op with the destination first and the source second. Going through memcpy avoids reading
// 32-bit words from misaligned addresses. Other depths run byte by byte, which gives the same
// result for AND and XOR because no bit affects its neighbours.
template <typename Op>
void combineRow(const uint8_t* s, uint8_t* d, size_t pixels, size_t bytesPerPixel, Op op)
{
    if (bytesPerPixel == 4) {
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t a, b;
            std::memcpy(&a, s + i * 4, 4);
            std::memcpy(&b, d + i * 4, 4);
            b = op(b, a);
            std::memcpy(d + i * 4, &b, 4);
        }
    } else {
        for (size_t i = 0; i < pixels * bytesPerPixel; ++i)
            d[i] = static_cast<uint8_t>(op(d[i], s[i]));
    }
}

// Premultiplied "source over" on one 32-bit pixel, all four bytes.
void blendPremultiplied(const uint8_t* s, uint8_t* d)
{
    // The source colours already contain their alpha, so only the destination is scaled. Adding
    // 127 rounds to the nearest value: source byte 64 with alpha 128 over 200 gives 64 + (200 *
    // 127 + 127) / 255 = 64 + 100 = 164. The cap at 255 stops a source colour larger than its
    // alpha from wrapping round.
    const unsigned inverse = 255u - s[3];
    for (int i = 0; i < 4; ++i)
        d[i] = static_cast<uint8_t>(std::min(255u, s[i] + (d[i] * inverse + 127u) / 255u));
}

// Surfaces wrap memory that their bitmap owns: write through it directly, so
// that a shared copy of the QImage never makes it detach to other memory.
uchar* writableBits(const QImage& image)
{
    return const_cast<uchar*>(image.constBits());
}

uchar* writableRow(const QImage& image, int row)
{
    return const_cast<uchar*>(image.constScanLine(row));
}

// Compares the exact format, so Format_MonoLSB, whose bits run the other way, does not count.
bool isMono(const QImage& image)
{
    return image.format() == QImage::Format_Mono;
}

// The leftmost pixel is the highest bit of its byte: x 10 is in byte 1, shifted down by 5.
bool monoBit(const uchar* row, int x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Changes one bit and keeps the other seven pixels of the byte; for x 10 the mask is 0x80 >> 2 =
// 0x20 in byte 1.
void setMonoBit(uchar* row, int x, bool on)
{
    const uchar mask = static_cast<uchar>(0x80u >> (x & 7));
    if (on)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<uchar>(~mask);
}

// Rows of same-depth memory combined by mode (3: blend with the given rule).
void rawBlit(const uchar* sourceBits, int sourceRowBytes, uchar* destinationBits, int destinationRowBytes,
             size_t bytesPerPixel, int mode, const Clip& c, bool premultiplied)
{
    // The rectangle must already be cut. Offsets are computed in size_t because row times row
    // length can exceed an int in a large picture.
    for (int row = 0; row < c.height; ++row) {
        const uint8_t* s = sourceBits + static_cast<size_t>(c.srcY + row) * static_cast<size_t>(sourceRowBytes) +
                           static_cast<size_t>(c.srcX) * bytesPerPixel;
        uint8_t* d = destinationBits + static_cast<size_t>(c.dstY + row) * static_cast<size_t>(destinationRowBytes) +
                     static_cast<size_t>(c.dstX) * bytesPerPixel;
        const size_t pixels = static_cast<size_t>(c.width);
        switch (mode) {
        case BlitCopy:
            // memcpy requires that the two rows do not overlap; moves within one bitmap belong to
            // bitmapMoveRect.
            std::memcpy(d, s, pixels * bytesPerPixel);
            break;
        case BlitAnd:
            combineRow(s, d, pixels, bytesPerPixel, [](uint32_t x, uint32_t y) { return x & y; });
            break;
        case BlitXor:
            combineRow(s, d, pixels, bytesPerPixel, [](uint32_t x, uint32_t y) { return x ^ y; });
            break;
        case BlitAlpha:
            // Both blend rules read alpha from the fourth byte of a pixel, so other depths leave
            // the destination as it is.
            if (bytesPerPixel != 4)
                return;
            for (size_t i = 0; i < pixels; ++i) {
                if (premultiplied)
                    blendPremultiplied(s + i * 4, d + i * 4);
                else
                    blendPixel(s + i * 4, d + i * 4);
            }
            break;
        // Reached from bitmapBlit, which passes its mode on unchecked; surfaceBlit has already
        // turned unknown modes into a copy.
        default:
            return;
        }
    }
}

} // namespace

void blendPixel(const uint8_t* source, uint8_t* destination)
{
    // The signed difference lets a colour fall as well as rise, and the division truncates towards
    // zero: source 0 over 200 with alpha 127 gives 200 - 99 = 101. Alpha 0 keeps the destination
    // and 255 gives exactly the source.
    const int alpha = source[3];
    for (int i = 0; i < 3; ++i)
        destination[i] = static_cast<uint8_t>(destination[i] + (source[i] - destination[i]) * alpha / 255);
}

void bitmapBlit(Bitmap& source, Bitmap& destination, int mode, int srcX, int srcY, int dstX, int dstY, int width,
                int height)
{
    // Equal depths let rawBlit combine bytes without conversion, and below 8 bits a pixel has no
    // byte address of its own.
    if (!source.data() || !destination.data() || source.bitsPerPixel() != destination.bitsPerPixel() ||
        source.bitsPerPixel() < 8)
        return;
    Clip c{srcX, srcY, dstX, dstY, width, height};
    if (!clipBlit(c, source.width(), source.height(), destination.width(), destination.height()))
        return;
    rawBlit(source.data(), source.rowBytes(), destination.data(), destination.rowBytes(),
            static_cast<size_t>(source.bitsPerPixel() / 8), mode, c, false);
}

void bitmapMoveRect(Bitmap& bitmap, int srcX, int srcY, int dstX, int dstY, int width, int height)
{
    if (!bitmap.data() || bitmap.bitsPerPixel() < 8)
        return;
    Clip c{srcX, srcY, dstX, dstY, width, height};
    if (!clipBlit(c, bitmap.width(), bitmap.height(), bitmap.width(), bitmap.height()))
        return;
    const size_t bytesPerPixel = static_cast<size_t>(bitmap.bitsPerPixel() / 8);
    const size_t rowBytes = static_cast<size_t>(bitmap.rowBytes());
    const size_t length = static_cast<size_t>(c.width) * bytesPerPixel;
    // memmove copes with overlap within a row, as in a purely sideways move. Overlap between
    // different rows depends on the row order chosen below.
    auto moveRow = [&](int row) {
        std::memmove(bitmap.data() + static_cast<size_t>(c.dstY + row) * rowBytes + static_cast<size_t>(c.dstX) * bytesPerPixel,
                     bitmap.data() + static_cast<size_t>(c.srcY + row) * rowBytes + static_cast<size_t>(c.srcX) * bytesPerPixel,
                     length);
    };
    // A downward move starts with the last row so that no source row is overwritten before it is
    // read. Moving rows 0 to 9 down by 2 from the top would write row 0 over row 2 before row 2
    // was copied.
    if (c.srcY < c.dstY) {
        for (int row = c.height - 1; row >= 0; --row)
            moveRow(row);
    } else {
        for (int row = 0; row < c.height; ++row)
            moveRow(row);
    }
}

void bitmapFillRect(Bitmap& bitmap, int x, int y, int width, int height, uint32_t value)
{
    const int depth = bitmap.bitsPerPixel();
    if (!bitmap.data() || (depth != 8 && depth != 16 && depth != 32))
        return;
    if (!clipFill(x, y, width, height, bitmap.width(), bitmap.height()))
        return;
    const size_t bytesPerPixel = static_cast<size_t>(depth / 8);
    for (int row = 0; row < height; ++row) {
        uint8_t* d = bitmap.data() + static_cast<size_t>(y + row) * static_cast<size_t>(bitmap.rowBytes()) +
                     static_cast<size_t>(x) * bytesPerPixel;
        for (int i = 0; i < width; ++i, d += bytesPerPixel) {
            if (depth == 8) {
                *d = static_cast<uint8_t>(value);
            } else if (depth == 16) {
                // Narrowing by value takes the low 16 bits on any byte order; copying the first
                // two bytes of value would not.
                const uint16_t v = static_cast<uint16_t>(value);
                std::memcpy(d, &v, 2);
            } else {
                std::memcpy(d, &value, 4);
            }
        }
    }
}

void bitmapDrawFrame(Bitmap& bitmap, int x, int y, int width, int height, uint32_t value)
{
    // The frame is written as 32-bit pixels; other depths would overrun rows.
    if (!bitmap.data() || bitmap.bitsPerPixel() != 32)
        return;
    // The frame follows the cut rectangle, so an edge that lay outside is drawn along the bitmap's
    // border instead.
    if (!clipFill(x, y, width, height, bitmap.width(), bitmap.height()))
        return;
    auto put = [&](int px, int py) {
        std::memcpy(bitmap.data() + static_cast<size_t>(py) * static_cast<size_t>(bitmap.rowBytes()) +
                        static_cast<size_t>(px) * 4,
                    &value, 4);
    };
    // A rectangle one pixel high is all top row, and one pixel wide writes the same pixel twice,
    // which is harmless for a plain store.
    for (int row = 0; row < height; ++row) {
        if (row == 0 || row == height - 1) {
            for (int i = 0; i < width; ++i)
                put(x + i, y + row);
        } else {
            put(x, y + row);
            put(x + width - 1, y + row);
        }
    }
}

void surfaceBlit(const QImage& source, QImage& destination, int mode, int srcX, int srcY, int dstX, int dstY,
                 int width, int height)
{
    if (source.isNull() || destination.isNull())
        return;
    if (mode < BlitCopy || mode > BlitAlpha)
        mode = BlitCopy;
    Clip c{srcX, srcY, dstX, dstY, width, height};
    if (!clipBlit(c, source.width(), source.height(), destination.width(), destination.height()))
        return;
    const int sourceDepth = source.depth();
    const int destinationDepth = destination.depth();
    // Pixels of equal depth are combined as they are stored, with no colour conversion.
    if (sourceDepth == destinationDepth && sourceDepth >= 8) {
        rawBlit(source.constBits(), static_cast<int>(source.bytesPerLine()), writableBits(destination),
                static_cast<int>(destination.bytesPerLine()), static_cast<size_t>(sourceDepth / 8), mode, c, true);
        return;
    }
    if (isMono(source) && destinationDepth == 32) {
        // A 1-bit source shows 0 black and 1 white.
        if (mode == BlitAlpha)
            return;
        for (int row = 0; row < c.height; ++row) {
            const uchar* s = source.constScanLine(c.srcY + row);
            uint8_t* d = writableRow(destination, c.dstY + row) + static_cast<size_t>(c.dstX) * 4;
            for (int i = 0; i < c.width; ++i, d += 4) {
                const bool white = monoBit(s, c.srcX + i);
                uint32_t pixel;
                std::memcpy(&pixel, d, 4);
                // Black ANDs to 0xFF000000 and white XORs with 0x00FFFFFF, so both modes keep the
                // destination's alpha: 0x80123456 becomes 0x80000000 under a black AND and
                // 0x80EDCBA9 under a white XOR. Copy makes the pixel opaque.
                if (mode == BlitCopy)
                    pixel = white ? 0xFFFFFFFFu : 0xFF000000u;
                else if (mode == BlitAnd)
                    pixel &= white ? 0xFFFFFFFFu : 0xFF000000u;
                else
                    pixel ^= white ? 0x00FFFFFFu : 0u;
                std::memcpy(d, &pixel, 4);
            }
        }
        return;
    }
    if (isMono(source) && isMono(destination)) {
        if (mode == BlitAlpha)
            return;
        for (int row = 0; row < c.height; ++row) {
            const uchar* s = source.constScanLine(c.srcY + row);
            uchar* d = writableRow(destination, c.dstY + row);
            for (int i = 0; i < c.width; ++i) {
                const bool a = monoBit(s, c.srcX + i);
                const bool b = monoBit(d, c.dstX + i);
                // Bits are handled singly because the two starts may fall at different places in a
                // byte. Only modes 0 to 2 get here, so the last case is XOR.
                setMonoBit(d, c.dstX + i, mode == BlitCopy ? a : (mode == BlitAnd ? (a && b) : (a != b)));
            }
        }
    }
}

} // namespace Utilities
