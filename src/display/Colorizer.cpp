/*
 * Collects marks in an overlay bitmap and blends them with the frame buffer's pixels in a separate
 * composite, so the blending does not write to the frame buffer. Each mark widens m_current, while
 * m_previous holds the box last painted, which the next paint restores first. paint does not clear
 * the marks; that takes a call to reset between frames.
 */
#include "display/Colorizer.h"

#include "display/Bitmap.h"
#include "display/BitmapOperations.h"
#include "display/ReceiverBitmapFactory.h"

#include <algorithm>
#include <cstring>

namespace Receiver {

Colorizer::Colorizer(int width, int height, bool openGlEnabled)
{
    Utilities::ReceiverBitmapFactory factory(openGlEnabled);
    // Both bitmaps have 32 bits because the frame drawing and the alpha blend work on that depth
    // alone.
    m_overlay.reset(factory.createBitmap(width, height, 32));
    m_composite.reset(factory.createBitmap(width, height, 32));
    reset();
}

Colorizer::~Colorizer() = default;

void Colorizer::mark(int x, int y, int width, int height, uint32_t fill, uint32_t frame)
{
    // One box encloses all marks, gaps included: 10 to 20 and 50 to 60 give 10 to 60, with the
    // upper end exclusive.
    m_current.minX = std::min(m_current.minX, static_cast<unsigned>(x));
    m_current.maxX = std::max(m_current.maxX, static_cast<unsigned>(x + width));
    m_current.minY = std::min(m_current.minY, static_cast<unsigned>(y));
    m_current.maxY = std::max(m_current.maxY, static_cast<unsigned>(y + height));
    // The fill goes first because the frame replaces its outermost pixels.
    Utilities::bitmapFillRect(*m_overlay, x, y, width, height, fill);
    Utilities::bitmapDrawFrame(*m_overlay, x, y, width, height, frame);
}

void Colorizer::markModified(int x, int y, int width, int height)
{
    mark(x, y, width, height, modifiedFillColour, modifiedFrameColour);
}

void Colorizer::markCopied(int x, int y, int width, int height)
{
    mark(x, y, width, height, copiedFillColour, copiedFrameColour);
}

void Colorizer::paint(QPainter& window, Utilities::Bitmap& frameBuffer)
{
    restorePrevious(window, frameBuffer);
    // Without marks minX is 0x7FFF and maxX is 0; the comparison keeps the unsigned subtraction
    // from wrapping.
    const int w = m_current.maxX > m_current.minX ? static_cast<int>(m_current.maxX - m_current.minX) : 0;
    const int h = m_current.maxY > m_current.minY ? static_cast<int>(m_current.maxY - m_current.minY) : 0;
    if (w == 0 || h == 0)
        return;
    const int x = static_cast<int>(m_current.minX);
    const int y = static_cast<int>(m_current.minY);
    frameBuffer.paintToBitmap(*m_composite, x, y, 0, 0, w, h, Utilities::BlitCopy);
    Utilities::bitmapBlit(*m_overlay, *m_composite, Utilities::BlitAlpha, x, y, x, y, w, h);
    m_composite->paintToWindow(window, x, y, 0, 0, w, h, Utilities::BlitCopy);
    m_previous = m_current;
}

void Colorizer::restorePrevious(QPainter& window, Utilities::Bitmap& frameBuffer)
{
    if (m_previous.maxX > m_previous.minX && m_previous.maxY > m_previous.minY) {
        const int x = static_cast<int>(m_previous.minX);
        const int y = static_cast<int>(m_previous.minY);
        frameBuffer.paintToWindow(window, x, y, 0, 0, static_cast<int>(m_previous.maxX - m_previous.minX),
                                  static_cast<int>(m_previous.maxY - m_previous.minY), Utilities::BlitCopy);
    }
    // Forgetting the box makes a repeated call do nothing until paint records a new one.
    m_previous = Extent();
}

void Colorizer::reset()
{
    // Zeroed pixels have alpha 0, so blending skips them. m_previous is kept because its area
    // still has to be restored.
    if (m_overlay->data())
        std::memset(m_overlay->data(), 0, static_cast<size_t>(m_overlay->rowBytes()) * static_cast<size_t>(m_overlay->height()));
    m_current = Extent();
}

} // namespace Receiver
