#pragma once
// FFmpeg's own decode of H.264 access units (libavcodec, one thread, every
// picture output in order): the reference the receiver's frames are
// compared with.
#include <cstdint>
#include <vector>

namespace QxTest {

class H264ReferenceDecoder
{
public:
    using Bytes = std::vector<uint8_t>;
    struct Picture
    {
        int width = 0;
        int height = 0;
        Bytes yuv; // planar 4:2:0, tightly packed
    };

    // Every picture of the units, the delayed ones flushed at the end.
    // Throws std::runtime_error when the decoder fails.
    static std::vector<Picture> decode(const std::vector<Bytes>& units);
};

} // namespace QxTest
