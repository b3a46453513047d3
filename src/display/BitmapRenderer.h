#pragma once
// Paints a bitmap's rectangle at the window's top-left corner.
#include "display/IBitmapRenderer.h"

namespace Utilities {

class BitmapRenderer : public IBitmapRenderer
{
public:
    void render(Bitmap& bitmap, Pixel::Rectangle rect, QPainter& window) override;
};

} // namespace Utilities
