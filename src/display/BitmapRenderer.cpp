/*
 * Turns a rectangle's edges into the corner and size that paintToWindow takes, as a plain copy.
 */
#include "display/BitmapRenderer.h"

#include "display/Bitmap.h"

namespace Utilities {

void BitmapRenderer::render(Bitmap& bitmap, Pixel::Rectangle rect, QPainter& window)
{
    bitmap.paintToWindow(window, rect.left, rect.top, 0, 0, rect.width(), rect.height(), BlitCopy);
}

} // namespace Utilities
