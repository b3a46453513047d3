#pragma once

#include "codecs/legacy/JlsInfo.h"

#include <cstdint>
#include <string>
#include <vector>

// Helpers of the JPEG-LS tests: sample images, the codec's own encoder and
// decoder over memory, CharLS both ways, and byte-level stream surgery.
namespace JlsTestKit {

// Interleaved samples (component fastest), one value per sample.
struct JlsImage
{
    int width = 0;
    int height = 0;
    int components = 1;
    int bits = 8;
    std::vector<uint16_t> samples;

    uint16_t& at(int x, int y, int c)
    {
        return samples[(static_cast<size_t>(y) * width + x) * components + c];
    }
};

// Screen-like content: flat areas, a gradient, text-like strokes and noise.
JlsImage makeImage(int width, int height, int components, int bits, uint32_t seed);
// The same image with components 0 and 2 swapped.
JlsImage swapFirstAndThird(const JlsImage& image);

struct JlsOptions
{
    int interleave = 1;
    int near = 0;
    int transform = 0;
    int restartInterval = 0;
};

struct JlsResult
{
    bool ok = false;
    std::vector<uint8_t> bytes;
    std::string messages;
};

JlsResult encodeOwn(const JlsImage& image, const JlsOptions& options);
JlsResult encodeOwnInfo(const JlsImage& image, const JpegLs::JlsInfo& info);
// Decodes with StartDecode, GetInfo and Decode; output samples in image.
JlsResult decodeOwn(const std::vector<uint8_t>& stream, JlsImage& image);

// CharLS: ok is false (with the reason in messages) where CharLS refuses.
JlsResult encodeCharls(const JlsImage& image, const JlsOptions& options);
JlsResult decodeCharls(const std::vector<uint8_t>& stream, JlsImage& image);

// Largest difference between two images of the same shape (-1 when the
// shapes differ).
int maxDifference(const JlsImage& a, const JlsImage& b);

// Offset of the first marker 0xFF code at or after from, or npos.
size_t findMarker(const std::vector<uint8_t>& stream, uint8_t code, size_t from = 0);

} // namespace JlsTestKit
