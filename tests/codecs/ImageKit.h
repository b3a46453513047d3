#pragma once
// Raw images for the converter's tests: records released by their owner,
// pixel access by plane, and the text of what a call throws.
#include "Thrown.h"

#include "codecs/Format.h"
#include "codecs/Media_Image_Raw.h"
#include "muvra/Media.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace ImageKit {

struct Release
{
    void operator()(Media_Image_Raw* image) const { Muvra::endMediaUsage(image); }
};
using Image = std::unique_ptr<Media_Image_Raw, Release>;

inline MIR::Format format(const char* meaning, uint32_t type = MIR::UINT8, uint32_t layout = MIR::PIXEL,
                          uint32_t alignment = MIR::ALIGN1, uint32_t interlace = MIR::PROGRE)
{
    return MIR::Format(meaning, type, layout, alignment, interlace);
}

// A record whose every byte is fill, so unwritten bytes show.
inline Image make(uint32_t width, uint32_t height, const MIR::Format& f, uint8_t fill = 0xA5)
{
    Image image(Media_Image_Raw::create(width, height, f));
    std::memset(image->getPixels(), fill, image->getBufferSize(0));
    return image;
}

// Sample i of row y of plane p (8-bit samples).
inline uint8_t& at(const Image& image, int p, uint32_t y, uint32_t i)
{
    MIR::Planes planes = image->getPlanes();
    return image->getPixels()[planes.plane[p].offset + y * planes.plane[p].stride + i];
}

template <typename T> T* row(const Image& image, int p, uint32_t y)
{
    MIR::Planes planes = image->getPlanes();
    return reinterpret_cast<T*>(image->getPixels() + planes.plane[p].offset + y * planes.plane[p].stride);
}

// Fills a planar 4:2:0 image with one Y, U and V value.
inline void fillYuv(const Image& image, uint8_t y, uint8_t u, uint8_t v)
{
    MIR::Planes planes = image->getPlanes();
    const uint8_t values[3] = {y, u, v};
    for (int p = 0; p < 3; ++p)
        for (uint32_t r = 0; r < planes.plane[p].height; ++r)
            std::memset(image->getPixels() + planes.plane[p].offset + r * planes.plane[p].stride, values[p],
                        planes.plane[p].width);
}

using CodecsTest::thrownText;

} // namespace ImageKit
