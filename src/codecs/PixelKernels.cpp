#include "codecs/PixelKernels.h"

#include <libyuv.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

// Studio-range BT.601 in 16-bit fixed point with 5 fraction bits: every term
// is a sample (or sample difference) shifted left by 5 times a coefficient
// split into its whole part and a rounded 15-bit fraction, so the result stays
// within one step of the exact formula. The luma term is taken from Y itself;
// its offset for Y = 16 and the rounding half are folded into the chroma
// terms, which two rows share. The vector and the scalar code compute the
// same numbers.
constexpr int16_t kY = 5374;   // 1.164 - 1
constexpr int16_t kUB = 557;   // 2.017 - 2
constexpr int16_t kUG = 12845; // 0.392
constexpr int16_t kVG = 26640; // 0.813
constexpr int16_t kVR = 19530; // 1.596 - 1
// Rounding half minus the luma term of Y = 16: 16 - (512 + round(512 * 0.164)).
constexpr int16_t kBias = 16 - (512 + ((512 * kY + 0x4000) >> 15));

inline int mulhrs(int a, int b)
{
    return (a * b + 0x4000) >> 15;
}

inline uint8_t packed(int value)
{
    value >>= 5;
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

inline void bgraPixel(int y, int bt, int gt, int rt, uint8_t alpha, uint8_t* d)
{
    int a = y * 32;
    int yt = a + mulhrs(a, kY);
    d[0] = packed(yt + bt);
    d[1] = packed(yt - gt);
    d[2] = packed(yt + rt);
    d[3] = alpha;
}

inline void chromaTerms(int u, int v, int& bt, int& gt, int& rt)
{
    int au = (u - 128) * 32, av = (v - 128) * 32;
    bt = 2 * au + mulhrs(au, kUB) + kBias;
    gt = mulhrs(au, kUG) + mulhrs(av, kVG) - kBias;
    rt = av + mulhrs(av, kVR) + kBias;
}

// Pixels x0..width-1 of one or two rows sharing a chroma row of chromaWidth
// samples (the last ones standing in for an odd last column).
void bgraRowsScalar(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* d0,
                    uint8_t* d1, int x0, int width, int chromaWidth, uint8_t alpha)
{
    for (int x = x0; x < width; ++x) {
        int c = std::min(x / 2, chromaWidth - 1);
        int bt, gt, rt;
        chromaTerms(u[c], v[c], bt, gt, rt);
        bgraPixel(y0[x], bt, gt, rt, alpha, d0 + 4 * x);
        if (y1)
            bgraPixel(y1[x], bt, gt, rt, alpha, d1 + 4 * x);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i luma16(const uint8_t* y)
{
    __m256i a = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))), 5);
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(a, _mm256_set1_epi16(kY)));
}

// Sixteen pixels: the saturating packs give B, R and G, A bytes, two
// interleaves make B G R A, and the lane halves are put back in order.
__attribute__((target("avx2"))) inline void store16(uint8_t* d, __m256i yt, __m256i bt, __m256i gt, __m256i rt,
                                                    __m256i alpha)
{
    __m256i b = _mm256_srai_epi16(_mm256_add_epi16(yt, bt), 5);
    __m256i g = _mm256_srai_epi16(_mm256_sub_epi16(yt, gt), 5);
    __m256i r = _mm256_srai_epi16(_mm256_add_epi16(yt, rt), 5);
    __m256i br = _mm256_packus_epi16(b, r); // per lane: B0-7 R0-7
    __m256i ga = _mm256_packus_epi16(g, alpha);
    __m256i bg = _mm256_unpacklo_epi8(br, ga); // B G pairs
    __m256i ra = _mm256_unpackhi_epi8(br, ga); // R A pairs
    __m256i low = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 | 8-11
    __m256i high = _mm256_unpackhi_epi16(bg, ra); // pixels 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

__attribute__((target("avx2"))) inline __m256i chroma16(const uint8_t* c)
{
    __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    __m256i wide = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(eight, eight));
    return _mm256_slli_epi16(_mm256_sub_epi16(wide, _mm256_set1_epi16(128)), 5);
}

// Chunks of up to 8 blocks of 16 pixels while whole chroma samples last: the
// chroma terms of a chunk once, then the chunk of row 0 and of row 1, so each
// output row is written in long runs. The rest in scalar code.
__attribute__((target("avx2"))) void bgraRowsAvx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                                  const uint8_t* v, uint8_t* d0, uint8_t* d1, int width,
                                                  int chromaWidth, uint8_t alpha)
{
    constexpr int kChunk = 4;
    const __m256i alphaWords = _mm256_set1_epi16(alpha);
    const __m256i bias = _mm256_set1_epi16(kBias);
    const int blocks = std::min(2 * chromaWidth, width) / 16;
    __m256i bt[kChunk], gt[kChunk], rt[kChunk];
    for (int first = 0; first < blocks; first += kChunk) {
        const int count = std::min(kChunk, blocks - first);
        for (int k = 0; k < count; ++k) {
            const int x = (first + k) * 16;
            __m256i au = chroma16(u + x / 2), av = chroma16(v + x / 2);
            bt[k] = _mm256_add_epi16(_mm256_add_epi16(au, au),
                                     _mm256_add_epi16(_mm256_mulhrs_epi16(au, _mm256_set1_epi16(kUB)), bias));
            gt[k] = _mm256_sub_epi16(_mm256_add_epi16(_mm256_mulhrs_epi16(au, _mm256_set1_epi16(kUG)),
                                                      _mm256_mulhrs_epi16(av, _mm256_set1_epi16(kVG))),
                                     bias);
            rt[k] = _mm256_add_epi16(av, _mm256_add_epi16(_mm256_mulhrs_epi16(av, _mm256_set1_epi16(kVR)), bias));
        }
        for (int k = 0; k < count; ++k) {
            const int x = (first + k) * 16;
            store16(d0 + 4 * x, luma16(y0 + x), bt[k], gt[k], rt[k], alphaWords);
        }
        if (y1)
            for (int k = 0; k < count; ++k) {
                const int x = (first + k) * 16;
                store16(d1 + 4 * x, luma16(y1 + x), bt[k], gt[k], rt[k], alphaWords);
            }
    }
    bgraRowsScalar(y0, y1, u, v, d0, d1, blocks * 16, width, chromaWidth, alpha);
}

bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

void bgraRows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* d0, uint8_t* d1,
              int width, int chromaWidth, uint8_t alpha)
{
#if defined(__x86_64__)
    if (hasAvx2())
        return bgraRowsAvx2(y0, y1, u, v, d0, d1, width, chromaWidth, alpha);
#endif
    bgraRowsScalar(y0, y1, u, v, d0, d1, 0, width, chromaWidth, alpha);
}

} // namespace

namespace {

// Runs rows(row, count, chroma row, chroma width) over a subsampled planar
// image: count is 2 for a row pair sharing its chroma row (vertical 2), 1
// otherwise; an odd last row takes the chroma row above, and an image
// without chroma samples gets a neutral chroma row.
template <typename Rows>
void overChromaRows(Plane& u, Plane& v, int width, int height, int vertical, Rows rows)
{
    if (width <= 0 || height <= 0)
        return;
    int chromaWidth = width / 2, chromaHeight = height / vertical;
    std::vector<uint8_t> neutral;
    if (chromaWidth == 0 || chromaHeight == 0) {
        chromaWidth = (width + 1) / 2;
        chromaHeight = 1;
        neutral.assign(size_t(chromaWidth), 128);
        u = v = Plane{neutral.data(), 0};
    }
    for (int r = 0; r < height; r += vertical) {
        int c = std::min(r / vertical, chromaHeight - 1);
        rows(r, std::min(vertical, height - r), u.data + c * u.stride, v.data + c * v.stride, chromaWidth);
    }
}

// Planar 4:2:0 or 4:2:2 to packed R, G, B or B, G, R: each row (pair) goes
// through the BGRA kernel into a row buffer, then is repacked while it is
// still in the cache.
void subsampledToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                     int vertical, bool bgr)
{
    thread_local std::vector<uint8_t> buffer;
    buffer.resize(size_t(std::max(width, 0)) * 8);
    overChromaRows(u, v, width, height, vertical,
                   [&](int r, int count, const uint8_t* cu, const uint8_t* cv, int chromaWidth) {
                       uint8_t* rows[2] = {buffer.data(), buffer.data() + size_t(width) * 4};
                       bgraRows(y.data + r * y.stride, count == 2 ? y.data + (r + 1) * y.stride : nullptr, cu,
                                cv, rows[0], rows[1], width, chromaWidth, 0);
                       for (int k = 0; k < count; ++k) {
                           // libyuv's ARGB is B, G, R, A in memory, its RGB24 B, G, R and its RAW R, G, B.
                           uint8_t* o = out + (r + k) * outStride;
                           if (bgr)
                               libyuv::ARGBToRGB24(rows[k], 0, o, 0, width, 1);
                           else
                               libyuv::ARGBToRAW(rows[k], 0, o, 0, width, 1);
                       }
                   });
}

} // namespace

void yuv420ToBgra(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                  uint8_t alpha)
{
    overChromaRows(u, v, width, height, 2,
                   [&](int r, int count, const uint8_t* cu, const uint8_t* cv, int chromaWidth) {
                       bool pair = count == 2;
                       bgraRows(y.data + r * y.stride, pair ? y.data + (r + 1) * y.stride : nullptr, cu, cv,
                                out + r * outStride, pair ? out + (r + 1) * outStride : nullptr, width, chromaWidth,
                                alpha);
                   });
}

void yuv420ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                 bool bgr)
{
    subsampledToRgb(y, u, v, out, outStride, width, height, 2, bgr);
}

void yuv422ToRgb(Plane y, Plane u, Plane v, uint8_t* out, std::ptrdiff_t outStride, int width, int height,
                 bool fullRange)
{
    if (!fullRange)
        return subsampledToRgb(y, u, v, out, outStride, width, height, 1, false);
    // Full range: libyuv's RGB24 writer with U and V exchanged and the
    // mirrored JPEG constants writes R, G, B in memory.
    overSubsampled(y, u, v, out, outStride, 3, width, height, 1,
                   [&](Plane py, Plane pu, Plane pv, uint8_t* o, int w, int h) {
                       libyuv::I422ToRGB24Matrix(py.data, stride(py.stride), pv.data, stride(pv.stride), pu.data,
                                                 stride(pu.stride), o, stride(outStride),
                                                 &libyuv::kYvuJPEGConstants, w, h);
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
