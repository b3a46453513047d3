#include "codecs/PixelKernels.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace PixelKernels {

namespace {

int stride(std::ptrdiff_t value)
{
    return int(value);
}

uint8_t saturate(double value)
{
    long rounded = std::lround(value);
    return uint8_t(std::clamp(rounded, 0L, 255L));
}

// Runs call(y, u, v, out, width, height) over a subsampled planar image with
// chroma planes of width / 2 by height / vertical samples (rounded down): the
// even part at once, then an odd last row with the chroma row above and an
// odd last column with the chroma column to its left. call sees whole chroma
// samples only, as libyuv expects.
template <typename Call>
void overSubsampled(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int bytesPerPixel,
                    int width, int height, int vertical, Call call)
{
    if (width <= 0 || height <= 0)
        return;
    int chromaWidth = width / 2;
    int chromaHeight = height / vertical;
    if (chromaWidth == 0 || chromaHeight == 0) {
        std::vector<uint8_t> neutral(size_t(width + 1) / 2, 128);
        call(y, Plane{neutral.data(), 0}, Plane{neutral.data(), 0}, out, width, height);
        return;
    }
    auto at = [](Plane p, int row, int col) { return Plane{p.data + row * p.stride + col, p.stride}; };
    int evenWidth = width & ~1;
    int evenHeight = vertical == 2 ? height & ~1 : height;
    call(y, u, v, out, evenWidth, evenHeight);
    if (evenHeight < height)
        call(at(y, height - 1, 0), at(u, chromaHeight - 1, 0), at(v, chromaHeight - 1, 0),
             out + (height - 1) * outStride, evenWidth, 1);
    if (evenWidth < width) {
        uint8_t* column = out + (width - 1) * bytesPerPixel;
        call(at(y, 0, width - 1), at(u, 0, chromaWidth - 1), at(v, 0, chromaWidth - 1), column, 1, evenHeight);
        if (evenHeight < height)
            call(at(y, height - 1, width - 1), at(u, chromaHeight - 1, chromaWidth - 1),
                 at(v, chromaHeight - 1, chromaWidth - 1), column + (height - 1) * outStride, 1, 1);
    }
}

// The odd last pixel of a packed 4:2:2 row: its own Y and first chroma
// sample, the second chroma sample from the pair to its left (neutral when
// there is none).
void lastPackedPixel(const uint8_t* row, bool uyvy, int x, int& y, int& u, int& v)
{
    if (uyvy) {
        u = row[2 * x];
        y = row[2 * x + 1];
        v = x >= 2 ? row[2 * x - 2] : 128;
    } else {
        y = row[2 * x];
        u = row[2 * x + 1];
        v = x >= 2 ? row[2 * x - 1] : 128;
    }
}

} // namespace

void yuvToRgbPixel(int y, int u, int v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    double luma = 1.164 * (y - 16);
    r = saturate(luma + 1.596 * (v - 128));
    g = saturate(luma - 0.813 * (v - 128) - 0.392 * (u - 128));
    b = saturate(luma + 2.017 * (u - 128));
}

void rgbToYuvPixel(int r, int g, int b, uint8_t& y, uint8_t& u, uint8_t& v)
{
    y = saturate(0.257 * r + 0.504 * g + 0.098 * b + 16);
    u = saturate(-0.148 * r - 0.291 * g + 0.439 * b + 128);
    v = saturate(0.439 * r - 0.368 * g - 0.071 * b + 128);
}

void yuv420ToBgra(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                  uint8_t alpha)
{
    // The alpha comes from one constant row (stride 0), so the conversion
    // writes it in the same pass as the colours.
    thread_local std::vector<uint8_t> alphaRow;
    if (alphaRow.size() < size_t(std::max(width, 0)) || (!alphaRow.empty() && alphaRow[0] != alpha))
        alphaRow.assign(size_t(std::max(width, 64)), alpha);
    overSubsampled(y, u, v, out, outStride, 4, width, height, 2,
                   [&](Plane py, Plane pu, Plane pv, uint8_t* o, int w, int h) {
                       libyuv::I420AlphaToARGBMatrix(py.data, stride(py.stride), pu.data, stride(pu.stride),
                                                     pv.data, stride(pv.stride), alphaRow.data(), 0, o,
                                                     stride(outStride), &libyuv::kYuvI601Constants, w, h, 0);
                   });
}

