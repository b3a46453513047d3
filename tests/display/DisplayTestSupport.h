#pragma once
// Small builders shared by the display tests.
#include "display/Bitmap.h"
#include "gestures/Rectangle.h"

#include <Cursors/ICursorShapeData.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace DisplayTest {

// This process's resident memory, in kB (VmRSS of /proc/self/status).
inline long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The 32-bit pixel at (x, y).
inline uint32_t& px(Utilities::Bitmap& b, int x, int y)
{
    return reinterpret_cast<uint32_t*>(b.data() + static_cast<size_t>(y) * static_cast<size_t>(b.rowBytes()))[x];
}

inline Utilities::Pixel::Rectangle coords(int l, int t, int r, int b)
{
    Utilities::Pixel::Rectangle rect;
    rect.setCoords(l, t, r, b);
    return rect;
}

inline Imagery::IImage cursorImage(int width, int height, int bpp, std::vector<uint8_t> bytes)
{
    Imagery::IImage i;
    i.codec = KvrCodec::ImageCodec();
    i.x = 0;
    i.y = 0;
    i.width = width;
    i.height = height;
    i.bitsPerPixel = bpp;
    i.data = Ice::ByteSeq(bytes.begin(), bytes.end());
    return i;
}

// A shape with hot spot (1, 2), no image bytes and a 32-bit colour image.
inline Cursors::ICursorShapeData cursorShape(int width, int height,
                                             Cursors::CursorShapeKind kind = Cursors::WindowsCursor)
{
    Cursors::ICursorShapeData s;
    s.hotSpotX = 1;
    s.hotSpotY = 2;
    s.width = static_cast<short>(width);
    s.height = static_cast<short>(height);
    s.kind = kind;
    s.maskFromAlpha = false;
    s.reservedLong1 = s.reservedLong2 = 0;
    s.lsbFirst = false;
    s.reservedFlag = false;
    s.color1Red = s.color1Green = s.color1Blue = 0;
    s.color2Red = s.color2Green = s.color2Blue = 0;
    s.reservedShort = 0;
    s.primaryImage = cursorImage(0, 0, 1, {});
    s.secondaryImage = cursorImage(0, 0, 32, {});
    return s;
}

// A 32-bit colour shape whose pixels all hold the 0xAARRGGBB value and whose
// mask rows all hold maskByte.
inline Cursors::ICursorShapeData colourCursorShape(int width, int height, uint32_t argb, bool alpha, uint8_t maskByte)
{
    Cursors::ICursorShapeData s = cursorShape(width, height);
    s.maskFromAlpha = alpha;
    s.primaryImage =
        cursorImage(width, height, 1, std::vector<uint8_t>(static_cast<size_t>((width + 7) / 8 * height), maskByte));
    std::vector<uint8_t> bytes;
    for (int i = 0; i < width * height; ++i)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(argb >> (8 * b)));
    s.secondaryImage = cursorImage(width, height, 32, bytes);
    return s;
}

} // namespace DisplayTest
