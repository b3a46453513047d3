/*
 * Sets up the bitmap base's size fields and links a bitmap to the handles that expose its pixels.
 */
#include "display/Bitmap.h"

#include "display/BitmapBits.h"

namespace Utilities {

Bitmap::Bitmap(int width, int height, int bitsPerPixel)
    : m_width(width), m_height(height), m_bitsPerPixel(bitsPerPixel)
{
}

Bitmap::~Bitmap() = default;

// Each call makes a new handle that holds only a reference, so it must not outlive the bitmap.
std::shared_ptr<BitmapBits> Bitmap::bits()
{
    return std::make_shared<BitmapBits>(*this);
}

uint8_t* BitmapBits::data()
{
    return m_bitmap.data();
}

} // namespace Utilities
