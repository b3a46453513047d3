/*
 * Checks decoded slices against their trailers and the target frame, then converts them in place.
 * A caller runs fits before place, which does no checks of its own.
 */
#include "video/SlicePlacement.h"

#include "codecs/PixelKernels.h"

MIR::Format SlicePlacement::frameFormat()
{
    return MIR::Format("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN8, MIR::PROGRE);
}

bool SlicePlacement::fits(const Media_Image_Raw& frame, const Media_Image_Raw& slice, int64_t x, int64_t y)
{
    if (!slice.isMeaning("YUV420") || !slice.isType(MIR::UINT8) || !slice.isLayout(MIR::PLANAR))
        return false;
    // The sums are made in 64 bits, so a large offset cannot wrap round and pass.
    return x >= 0 && y >= 0 && x + int64_t(slice.width) <= int64_t(frame.width) &&
           y + int64_t(slice.height) <= int64_t(frame.height);
}

void SlicePlacement::place(Media_Image_Raw& frame, const Media_Image_Raw& slice, int64_t x, int64_t y)
{
    const MIR::Planes in = slice.getPlanes();
    const uint8_t* base = slice.getPixels();
    auto plane = [&](int i) {
        return PixelKernels::Plane{base + in.plane[i].offset, std::ptrdiff_t(in.plane[i].stride)};
    };
    const size_t stride = frame.getRowStride();
    // BGRA takes 4 bytes a pixel: with a stride of 7680, (16, 2) lies at 2 * 7680 + 16 * 4 =
    // 15424.
    uint8_t* destination = frame.getPixels() + size_t(y) * stride + size_t(x) * 4;
    PixelKernels::yuv420ToBgra(plane(0), plane(1), plane(2), destination, std::ptrdiff_t(stride), int(slice.width),
                               int(slice.height), 0);
}

bool SlicePlacement::matches(const Media_Image_Raw& slice, int64_t width, int64_t height)
{
    return int64_t(slice.width) == width && int64_t(slice.height) == height;
}

// Compares areas only, not positions: two 1920x544 slices give 2088960 pixels, enough for
// 1920x1080 (2073600); one does not.
bool SlicePlacement::covered(int64_t width, int64_t height, Media_Image_Raw* const* slices, size_t count)
{
    int64_t area = 0;
    for (size_t i = 0; i < count; ++i)
        area += int64_t(slices[i]->width) * int64_t(slices[i]->height);
    return width > 0 && height > 0 && width * height <= area;
}
