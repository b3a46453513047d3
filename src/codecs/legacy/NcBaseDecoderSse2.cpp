/*
 * Performs the transform and the colour conversion with one register for each row of eight 16-bit
 * values. A block is loaded, transformed down its columns, transposed, transformed again and
 * stored; conversion runs row by row, from three sample rows to eight packed pixels. The sample
 * and coefficient blocks must lie on 16-byte boundaries because they use aligned loads and stores,
 * while the destination may have any alignment. Without SSE2 the body compiles to nothing.
 */
#include "codecs/legacy/NcBaseDecoderSse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// The one-dimensional transform down the columns of eight row vectors.
inline __attribute__((always_inline)) void ncSse2Columns(__m128i* x)
{
    // These additions wrap instead of saturating, which matches the int16_t casts of the portable
    // routine; saturating forms would give other results once a sum overflows.
    const __m128i a0 = _mm_add_epi16(x[0], x[4]);
    const __m128i a4 = _mm_sub_epi16(x[0], x[4]);
    const __m128i a2 = _mm_sub_epi16(_mm_srai_epi16(x[2], 1), x[6]);
    const __m128i a6 = _mm_add_epi16(x[2], _mm_srai_epi16(x[6], 1));
    const __m128i b0 = _mm_add_epi16(a0, a6);
    const __m128i b2 = _mm_add_epi16(a4, a2);
    const __m128i b4 = _mm_sub_epi16(a4, a2);
    const __m128i b6 = _mm_sub_epi16(a0, a6);
    // Subtracting x[7] and then half of it removes one and a half times the value without a
    // multiplication; the half rounds down, so 5 counts as 5 + 2 = 7.
    const __m128i a1 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(x[5], x[3]), x[7]), _mm_srai_epi16(x[7], 1));
    const __m128i a3 = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(x[1], x[7]), x[3]), _mm_srai_epi16(x[3], 1));
    const __m128i a5 = _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(x[5], x[7]), x[1]), _mm_srai_epi16(x[5], 1));
    const __m128i a7 = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(x[1], x[3]), x[5]), _mm_srai_epi16(x[1], 1));
    const __m128i b1 = _mm_add_epi16(a1, _mm_srai_epi16(a7, 2));
    const __m128i b7 = _mm_sub_epi16(a7, _mm_srai_epi16(a1, 2));
    const __m128i b3 = _mm_add_epi16(a3, _mm_srai_epi16(a5, 2));
    const __m128i b5 = _mm_sub_epi16(_mm_srai_epi16(a3, 2), a5);
    // Rows i and 7 - i are the sum and difference of the same pair. The array is overwritten only
    // here, after every input has been used.
    x[0] = _mm_add_epi16(b0, b7);
    x[1] = _mm_add_epi16(b2, b5);
    x[2] = _mm_add_epi16(b4, b3);
    x[3] = _mm_add_epi16(b6, b1);
    x[4] = _mm_sub_epi16(b6, b1);
    x[5] = _mm_sub_epi16(b4, b3);
    x[6] = _mm_sub_epi16(b2, b5);
    x[7] = _mm_sub_epi16(b0, b7);
}

// Transposes in three rounds of interleaving, with units of 16, 32 and 64 bits. The value at row
// 2, column 5 passes through t3 and u2 and ends in lane 2 of x[5].
inline __attribute__((always_inline)) void ncSse2Transpose(__m128i* x)
{
    const __m128i t0 = _mm_unpacklo_epi16(x[0], x[1]);
    const __m128i t1 = _mm_unpackhi_epi16(x[0], x[1]);
    const __m128i t2 = _mm_unpacklo_epi16(x[2], x[3]);
    const __m128i t3 = _mm_unpackhi_epi16(x[2], x[3]);
    const __m128i t4 = _mm_unpacklo_epi16(x[4], x[5]);
    const __m128i t5 = _mm_unpackhi_epi16(x[4], x[5]);
    const __m128i t6 = _mm_unpacklo_epi16(x[6], x[7]);
    const __m128i t7 = _mm_unpackhi_epi16(x[6], x[7]);
    // Each u register now holds two columns of four rows: u0 has columns 0 and 1 of rows 0 to 3,
    // u4 the same columns of rows 4 to 7.
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2);
    const __m128i u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3);
    const __m128i u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6);
    const __m128i u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7);
    const __m128i u7 = _mm_unpackhi_epi32(t5, t7);
    x[0] = _mm_unpacklo_epi64(u0, u4);
    x[1] = _mm_unpackhi_epi64(u0, u4);
    x[2] = _mm_unpacklo_epi64(u1, u5);
    x[3] = _mm_unpackhi_epi64(u1, u5);
    x[4] = _mm_unpacklo_epi64(u2, u6);
    x[5] = _mm_unpackhi_epi64(u2, u6);
    x[6] = _mm_unpacklo_epi64(u3, u7);
    x[7] = _mm_unpackhi_epi64(u3, u7);
}

} // namespace

