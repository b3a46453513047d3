/*
 * Makes a canary-filled pixel buffer with a region over it for a decoder to write to, wraps
 * payloads as input regions, and compares the buffer afterwards pixel by pixel. Test pictures come
 * from a seeded generator, so equal arguments give equal pixels.
 */
#include "LegacyFrame.h"

#include <algorithm>
#include <climits>

namespace QxCodecsTest {

LegacyFrame::LegacyFrame(int width, int height)
    : m_width(width), m_height(height),
      m_pixels(std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width) * height, kCanary)),
      m_target(std::make_shared<KvrCodec::ImageRegion>())
{
    m_target->data = reinterpret_cast<uint8_t*>(m_pixels->data());
    m_target->width = width;
    m_target->height = height;
    m_target->size = width * height * 4;
    m_target->stride = width;
    // The region shares the pixels, because data is only a bare pointer into them.
    m_target->owner = m_pixels;
}

std::shared_ptr<KvrCodec::ImageRegion> LegacyFrame::source(std::vector<uint8_t>& payload, int x, int y,
                                                           int width, int height, int frameWidth)
{
    auto region = std::make_shared<KvrCodec::ImageRegion>();
    // Nothing here owns payload: the caller must keep the vector alive and unresized while the
    // region is in use.
    region->data = payload.data();
    region->length = payload.size();
    region->x = x;
    region->y = y;
    region->width = width;
    region->height = height;
    // Multiplied in 64 bits, then capped: 32768 x 16384 pixels need 2147483648 bytes, one more
    // than an int32_t holds.
    region->size = static_cast<int32_t>(std::min<int64_t>(int64_t(width) * height * 4, INT32_MAX));
    region->stride = frameWidth;
    return region;
}

bool LegacyFrame::canariesOutside(int x, int y, int width, int height) const
{
    for (int row = 0; row < m_height; ++row)
        for (int column = 0; column < m_width; ++column) {
            // With width or height 0 nothing is inside, so every pixel is checked; untouched()
            // relies on this.
            const bool inside = column >= x && column < x + width && row >= y && row < y + height;
            if (!inside && at(column, row) != kCanary)
                return false;
        }
    return true;
}

bool LegacyFrame::holds(int x, int y, int width, int height, const std::vector<uint32_t>& picture) const
{
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            if (at(x + column, y + row) != picture[static_cast<size_t>(row) * width + column])
                return false;
    return true;
}

std::vector<uint32_t> legacyPicture(int width, int height, bool flat, uint32_t seed)
{
    std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
    uint32_t state = seed * 2654435761u + 1;
    const uint32_t colours[3] = {0x00F0F0F0u ^ (seed & 0xFF), 0x00203040u, 0x00C02010u + (seed & 0x0F)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint32_t pixel;
            if (flat) {
                // Cells are 3 pixels wide and 5 high: (7, 5) gives (2 + 1) % 3 = 0.
                pixel = colours[((x / 3) + (y / 5)) % 3];
            } else {
                const uint32_t noise = (state >> 28) & 7;
                // Ramps from 0 to 200 plus at most 7 of noise; the divisor 1 covers a single
                // column.
                const uint32_t r = (x * 200 / (width > 1 ? width - 1 : 1) + noise) & 0xFF;
                const uint32_t g = (y * 200 / (height > 1 ? height - 1 : 1) + noise) & 0xFF;
                const uint32_t b = ((x + y) * 2 + noise) & 0xFF;
                // The top byte stays 0, so no picture pixel can equal the canary.
                pixel = r << 16 | g << 8 | b;
            }
            picture[static_cast<size_t>(y) * width + x] = pixel;
        }
    return picture;
}

} // namespace QxCodecsTest
