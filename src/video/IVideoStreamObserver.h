#pragma once
#include <cstdint>

namespace MediaStream {

// The session's end of a video pipeline: told the size before the first
// image of a new size, then each image's pixels.
class IVideoStreamObserver
{
public:
    virtual ~IVideoStreamObserver() = default;
    virtual void updateResolution(int32_t width, int32_t height) = 0;
    // The rows of the image one after the other, each padded to the same
    // stride; size is that stride times the rows.
    virtual void updateData(const uint8_t* data, int32_t size) = 0;
};

} // namespace MediaStream
