#pragma once
// A pixel surface of the display side: the frame buffer, the decoration back
// buffer, overlays and cursor bitmaps. Rows are top-down; 32-bit pixels are
// stored blue, green, red, fourth byte; 1-bit rows are most significant bit
// first, 0 black and 1 white. Rows are padded to a multiple of 4 bytes.
// Bitmaps are made by the bitmap factory.
#include <QImage>

#include <cstdint>
#include <memory>

class QPainter;

namespace Utilities {

class BitmapBits;

// How a blit combines source and destination; any other value copies.
enum BlitMode { BlitCopy = 0, BlitAnd = 1, BlitXor = 2, BlitAlpha = 3 };

class Bitmap
{
public:
    virtual ~Bitmap();

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Draws the source rectangle into a widget being painted.
    virtual void paintToWindow(QPainter& window, int srcX, int srcY, int dstX, int dstY, int width, int height,
                               int mode) = 0;
    // Draws the source rectangle into the target bitmap's unscaled surface.
    virtual void paintToBitmap(Bitmap& target, int srcX, int srcY, int dstX, int dstY, int width, int height,
                               int mode) = 0;
    // Copies a screen area into the unscaled surface.
    virtual void grabScreen(int screenX, int screenY, int dstX, int dstY, int width, int height) = 0;
    // The unscaled surface over the pixel memory (null when creation failed).
    virtual QImage& surface() = 0;

    virtual int width() const { return m_width; }
    virtual int height() const { return m_height; }
    virtual int bitsPerPixel() const { return m_bitsPerPixel; }
    // A handle through which code outside the bitmap writes pixels.
    virtual std::shared_ptr<BitmapBits> bits();
    virtual int rowPixels() const { return m_width; }
    // Bytes per row of the pixel memory.
    virtual int rowBytes() const { return m_rowBytes; }

    // The pixel memory; null when the bitmap could not be created.
    uint8_t* data() const { return m_bits; }

protected:
    Bitmap(int width, int height, int bitsPerPixel);

    int m_width;
    int m_height;
    int m_bitsPerPixel;
    int m_rowBytes = 0;
    uint8_t* m_bits = nullptr;
};

} // namespace Utilities
