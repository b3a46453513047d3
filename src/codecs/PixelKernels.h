#pragma once
// Pixel kernels of the image converter: plain functions over plane pointers
// and row strides in bytes, with no knowledge of raw image records. Names
// give the byte order in memory from the lowest address ("Bgra": blue,
// green, red, alpha), the order raw image formats use; the kernels that run
// on libyuv translate to its names (which read the other way round) here
// and nowhere else.
//
// YUV arithmetic is ITU-R BT.601: studio range unless a kernel says full
// range. 4:2:0 and 4:2:2 chroma planes hold width / 2 (and height / 2)
// samples rounded down: an odd last column or row takes the chroma sample to
// its left or above, and an image without chroma samples (1 pixel wide or
// high) is converted with neutral chroma, so every output pixel is written.
#include <cstddef>
#include <cstdint>

namespace PixelKernels {

// Read-only plane of 8-bit samples.
struct Plane
{
    const uint8_t* data;
    std::ptrdiff_t stride;
};

// Planar 4:2:0 to packed B, G, R, A with the given alpha byte, in one pass.
void yuv420ToBgra(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                  uint8_t alpha);
// Planar 4:2:0 to packed R, G, B (bgr false) or B, G, R (bgr true).
void yuv420ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                 bool bgr);
// Planar 4:2:2 (chroma width / 2 by height) to packed R, G, B; full range as
// in JPEG when fullRange is set.
void yuv422ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                 bool fullRange);
// Planar 4:4:4 to packed R, G, B.
void yuv444ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height);
// Packed Y, Cb, Cr triples to packed R, G, B.
void yuv444PackedToRgb(Plane in, uint8_t* out, std::ptrdiff_t outStride, int width, int height);
// Planar 4:4:4 to three planes R, G, B.
void yuv444ToRgbPlanes(Plane y, Plane u, Plane v, uint8_t* r, uint8_t* g, uint8_t* b, std::ptrdiff_t outStride,
                       int width, int height);

// Packed 4:2:2 (Y0 U Y1 V, or U Y0 V Y1 when uyvy is set) to packed B, G, R
// with alpha 255, or to packed R, G, B.
void packed422ToBgra(Plane in, bool uyvy, uint8_t* out, std::ptrdiff_t outStride, int width, int height);
void packed422ToRgb(Plane in, bool uyvy, uint8_t* out, std::ptrdiff_t outStride, int width, int height);
// Packed U Y0 V Y1 to planar 4:2:0; chroma rows are the rounded mean of
// each row pair. A last row without a partner gives luma only.
void uyvyToYuv420(Plane in, uint8_t* y, std::ptrdiff_t yStride, uint8_t* u, std::ptrdiff_t uStride, uint8_t* v,
                  std::ptrdiff_t vStride, int width, int height);

// Packed RGB-family pixels to planar 4:2:0 over an even width and height.
enum class RgbOrder { Rgb, Bgr, Rgba, Bgra };
void rgbToYuv420(Plane in, RgbOrder order, uint8_t* y, std::ptrdiff_t yStride, uint8_t* u, std::ptrdiff_t uStride,
                 uint8_t* v, std::ptrdiff_t vStride, int width, int height);

// Studio-range BT.601 for one pixel (rounded and saturated).
void yuvToRgbPixel(int y, int u, int v, uint8_t& r, uint8_t& g, uint8_t& b);
void rgbToYuvPixel(int r, int g, int b, uint8_t& y, uint8_t& u, uint8_t& v);

// Exchanges the first and third byte of every 3- or 4-byte pixel; the
// fourth byte of 4-byte pixels is copied unchanged.
void swapRedBlue8(Plane in, int channels, uint8_t* out, std::ptrdiff_t outStride, int width, int height);
// Copies rows of width bytes.
void copyPlane(Plane in, uint8_t* out, std::ptrdiff_t outStride, int widthBytes, int height);
// Sets width bytes of every row.
void setPlane(uint8_t* out, std::ptrdiff_t outStride, int widthBytes, int height, uint8_t value);

} // namespace PixelKernels
