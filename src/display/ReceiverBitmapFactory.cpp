/*
 * Creates a DIBBitmap or a BitmapRenderer behind the abstract type, ignoring the three arguments
 * given for a renderer.
 */
#include "display/ReceiverBitmapFactory.h"

#include "display/BitmapRenderer.h"
#include "display/DIBBitmap.h"

namespace Utilities {

Bitmap* ReceiverBitmapFactory::createBitmap(int width, int height, int bitsPerPixel)
{
    return new DIBBitmap(width, height, bitsPerPixel);
}

std::shared_ptr<IBitmapRenderer> ReceiverBitmapFactory::createRenderer(int, int, int)
{
    return std::make_shared<BitmapRenderer>();
}

} // namespace Utilities
