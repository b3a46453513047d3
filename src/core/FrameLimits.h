#pragma once
// The largest remote frame the receiver takes, wherever a frame's size first
// becomes known: a resolution the Sender announces, a picture the video
// decoder is about to allocate, a frame joined from slices, the display
// model's frame buffer. The limit is what one 8K UHD screen shows, 7680x4320
// (33.2 M pixels, 127 MiB at 32 bits a pixel), with each side at most 8192 so
// that a tall or wide layout of smaller screens up to that area still fits.
#include <cstdint>

namespace Utilities {

struct FrameLimits
{
    static constexpr int kMaximumSide = 8192;
    static constexpr int64_t kMaximumPixels = int64_t(7680) * 4320;

    // 1..kMaximumSide a side and at most kMaximumPixels in all.
    static constexpr bool accepts(int64_t width, int64_t height)
    {
        return width >= 1 && height >= 1 && width <= kMaximumSide && height <= kMaximumSide &&
               width * height <= kMaximumPixels;
    }
};

} // namespace Utilities
