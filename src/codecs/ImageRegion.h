#pragma once
// A rectangle of 32-bit pixels as the legacy decoders see it. As a source it
// is one update: the payload, the updated rectangle, width x height x 4 and
// the frame buffer's width as stride. As a target it is the whole frame
// buffer: its first pixel, x = y = 0, its size, and its width as stride; the
// target keeps the frame buffer alive while a decoder writes into it.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KvrCodec {

struct ImageRegion
{
    uint8_t* data = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t size = 0;
    int32_t stride = 0;
    // What owns the pixels behind data (the frame buffer of a target).
    std::shared_ptr<void> owner;
    // Bytes of the payload behind data (a source).
    std::size_t length = 0;

    // Whether this source rectangle is not empty and lies wholly inside the
    // target's pixels (computed in 64 bits).
    bool insideOf(const ImageRegion& target) const
    {
        const int64_t left = x, top = y, w = width, h = height;
        return target.data && left >= 0 && top >= 0 && w > 0 && h > 0 && left <= int64_t(target.width) - w &&
               top <= int64_t(target.height) - h && target.stride >= target.width;
    }
    // The target's pixel at the top-left corner of source (inside it).
    static uint8_t* pixel(const ImageRegion& target, const ImageRegion& source)
    {
        return target.data + (static_cast<std::size_t>(source.y) * static_cast<std::size_t>(target.stride) +
                              static_cast<std::size_t>(source.x)) *
                                 4;
    }
};

} // namespace KvrCodec
