/*
 * Turns 8 x 8 blocks of 16-bit coefficients into samples, and three sample blocks into 32-bit
 * pixels, one value at a time. inverseTransform uses the same column routine for both dimensions
 * by transposing between two passes. convertBlock then takes samples that carry five fraction
 * bits, mixes them with fixed-point factors and clamps each channel to a byte. Neither method
 * keeps state in the object.
 */
#include "codecs/legacy/NcBaseDecoderPortable.h"

#include <cstring>

namespace {

// The one-dimensional 8-point transform applied down every column of an
// 8 x 8 block in place; every intermediate value is kept in 16 bits.
void ncPortableColumns(int16_t* m)
{
    for (int j = 0; j < 8; ++j) {
        const int x0 = m[j], x1 = m[8 + j], x2 = m[16 + j], x3 = m[24 + j];
        const int x4 = m[32 + j], x5 = m[40 + j], x6 = m[48 + j], x7 = m[56 + j];
        const int16_t a0 = int16_t(x0 + x4);
        const int16_t a4 = int16_t(x0 - x4);
        // Shifts work on values already narrowed to 16 bits, so the casts affect results: a sum of
        // 40000 becomes -25536, and a quarter of it is -6384, not 10000.
        const int16_t a2 = int16_t((x2 >> 1) - x6);
        const int16_t a6 = int16_t(x2 + (x6 >> 1));
        const int16_t b0 = int16_t(a0 + a6);
        const int16_t b2 = int16_t(a4 + a2);
        const int16_t b4 = int16_t(a4 - a2);
        const int16_t b6 = int16_t(a0 - a6);
        const int16_t a1 = int16_t(x5 - x3 - x7 - (x7 >> 1));
        const int16_t a3 = int16_t(x1 + x7 - x3 - (x3 >> 1));
        const int16_t a5 = int16_t(x5 + x7 - x1 + (x5 >> 1));
        const int16_t a7 = int16_t(x1 + x3 + x5 + (x1 >> 1));
        const int16_t b1 = int16_t(a1 + (a7 >> 2));
        const int16_t b7 = int16_t(a7 - (a1 >> 2));
        const int16_t b3 = int16_t(a3 + (a5 >> 2));
        const int16_t b5 = int16_t((a3 >> 2) - a5);
        m[j] = int16_t(b0 + b7);
        m[8 + j] = int16_t(b2 + b5);
        m[16 + j] = int16_t(b4 + b3);
        m[24 + j] = int16_t(b6 + b1);
        m[32 + j] = int16_t(b6 - b1);
        m[40 + j] = int16_t(b4 - b3);
        m[48 + j] = int16_t(b2 - b5);
        m[56 + j] = int16_t(b0 - b7);
    }
}

// Upper half of the 32-bit product, rounded towards minus infinity: ncHi(26345, -1) is -1, not 0.
int16_t ncHi(int a, int b)
{
    return int16_t((a * b) >> 16);
}

uint32_t ncClamp(int16_t v)
{
    return v < 0 ? 0u : (v > 255 ? 255u : uint32_t(v));
}

} // namespace

NcBaseDecoderPortable::NcBaseDecoderPortable() = default;

NcBaseDecoderPortable::~NcBaseDecoderPortable() = default;

void NcBaseDecoderPortable::inverseTransform(const int16_t* coefficients, int16_t* samples) const
{
    // Working on a copy leaves the coefficients unchanged and lets samples be the same array.
    int16_t m[64];
    std::memcpy(m, coefficients, sizeof(m));
    ncPortableColumns(m);
    // No second transposition follows, so the result is transposed against the input: the
    // coefficient at index 1 varies down the columns of samples.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            samples[8 * j + i] = m[8 * i + j];
    ncPortableColumns(samples);
}

void NcBaseDecoderPortable::convertBlock(const int16_t* y, const int16_t* cb, const int16_t* cr,
                                         uint32_t* destination, std::ptrdiff_t stride) const
{
    for (int row = 0; row < 8; ++row) {
        // stride counts pixels, not bytes.
        uint32_t* out = destination + row * stride;
        for (int x = 0; x < 8; ++x) {
            const int i = row * 8 + x;
            // 4096 is 128 * 32, so a zero luma sample lands on mid-grey 128 after the shift by 5.
            const int l = int(y[i]) + 4096;
            const int u = cb[i];
            const int v = cr[i];
            // The factor 1.402 is split into 1 and 26345 / 65536, which fits 16 bits. With y = 0
            // and v = 320 the sum is 4096 + 320 + 128 = 4544, giving 142.
            const int16_t r = int16_t(int16_t(l + v + ncHi(26345, v)) >> 5);
            const int16_t g = int16_t(int16_t(l - ncHi(22553, u) - int16_t(v - ncHi(18734, v))) >> 5);
            const int16_t b = int16_t(int16_t(l + 2 * u - ncHi(14942, u)) >> 5);
            out[x] = ncClamp(b) | ncClamp(g) << 8 | ncClamp(r) << 16;
        }
    }
}
