/*
 * Holds a picture at its own size together with a second surface scaled from it, and blits parts
 * of it into windows and other bitmaps. Both surfaces come from makeSurface, which returns a null
 * image when it fails. Modes other than alpha go through prepareBlit, which turns remote
 * coordinates into local ones and scales the requested part again at each zoomed blit, so a change
 * of pixels needs no notice. Alpha blits skip zoom and origin and use the coordinates as given.
 */
#include "display/DIBBitmap.h"

#include "display/BitmapOperations.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

namespace Utilities {

namespace {

// Larger surfaces are refused (a side beyond 16384 pixels or over 1 GiB).
constexpr int kMaximumSide = 16384 * 4;
constexpr size_t kMaximumBytes = size_t(1) << 30;

// Depths not listed yield Format_Invalid, which makeSurface refuses.
QImage::Format formatOf(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return QImage::Format_Mono;
    case 8: return QImage::Format_Grayscale8;
    case 16: return QImage::Format_RGB16;
    case 24: return QImage::Format_BGR888;
    case 32: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
    }
}

// Zero-filled memory wrapped as an image; a null image when the size or
// depth cannot be made.
template <typename Memory>
QImage makeSurface(int width, int height, int bitsPerPixel, Memory& memory, int& rowBytes)
{
    memory.reset();
    rowBytes = 0;
    const QImage::Format format = formatOf(bitsPerPixel);
    if (format == QImage::Format_Invalid || width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide)
        return QImage();
    // Rows are padded to 32 bits: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 is 4, and 4
    // words make 16 bytes. The casts keep the products from being computed in int.
    const size_t row = ((static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 31) / 32) * 4;
    const size_t bytes = row * static_cast<size_t>(height);
    if (bytes > kMaximumBytes)
        return QImage();
    // calloc rather than a value-initialised array: the system's zero pages
    // are not written here, so an unpainted surface is not resident.
    memory.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (!memory)
        return QImage();
    rowBytes = static_cast<int>(row);
    // The image only wraps the memory and does not free it, so the memory must outlive the image.
    QImage image(memory.get(), width, height, static_cast<qsizetype>(row), format);
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return image;
}

} // namespace

void DIBBitmap::FreeMemory::operator()(uint8_t* memory) const noexcept
{
    std::free(memory);
}

DIBBitmap::DIBBitmap(int width, int height, int bitsPerPixel)
    : Bitmap(width, height, bitsPerPixel), m_manipulator(std::make_shared<BitmapManipulator>(1.0))
{
    m_surface = makeSurface(width, height, bitsPerPixel, m_memory, m_rowBytes);
    // Null when no surface could be made, which prepareBlit tests before scaling.
    m_bits = m_surface.isNull() ? nullptr : m_memory.get();
    createScaledSurface();
}

// Each memory is declared before the image that wraps it, so the image is destroyed first.
DIBBitmap::~DIBBitmap() = default;

void DIBBitmap::createScaledSurface()
{
    const ZoomScale& scale = *m_manipulator->zoomScale();
    m_scaledWidth = scale.toLocalEnd(m_width);
    m_scaledHeight = scale.toLocalEnd(m_height);
    int rowBytes = 0;
    m_scaledSurface = makeSurface(m_scaledWidth, m_scaledHeight, m_bitsPerPixel, m_scaledMemory, rowBytes);
}

void DIBBitmap::setScale(double factor)
{
    if (factor == scale())
        return;
    // Dropped first, because createScaledSurface frees the memory this image still wraps.
    m_scaledSurface = QImage();
    m_manipulator->setScale(factor);
    createScaledSurface();
}

double DIBBitmap::scale() const
{
    return m_manipulator->zoomScale()->factor();
}

const QImage& DIBBitmap::prepareBlit(int srcX, int srcY, int dstX, int dstY, int width, int height, QRect& local,
                                     QPoint& position)
{
    const std::shared_ptr<ZoomScale> zoom = m_manipulator->zoomScale();
    const Pixel::Rectangle s(srcX, srcY, width, height);
    const int left = zoom->toLocalStart(s.left);
    const int top = zoom->toLocalStart(s.top);
    local = QRect(QPoint(left, top), QPoint(zoom->toLocalEnd(s.right), zoom->toLocalEnd(s.bottom)));
    // Places the source relative to the origin: a local left of 50 with a local origin of 20 and
    // dstX 0 gives 30.
    position = QPoint(left - zoom->toLocalStart(m_origin.x) + dstX, top - zoom->toLocalStart(m_origin.y) + dstY);
    if (zoom->factor() == 1.0 || m_scaledSurface.isNull() || !m_bits)
        return m_surface;
    // Parts outside the requested rectangle may still hold older pixels, so callers draw only the
    // local rectangle. constBits gives the wrapped memory without the detaching copy that bits()
    // can make.
    m_manipulator->scaleCopy(m_bits, Pixel::Rectangle(0, 0, m_width, m_height), s,
                             const_cast<uint8_t*>(m_scaledSurface.constBits()),
                             Pixel::Rectangle(0, 0, m_scaledWidth, m_scaledHeight), m_bitsPerPixel / 8);
    return m_scaledSurface;
}

void DIBBitmap::paintToWindow(QPainter& window, int srcX, int srcY, int dstX, int dstY, int width, int height,
                              int mode)
{
    if (m_surface.isNull())
        return;
    if (mode == BlitAlpha) {
        // This mode needs a 32-bit surface: the same memory is read as ARGB without a copy, since
        // an RGB32 image would have its alpha byte ignored.
        window.save();
        window.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The pixels are premultiplied: read them as such.
        const QImage premultiplied(m_surface.constBits(), m_width, m_height, m_surface.bytesPerLine(),
                                   QImage::Format_ARGB32_Premultiplied);
        window.drawImage(QPoint(dstX, dstY), premultiplied, QRect(srcX, srcY, width, height));
        window.restore();
        return;
    }
    QRect local;
    QPoint position;
    const QImage& source = prepareBlit(srcX, srcY, dstX, dstY, width, height, local, position);
    // Saving and restoring keeps the composition mode out of the caller's later drawing.
    window.save();
    if (mode == BlitAnd)
        window.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    else if (mode == BlitXor)
        window.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    else
        window.setCompositionMode(QPainter::CompositionMode_Source);
    window.drawImage(position, source, local);
    window.restore();
}

void DIBBitmap::paintToBitmap(Bitmap& target, int srcX, int srcY, int dstX, int dstY, int width, int height,
                              int mode)
{
    if (m_surface.isNull())
        return;
    if (mode == BlitAlpha) {
        surfaceBlit(m_surface, target.surface(), BlitAlpha, srcX, srcY, dstX, dstY, width, height);
        return;
    }
    QRect local;
    QPoint position;
    const QImage& source = prepareBlit(srcX, srcY, dstX, dstY, width, height, local, position);
    // The zoom is applied on this side, so the target receives pixels already in local size.
    surfaceBlit(source, target.surface(), mode, local.left(), local.top(), position.x(), position.y(), local.width(),
                local.height());
}

void DIBBitmap::grabScreen(int screenX, int screenY, int dstX, int dstY, int width, int height)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || m_surface.isNull())
        return;
    // Converted so that both sides of the blit share one pixel layout. The blit takes its size
    // from the grabbed image, which on a high-density screen can differ from the size asked for.
    const QImage grabbed =
        screen->grabWindow(0, screenX, screenY, width, height).toImage().convertToFormat(m_surface.format());
    surfaceBlit(grabbed, m_surface, BlitCopy, 0, 0, dstX, dstY, grabbed.width(), grabbed.height());
}

} // namespace Utilities