void yuv420ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                 bool bgr)
{
    overSubsampled(y, u, v, out, outStride, 3, width, height, 2,
                   [&](Plane py, Plane pu, Plane pv, uint8_t* o, int w, int h) {
                       // libyuv's RAW is R, G, B in memory and its RGB24 is B, G, R.
                       if (bgr)
                           libyuv::I420ToRGB24(py.data, stride(py.stride), pu.data, stride(pu.stride), pv.data,
                                               stride(pv.stride), o, stride(outStride), w, h);
                       else
                           libyuv::I420ToRAW(py.data, stride(py.stride), pu.data, stride(pu.stride), pv.data,
                                             stride(pv.stride), o, stride(outStride), w, h);
                   });
}

void yuv422ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                 bool fullRange)
{
    // R, G, B in memory: libyuv's RGB24 writer with U and V exchanged and the
    // mirrored constants.
    const libyuv::YuvConstants* constants = fullRange ? &libyuv::kYvuJPEGConstants : &libyuv::kYvuI601Constants;
    overSubsampled(y, u, v, out, outStride, 3, width, height, 1,
                   [&](Plane py, Plane pu, Plane pv, uint8_t* o, int w, int h) {
                       libyuv::I422ToRGB24Matrix(py.data, stride(py.stride), pv.data, stride(pv.stride), pu.data,
                                                 stride(pu.stride), o, stride(outStride), constants, w, h);
                   });
}

void yuv444ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height)
{
    libyuv::I444ToRGB24Matrix(y.data, stride(y.stride), v.data, stride(v.stride), u.data, stride(u.stride), out,
                              stride(outStride), &libyuv::kYvuI601Constants, width, height);
}

void yuv444PackedToRgb(Plane in, uint8_t* out, std::ptrdiff_t outStride, int width, int height)
{
    for (int r = 0; r < height; ++r) {
        const uint8_t* s = in.data + r * in.stride;
        uint8_t* d = out + r * outStride;
        for (int x = 0; x < width; ++x, s += 3, d += 3)
            yuvToRgbPixel(s[0], s[1], s[2], d[0], d[1], d[2]);
    }
}

void yuv444ToRgbPlanes(Plane y, Plane u, Plane v, uint8_t* r, uint8_t* g, uint8_t* b, std::ptrdiff_t outStride,
                       int width, int height)
{
    for (int row = 0; row < height; ++row) {
        const uint8_t* py = y.data + row * y.stride;
        const uint8_t* pu = u.data + row * u.stride;
        const uint8_t* pv = v.data + row * v.stride;
        std::ptrdiff_t o = row * outStride;
        for (int x = 0; x < width; ++x)
            yuvToRgbPixel(py[x], pu[x], pv[x], r[o + x], g[o + x], b[o + x]);
    }
}

void packed422ToBgra(Plane in, bool uyvy, uint8_t* out, std::ptrdiff_t outStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    int evenWidth = width & ~1;
    if (evenWidth) {
        // libyuv's ARGB is B, G, R, A in memory.
        if (uyvy)
            libyuv::UYVYToARGB(in.data, stride(in.stride), out, stride(outStride), evenWidth, height);
        else
            libyuv::YUY2ToARGB(in.data, stride(in.stride), out, stride(outStride), evenWidth, height);
    }
    if (evenWidth == width)
        return;
    for (int r = 0; r < height; ++r) {
        int y, u, v;
        lastPackedPixel(in.data + r * in.stride, uyvy, width - 1, y, u, v);
        uint8_t* d = out + r * outStride + (width - 1) * 4;
        yuvToRgbPixel(y, u, v, d[2], d[1], d[0]);
        d[3] = 255;
    }
}

