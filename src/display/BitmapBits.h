#pragma once
// Hands out a bitmap's pixel memory to code outside the bitmap. It takes no
// lock: the frame buffer's writers hold the display model's mutex.
#include <cstdint>

namespace Utilities {

class Bitmap;

class BitmapBits
{
public:
    explicit BitmapBits(Bitmap& bitmap) : m_bitmap(bitmap) {}
    virtual ~BitmapBits() = default;

    BitmapBits(const BitmapBits&) = delete;
    BitmapBits& operator=(const BitmapBits&) = delete;

    virtual uint8_t* data();

private:
    Bitmap& m_bitmap;
};

} // namespace Utilities
