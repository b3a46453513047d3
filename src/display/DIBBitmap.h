#pragma once
// The bitmap of this platform: zero-filled pixel memory owned by the bitmap
// and wrapped as a QImage (32 bits: RGB32; 1 bit: Mono, 0 black and 1 white),
// paired with a second, scaled surface from which zoomed views are drawn.
// Made only through the bitmap factory.
#include "display/Bitmap.h"
#include "display/BitmapManipulator.h"
#include "gestures/Point.h"

#include <QImage>

#include <cstdint>
#include <memory>

namespace Utilities {

class DIBBitmap : public Bitmap
{
public:
    DIBBitmap(int width, int height, int bitsPerPixel);
    ~DIBBitmap() override;

    void paintToWindow(QPainter& window, int srcX, int srcY, int dstX, int dstY, int width, int height,
                       int mode) override;
    void paintToBitmap(Bitmap& target, int srcX, int srcY, int dstX, int dstY, int width, int height,
                       int mode) override;
    void grabScreen(int screenX, int screenY, int dstX, int dstY, int width, int height) override;
    QImage& surface() override { return m_surface; }

    // Rebuilds the scaled surface for a new factor; nothing for the current one.
    virtual void setScale(double factor);
    virtual double scale() const;
    // The remote pixel drawn at local (0, 0).
    virtual void setOrigin(Pixel::Point origin) { m_origin = origin; }

    const QImage& scaledSurface() const { return m_scaledSurface; }
    int scaledWidth() const { return m_scaledWidth; }
    int scaledHeight() const { return m_scaledHeight; }
    Pixel::Point origin() const { return m_origin; }

private:
    // Prepares the zoomed source of a blit of the remote rectangle; returns
    // the surface to draw from and the local source rectangle and position.
    const QImage& prepareBlit(int srcX, int srcY, int dstX, int dstY, int width, int height, QRect& local,
                              QPoint& position);
    void createScaledSurface();

    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    Pixel::Point m_origin;
    // A surface's pixels, from calloc: zero pages the system hands out
    // only as they are first written, so that a session's surface costs no
    // memory until a picture is drawn into it.
    struct FreeMemory
    {
        void operator()(uint8_t* memory) const noexcept;
    };
    using SurfaceMemory = std::unique_ptr<uint8_t[], FreeMemory>;

    SurfaceMemory m_memory;
    QImage m_surface;
    SurfaceMemory m_scaledMemory;
    QImage m_scaledSurface;
    std::shared_ptr<BitmapManipulator> m_manipulator;
};

} // namespace Utilities
