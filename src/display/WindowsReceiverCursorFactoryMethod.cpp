/*
 * Turns a cursor shape into a QCursor that the factory owns. The shape is first checked against
 * its byte counts: a refused one leaves the current cursor in place, an accepted one moves that
 * cursor aside and is built by one of two routes chosen by its kind. Both routes also fill a mask
 * and a colour bitmap, which are kept between calls and reused while size and depth match. The
 * replaced cursor lives on until releasePrevious or the next accepted shape.
 */
#include "display/WindowsReceiverCursorFactoryMethod.h"

#include "core/Log.h"
#include "display/Bitmap.h"
#include "display/CursorException.h"
#include "display/ReceiverBitmapFactory.h"
#include "display/cursorMask.h"

#include <QBitmap>
#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cstring>

namespace Cursors {

namespace {

// Source rows of kind 0 shapes are packed to whole bytes without further padding: 9 pixels take 2
// bytes at 1 bit and 36 bytes at 32 bits.
size_t packedRowBytes(int width, int bitsPerPixel)
{
    return bitsPerPixel == 32 ? static_cast<size_t>(width) * 4 : (static_cast<size_t>(width) + 7) / 8;
}

// An image of at most the shape's size whose bytes hold all its rows; an
// image without bytes is allowed (it is not copied).
bool imageFits(const Imagery::IImage& image, int width, int height, int bitsPerPixel)
{
    // Negative sizes must go first, since the casts to size_t below would turn them into huge
    // values.
    if (image.width < 0 || image.height < 0)
        return false;
    if (image.data.empty() || image.width == 0 || image.height == 0)
        return true;
    return image.width <= width && image.height <= height &&
           image.data.size() >= packedRowBytes(image.width, bitsPerPixel) * static_cast<size_t>(image.height);
}

// Rounds up to a power of two, at least 2: a width of 20 gives 32, and 33 gives 64.
int twoColourRowWidth(int width)
{
    int w = 2;
    while (w < width)
        w *= 2;
    return w;
}

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and at last 0x80.
uint8_t reverseBits(uint8_t b)
{
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The leftmost pixel is the high bit of its byte, so x = 10 reads bit 5 of byte 1.
bool bitAt(const uint8_t* row, int x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

uint8_t* rowOf(Utilities::Bitmap& bitmap, int y)
{
    return bitmap.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.rowBytes());
}

// A 1-bit image whose 1 bits are black (Qt's colour 1).
QBitmap planeToBitmap(const std::vector<uint8_t>& plane, int width, int height, int rowBytes)
{
    // QImage pads its scan lines to 32 bits while the plane has its own row length, so the rows
    // are copied one at a time.
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                    static_cast<size_t>((width + 7) / 8));
    return QBitmap::fromImage(image);
}

} // namespace

std::unique_ptr<ReceiverCursorFactoryMethod> createCursorFactory(bool openGlBitmaps)
{
    return std::make_unique<WindowsReceiverCursorFactoryMethod>(true, openGlBitmaps);
}

// Starting with an arrow gives create something to return even when the very first shape is
// refused.
WindowsReceiverCursorFactoryMethod::WindowsReceiverCursorFactoryMethod(bool displayHasPixelAlpha, bool openGlBitmaps)
    : m_current(std::make_unique<QCursor>(Qt::ArrowCursor)), m_displayHasPixelAlpha(displayHasPixelAlpha),
      m_openGlBitmaps(openGlBitmaps)
{
}

WindowsReceiverCursorFactoryMethod::~WindowsReceiverCursorFactoryMethod() = default;

// Returns null for an acceptable shape. The copy loops of both routes do no bounds checks of their
// own and rely on this having run first.
const char* WindowsReceiverCursorFactoryMethod::invalidReason(const ICursorShapeData& shape)
{
    if (shape.width <= 0 || shape.height <= 0 || shape.width > kMaximumSide || shape.height > kMaximumSide)
        return "size out of range";
    if (shape.kind == WindowsCursor) {
        // The depth must be valid even when the colour image has no bytes, because it also selects
        // the bitmap format and the way the cursor is built.
        const int depth = shape.secondaryImage.bitsPerPixel;
        if (depth != 1 && depth != 32)
            return "colour image depth is not 1 or 32";
        if (!imageFits(shape.primaryImage, shape.width, shape.height, 1))
            return "mask image exceeds the shape or its bytes";
        if (!imageFits(shape.secondaryImage, shape.width, shape.height, depth))
            return "colour image exceeds the shape or its bytes";
        return nullptr;
    }
    if (shape.kind == TwoColorCursor) {
        // Kind 1 rows are padded to 32 bits after the width is rounded up: a 20 by 20 shape has
        // 4-byte rows and needs 80 bytes in each image. The images' own width and height are not
        // consulted.
        const size_t rowBytes = ((static_cast<size_t>(twoColourRowWidth(shape.width)) + 31) / 32) * 4;
        const size_t needed = rowBytes * static_cast<size_t>(shape.height);
        if (shape.primaryImage.data.size() < needed || shape.secondaryImage.data.size() < needed)
            return "image bytes too few";
        return nullptr;
    }
    return "unknown kind";
}

// The returned pointer stays owned by the factory. It outlives one further accepted shape, as
// m_previous, unless releasePrevious is called sooner.
QCursor* WindowsReceiverCursorFactoryMethod::create(const ICursorShapeData& shape)
{
    if (const char* reason = invalidReason(shape)) {
        QX_LOG_ERROR("WindowsReceiverCursorFactoryMethod::create: cursor shape refused, " << reason);
        return m_current.get();
    }
    // This leaves m_current null, so each path through the two routes below has to set it again.
    // An older m_previous is destroyed here.
    m_previous = std::move(m_current);
    if (shape.kind == WindowsCursor)
        createFromWindowsCursor(shape);
    else
        createFromBitmaps(shape);
    width = shape.width;
    height = shape.height;
    hotSpotX = shape.hotSpotX;
    hotSpotY = shape.hotSpotY;
    return m_current.get();
}

void WindowsReceiverCursorFactoryMethod::releasePrevious()
{
    m_previous.reset();
}

void WindowsReceiverCursorFactoryMethod::prepare(std::unique_ptr<Utilities::Bitmap>& bitmap, int w, int h, int bpp)
{
    if (bitmap && bitmap->width() == w && bitmap->height() == h && bitmap->bitsPerPixel() == bpp)
        return;
    bitmap.reset(Utilities::ReceiverBitmapFactory(m_openGlBitmaps).createBitmap(w, h, bpp));
}

// Copies both images into the kept bitmaps, derives the mask from alpha if the display needs that,
// then builds a QBitmap pair for depth 1 or an ARGB pixmap for depth 32.
void WindowsReceiverCursorFactoryMethod::createFromWindowsCursor(const ICursorShapeData& shape)
{
    hasAlpha = shape.maskFromAlpha;
    const int w = shape.width;
    const int h = shape.height;
    const Imagery::IImage& maskImage = shape.primaryImage;
    const Imagery::IImage& colourImage = shape.secondaryImage;
    const int depth = colourImage.bitsPerPixel;

    prepare(m_maskBitmap, w, h, 1);
    if (maskImage.width > 0 && maskImage.height > 0 && !maskImage.data.empty()) {
        const size_t rowBytes = packedRowBytes(maskImage.width, 1);
        // Source and bitmap have separate row lengths, hence the copy by rows; only the source's
        // bytes are written.
        for (int y = 0; y < maskImage.height; ++y)
            std::memcpy(rowOf(*m_maskBitmap, y), maskImage.data.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    }

    prepare(m_colourBitmap, w, h, depth);
    if (colourImage.data.empty() || colourImage.width == 0 || colourImage.height == 0) {
        // An absent colour image counts as all ones. Without per-pixel alpha this shows white
        // where the mask bit is 0 and black where it is 1.
        std::memset(m_colourBitmap->data(), 0xFF,
                    static_cast<size_t>(m_colourBitmap->rowBytes()) * static_cast<size_t>(h));
    } else {
        const size_t rowBytes = packedRowBytes(colourImage.width, depth);
        for (int y = 0; y < colourImage.height; ++y)
            std::memcpy(rowOf(*m_colourBitmap, y), colourImage.data.data() + static_cast<size_t>(y) * rowBytes,
                        rowBytes);
    }

    // A display that cannot blend needs a yes-or-no mask instead of alpha. Only alpha 255 counts
    // as opaque; 254 already sets the mask bit. Factories from createCursorFactory claim pixel
    // alpha and skip this step.
    if (hasAlpha && depth == 32 && !m_displayHasPixelAlpha) {
        for (int y = 0; y < h; ++y) {
            uint8_t* mask = rowOf(*m_maskBitmap, y);
            const uint8_t* colour = rowOf(*m_colourBitmap, y);
            for (int x = 0; x < w; ++x) {
                const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
                if (colour[x * 4 + 3] != 255)
                    mask[x >> 3] |= bit;
                else
                    mask[x >> 3] &= static_cast<uint8_t>(~bit);
            }
        }
    }

    if (depth == 1) {
        try {
            const cursorMask andPlane(w, h, m_maskBitmap->rowBytes(), m_maskBitmap->data());
            const cursorMask xorPlane(w, h, m_colourBitmap->rowBytes(), m_colourBitmap->data());
            // Qt's pair: bitmap 1 with mask 1 is black, 0 with mask 1 white,
            // mask 0 transparent. Inverted pixels (AND 1, XOR 1) show black.
            std::vector<uint8_t> bitmap(static_cast<size_t>(andPlane.size()));
            std::vector<uint8_t> mask(static_cast<size_t>(andPlane.size()));
            for (int i = 0; i < andPlane.size(); ++i) {
                const uint8_t a = andPlane.get()[i];
                const uint8_t x = xorPlane.get()[i];
                // With AND and XOR bits as input, 0,0 gives bitmap 1 and mask 1 (black), 0,1 gives
                // 0 and 1 (white), 1,0 gives 0 and 0 (transparent), and 1,1 gives 1 and 1 (black).
                // Bitmap 1 with mask 0, which Qt does not define on all platforms, cannot arise.
                bitmap[static_cast<size_t>(i)] = static_cast<uint8_t>(~(a ^ x));
                mask[static_cast<size_t>(i)] = static_cast<uint8_t>(~a | x);
            }
            m_current = std::make_unique<QCursor>(planeToBitmap(bitmap, w, h, andPlane.rowBytes()),
                                                  planeToBitmap(mask, w, h, andPlane.rowBytes()), shape.hotSpotX,
                                                  shape.hotSpotY);
        } catch (const CursorException&) {
            QX_LOG_ERROR("WindowsReceiverCursorFactoryMethod::createFromWindowsCursor: Failed to create cursor");
            // The former cursor has already moved to m_previous, so without this arrow create
            // would return null.
            m_current = std::make_unique<QCursor>(Qt::ArrowCursor);
        }
        return;
    }

    QImage image(w, h, QImage::Format_ARGB32);
    // With straight alpha the AND mask is ignored and the fourth byte alone decides how opaque a
    // pixel is.
    const bool straightAlpha = hasAlpha && m_displayHasPixelAlpha;
    for (int y = 0; y < h; ++y) {
        const uint8_t* mask = rowOf(*m_maskBitmap, y);
        const uint8_t* colour = rowOf(*m_colourBitmap, y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Pixels are stored blue, green, red, alpha, so red is p[2].
            const uint8_t* p = colour + x * 4;
            if (straightAlpha)
                out[x] = qRgba(p[2], p[1], p[0], p[3]);
            else if (!bitAt(mask, x))
                out[x] = qRgb(p[2], p[1], p[0]);
            else if (p[0] | p[1] | p[2])
                out[x] = qRgb(0, 0, 0); // would invert the screen
            else
                out[x] = qRgba(0, 0, 0, 0);
        }
    }
    m_current = std::make_unique<QCursor>(QPixmap::fromImage(image), shape.hotSpotX, shape.hotSpotY);
}

// The primary image selects the colour and the secondary one the opaque pixels. Both are recast as
// AND and XOR rows, so the kept mask bitmap has the same meaning as for kind 0.
void WindowsReceiverCursorFactoryMethod::createFromBitmaps(const ICursorShapeData& shape)
{
    hasAlpha = false;
    const int h = shape.height;
    // The pixmap takes the rounded width, so a shape 20 wide yields one 32 wide. The extra columns
    // lie on the right and leave the hot spot valid.
    const int w = twoColourRowWidth(shape.width);
    const size_t rowBytes = ((static_cast<size_t>(w) + 31) / 32) * 4;
    // Components are read as unsigned 16-bit values and keep their high byte: 0x80FF becomes 0x80.
    const QRgb first = qRgb(static_cast<uint16_t>(shape.color1Red) >> 8, static_cast<uint16_t>(shape.color1Green) >> 8,
                            static_cast<uint16_t>(shape.color1Blue) >> 8);
    const QRgb second = qRgb(static_cast<uint16_t>(shape.color2Red) >> 8, static_cast<uint16_t>(shape.color2Green) >> 8,
                             static_cast<uint16_t>(shape.color2Blue) >> 8);

    prepare(m_maskBitmap, w, h, 1);
    prepare(m_colourBitmap, w, h, 32);
    QImage image(w, h, QImage::Format_ARGB32);
    std::vector<uint8_t> andRow(rowBytes);
    std::vector<uint8_t> xorRow(rowBytes);
    for (int y = 0; y < h; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) {
            uint8_t a = shape.primaryImage.data[static_cast<size_t>(y) * rowBytes + i];
            uint8_t b = shape.secondaryImage.data[static_cast<size_t>(y) * rowBytes + i];
            // bitAt expects the leftmost pixel in the high bit, so rows stored the other way round
            // are mirrored byte by byte.
            if (shape.lsbFirst) {
                a = reverseBits(a);
                b = reverseBits(b);
            }
            // A secondary bit of 0 gives AND 1, transparent. With a secondary bit of 1, primary 1
            // gives XOR 0 and the first colour, primary 0 gives XOR 1 and the second.
            andRow[i] = static_cast<uint8_t>(~b);
            xorRow[i] = static_cast<uint8_t>(a ^ b);
        }
        // The padded source row can be longer than the bitmap's row, so the shorter length limits
        // the copy.
        std::memcpy(rowOf(*m_maskBitmap, y), andRow.data(),
                    std::min(rowBytes, static_cast<size_t>(m_maskBitmap->rowBytes())));
        uint8_t* colour = rowOf(*m_colourBitmap, y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb pixel = bitAt(andRow.data(), x) ? 0u : ((bitAt(xorRow.data(), x) ? second : first) | 0xFF000000u);
            std::memcpy(colour + x * 4, &pixel, 4);
            out[x] = pixel;
        }
    }
    m_current = std::make_unique<QCursor>(QPixmap::fromImage(image), shape.hotSpotX, shape.hotSpotY);
}

} // namespace Cursors
