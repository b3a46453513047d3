#pragma once
#include "gestures/Rectangle.h"

class QPainter;

namespace Utilities {

class Bitmap;

class IBitmapRenderer
{
public:
    virtual ~IBitmapRenderer() = default;
    // Paints the bitmap's rectangle into the window being painted.
    virtual void render(Bitmap& bitmap, Pixel::Rectangle rect, QPainter& window) = 0;
};

} // namespace Utilities
