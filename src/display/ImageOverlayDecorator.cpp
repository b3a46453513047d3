/*
 * Blends a picture into the middle of a 32-bit bitmap. Both constructors fill the two weight
 * tables and bring the picture to ARGB32, the layout decorate relies on when it steps four bytes
 * per pixel and takes the fourth as alpha. A null picture is kept as it is and makes decorate
 * return early.
 */
#include "display/ImageOverlayDecorator.h"

#include "core/Log.h"
#include "display/Bitmap.h"

namespace Receiver {

ImageOverlayDecorator::ImageOverlayDecorator(const QImage& image)
    : m_image(image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32))
{
    buildTables();
    QX_LOG_DEBUG("ImageOverlayDecorator: decorator installed from QImage");
}

ImageOverlayDecorator::ImageOverlayDecorator(const QString& fileName)
{
    buildTables();
    QX_LOG_DEBUG("ImageOverlayDecorator: decorator installed from QString " << fileName.toStdString());
    QImage loaded;
    if (!loaded.load(fileName)) {
        QX_LOG_DEBUG("ImageOverlayDecorator: unable to load image file " << fileName.toStdString());
        return;
    }
    m_image = loaded.convertToFormat(QImage::Format_ARGB32);
}

ImageOverlayDecorator::~ImageOverlayDecorator() = default;

void ImageOverlayDecorator::buildTables()
{
    // Both products round down, so 255 gives 31 and 222; their sum, 253, still fits a byte.
    for (unsigned i = 0; i < 256; ++i) {
        m_screenTable[i] = static_cast<uint8_t>(i * m_screenWeight / 256);
        m_imageTable[i] = static_cast<uint8_t>(i * m_imageWeight / 256);
    }
}

void ImageOverlayDecorator::decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom)
{
    if (m_image.isNull()) {
        QX_LOG_DEBUG("ImageOverlayDecorator: invalid image specified");
        return;
    }
    if (!target.data() || target.bitsPerPixel() != 32)
        return;
    // A larger picture would make x0 or y0 negative and the offsets below would wrap as size_t.
    if (m_image.width() > target.width() || m_image.height() > target.height()) {
        QX_LOG_DEBUG("ImageOverlayDecorator: image dimensions exceed display bitmap");
        return;
    }
    const int x0 = (target.width() - m_image.width()) / 2;
    const int y0 = (target.height() - m_image.height()) / 2;
    // Inclusive edges, like right and bottom: a picture 40 wide in a target of 100 covers 30 to
    // 69, so a left of 70 misses it.
    const int x1 = x0 + m_image.width() - 1;
    const int y1 = y0 + m_image.height() - 1;
    if (x1 < left || x0 > right || y1 < top || y0 > bottom)
        return;
    for (int y = 0; y < m_image.height(); ++y) {
        const uchar* image = m_image.constScanLine(y);
        uint8_t* p = target.data() + static_cast<size_t>(y0 + y) * static_cast<size_t>(target.rowBytes()) +
                     static_cast<size_t>(x0) * 4;
        for (int x = 0; x < m_image.width(); ++x, p += 4, image += 4) {
            // The blend shows by the picture's alpha: where it is
            // transparent the screen stays as it was.
            const int alpha = image[3];
            // The target's fourth byte is left alone. With screen 200, picture 100 and alpha 128,
            // blended is 25 + 87 = 112 and the result 200 - 44 = 156.
            for (int c = 0; c < 3; ++c) {
                const int blended = m_screenTable[p[c]] + m_imageTable[image[c]];
                p[c] = static_cast<uint8_t>(p[c] + (blended - p[c]) * alpha / 255);
            }
        }
    }
}

} // namespace Receiver
