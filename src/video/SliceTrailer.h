#pragma once
// The 28-byte trailer at the end of every sliced payload of the video plane:
// seven little-endian 32-bit signed integers.
#include <cstddef>
#include <cstdint>
#include <memory>

struct SliceTrailer
{
    static constexpr int32_t kSize = 28;

    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sliceIndex = 0;
    int32_t frameNumber = 0;
    int32_t geometryTag = 0;

    // Reads the trailer from the last kSize bytes of a payload of size bytes;
    // the caller has checked that size >= kSize.
    static SliceTrailer read(const uint8_t* data, int32_t size);
};

using SliceTrailerPtr = std::shared_ptr<SliceTrailer>;
