#pragma once
// A rectangle of 32-bit pixels as the legacy decoders see it. As a source it
// is one update: the payload, the updated rectangle, width x height x 4 and
// the frame buffer's width as stride. As a target it is the whole frame
// buffer: its first pixel, x = y = 0, its size, and its width as stride; the
// target keeps the frame buffer alive while a decoder writes into it.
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
};

} // namespace KvrCodec