void packed422ToRgb(Plane in, bool uyvy, uint8_t* out, std::ptrdiff_t outStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    int evenWidth = width & ~1;
    thread_local std::vector<uint8_t> row;
    row.resize(size_t(evenWidth) * 4 + 4);
    for (int r = 0; r < height; ++r) {
        const uint8_t* s = in.data + r * in.stride;
        uint8_t* d = out + r * outStride;
        if (evenWidth) {
            if (uyvy)
                libyuv::UYVYToARGB(s, 0, row.data(), 0, evenWidth, 1);
            else
                libyuv::YUY2ToARGB(s, 0, row.data(), 0, evenWidth, 1);
            libyuv::ARGBToRAW(row.data(), 0, d, 0, evenWidth, 1);
        }
        if (evenWidth < width) {
            int y, u, v;
            lastPackedPixel(s, uyvy, width - 1, y, u, v);
            uint8_t* p = d + (width - 1) * 3;
            yuvToRgbPixel(y, u, v, p[0], p[1], p[2]);
        }
    }
}

void uyvyToYuv420(Plane in, uint8_t* y, std::ptrdiff_t yStride, uint8_t* u, std::ptrdiff_t uStride, uint8_t* v,
                  std::ptrdiff_t vStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    int evenWidth = width & ~1;
    int evenHeight = height & ~1;
    if (evenWidth && evenHeight)
        libyuv::UYVYToI420(in.data, stride(in.stride), y, stride(yStride), u, stride(uStride), v, stride(vStride),
                           evenWidth, evenHeight);
    if (evenWidth < width)
        for (int r = 0; r < evenHeight; ++r)
            y[r * yStride + width - 1] = in.data[r * in.stride + 2 * (width - 1) + 1];
    if (evenHeight < height)
        for (int x = 0; x < width; ++x)
            y[(height - 1) * yStride + x] = in.data[(height - 1) * in.stride + 2 * x + 1];
}

void rgbToYuv420(Plane in, RgbOrder order, uint8_t* y, std::ptrdiff_t yStride, uint8_t* u, std::ptrdiff_t uStride,
                 uint8_t* v, std::ptrdiff_t vStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    int s = stride(in.stride);
    switch (order) {
    case RgbOrder::Rgb:
        libyuv::RAWToI420(in.data, s, y, stride(yStride), u, stride(uStride), v, stride(vStride), width, height);
        break;
    case RgbOrder::Bgr:
        libyuv::RGB24ToI420(in.data, s, y, stride(yStride), u, stride(uStride), v, stride(vStride), width, height);
        break;
    case RgbOrder::Rgba:
        libyuv::ABGRToI420(in.data, s, y, stride(yStride), u, stride(uStride), v, stride(vStride), width, height);
        break;
    case RgbOrder::Bgra:
        libyuv::ARGBToI420(in.data, s, y, stride(yStride), u, stride(uStride), v, stride(vStride), width, height);
        break;
    }
}

void swapRedBlue8(Plane in, int channels, uint8_t* out, std::ptrdiff_t outStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    if (channels == 3)
        libyuv::RAWToRGB24(in.data, stride(in.stride), out, stride(outStride), width, height);
    else
        libyuv::ARGBToABGR(in.data, stride(in.stride), out, stride(outStride), width, height);
}

void copyPlane(Plane in, uint8_t* out, std::ptrdiff_t outStride, int widthBytes, int height)
{
    if (widthBytes <= 0 || height <= 0)
        return;
    libyuv::CopyPlane(in.data, stride(in.stride), out, stride(outStride), widthBytes, height);
}

void setPlane(uint8_t* out, std::ptrdiff_t outStride, int widthBytes, int height, uint8_t value)
{
    if (widthBytes <= 0 || height <= 0)
        return;
    libyuv::SetPlane(out, stride(outStride), widthBytes, height, value);
}

} // namespace PixelKernels