NcBaseDecoderSse2::NcBaseDecoderSse2() = default;

NcBaseDecoderSse2::~NcBaseDecoderSse2() = default;

void NcBaseDecoderSse2::inverseTransform(const int16_t* coefficients, int16_t* samples) const
{
    __m128i x[8];
    const __m128i* in = reinterpret_cast<const __m128i*>(coefficients);
    // All eight rows are in registers before the first store, so samples may be the same array as
    // coefficients.
    for (int i = 0; i < 8; ++i)
        x[i] = _mm_load_si128(in + i);
    ncSse2Columns(x);
    // Turns rows into columns for the second pass. The result is stored without turning it back,
    // as in the portable back end, so both leave the same orientation.
    ncSse2Transpose(x);
    ncSse2Columns(x);
    __m128i* out = reinterpret_cast<__m128i*>(samples);
    for (int i = 0; i < 8; ++i)
        _mm_store_si128(out + i, x[i]);
}

void NcBaseDecoderSse2::convertBlock(const int16_t* y, const int16_t* cb, const int16_t* cr,
                                     uint32_t* destination, std::ptrdiff_t stride) const
{
    const __m128i offset = _mm_set1_epi16(4096);
    // The multiplication takes signed 16-bit factors, so only fractions of 65536 are kept here;
    // the whole parts are added as v or as u + u.
    const __m128i crToR = _mm_set1_epi16(26345);
    const __m128i cbToG = _mm_set1_epi16(22553);
    const __m128i crToG = _mm_set1_epi16(18734);
    const __m128i cbToB = _mm_set1_epi16(14942);
    const __m128i zero = _mm_setzero_si128();
    for (int row = 0; row < 8; ++row) {
        const __m128i l =
            _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(y + row * 8)), offset);
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(cb + row * 8));
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(cr + row * 8));
        __m128i r = _mm_add_epi16(_mm_add_epi16(l, v), _mm_mulhi_epi16(crToR, v));
        __m128i g = _mm_sub_epi16(_mm_sub_epi16(l, _mm_mulhi_epi16(cbToG, u)),
                                  _mm_sub_epi16(v, _mm_mulhi_epi16(crToG, v)));
        // With y = 0 and u = -320 the high product is -73, so the sum is 4096 - 640 + 73 = 3529
        // and blue becomes 110.
        __m128i b = _mm_sub_epi16(_mm_add_epi16(l, _mm_add_epi16(u, u)), _mm_mulhi_epi16(cbToB, u));
        // Packing with unsigned saturation does the clamping: -3 becomes 0 and 300 becomes 255.
        // The eight results fill the low half of the register.
        r = _mm_packus_epi16(_mm_srai_epi16(r, 5), zero);
        g = _mm_packus_epi16(_mm_srai_epi16(g, 5), zero);
        b = _mm_packus_epi16(_mm_srai_epi16(b, 5), zero);
        // Interleaving bytes and then 16-bit pairs gives the byte order b, g, r, 0, which a
        // little-endian uint32_t reads as red in bits 16 to 23 and blue in the lowest byte.
        const __m128i bg = _mm_unpacklo_epi8(b, g);
        const __m128i r0 = _mm_unpacklo_epi8(r, zero);
        // The row offset is applied before the cast, so stride still counts pixels; the two stores
        // write four pixels each.
        __m128i* out = reinterpret_cast<__m128i*>(destination + row * stride);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(bg, r0));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg, r0));
    }
}
#endif
