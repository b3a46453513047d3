#pragma once
// Legacy-path JPEG-LS payloads made with the codec's own encoder: pixels of
// four 8-bit samples (the frame buffer's byte order) coded as one 4-component
// image, behind the payload header (little-endian int32 magic 42 and the
// stream's length).
#include <cstdint>
#include <vector>

class JpegLsPayloadEncoder
{
public:
    static constexpr int32_t kMagic = 42;

    // Empty when the encoder refuses. interleave 0 plane, 1 line, 2 pixel.
    static std::vector<uint8_t> encode(const uint32_t* pixels, int width, int height, int stride,
                                       int near = 0, int interleave = 1);
    // The payload header before a given stream.
    static std::vector<uint8_t> wrap(const std::vector<uint8_t>& stream, int32_t magic = kMagic);
};
