#pragma once
// Raw pixel operations on a bitmap's memory: rows top-down, 32-bit pixels
// blue, green, red, alpha. Rectangles that reach outside a bitmap are cut to
// it; nothing is reported.
#include "display/Bitmap.h"

#include <cstdint>

namespace Utilities {

// Combines the source rectangle into the destination: mode 0 copies, 1 ANDs,
// 2 XORs, 3 blends each pixel with blendPixel (straight alpha); any other mode
// does nothing. Both bitmaps must have the same depth of 8 bits or more.
void bitmapBlit(Bitmap& source, Bitmap& destination, int mode, int srcX, int srcY, int dstX, int dstY, int width,
                int height);
// Moves a rectangle inside one bitmap; overlapping moves (scrolls) are exact.
void bitmapMoveRect(Bitmap& bitmap, int srcX, int srcY, int dstX, int dstY, int width, int height);
// Writes value into every pixel (its low 8, 16 or all 32 bits by depth).
void bitmapFillRect(Bitmap& bitmap, int x, int y, int width, int height, uint32_t value);
// A one-pixel frame of the 32-bit value along the rectangle's edges.
void bitmapDrawFrame(Bitmap& bitmap, int x, int y, int width, int height, uint32_t value);
// d = d + (s - d) * alpha / 255 for blue, green and red; d's alpha is kept.
void blendPixel(const uint8_t* source, uint8_t* destination);

// Blits between two surfaces of any of the formats bitmaps use, converting a
// 1-bit source to black and white. Mode 3 is a premultiplied "source over".
// Cuts the rectangle to both surfaces as bitmapBlit does.
void surfaceBlit(const QImage& source, QImage& destination, int mode, int srcX, int srcY, int dstX, int dstY,
                 int width, int height);

} // namespace Utilities
