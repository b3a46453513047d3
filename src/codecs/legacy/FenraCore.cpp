/*
 * Decodes one compressed picture from a bit stream into caller-supplied rows of 32-bit pixels,
 * with scalar, SSE2 and AVX2 versions of the block transform and colour conversion that give the
 * same results. decode() checks the arguments and resets the per-picture state, reads a mask of
 * changed 8 x 8 cells, then walks the picture in tiles that are skipped, painted in one colour,
 * coded with a small palette or coded as transform blocks. The bit readers don't throw or return
 * errors: they set m_readFailed or m_invalid, which the loops test before they paint or go on.
 * Areas share the colour list, the background, the two-colour pair, the DC predictors and the top
 * and left contexts, so they must be decoded in stream order. A failure stored by fail() ends
 * later calls at their first check.
 */
#include "codecs/legacy/FenraCore.h"

#include "codecs/legacy/NcQuantTables.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The three markers are compared with nine-bit reads in decode(): one at the start, one before the
// content and one at the very end.
constexpr uint32_t fenraStartMarker = 188;
constexpr uint32_t fenraContentMarker = 220;
constexpr uint32_t fenraEndMarker = 172;
constexpr int32_t fenraMaxSide = 65535;
// One side may be longer than this, but not both: 65535 x 16383 is accepted, 16384 x 16384 is
// refused.
constexpr int32_t fenraLargeSide = 16383;
// The largest k a prefix code may grow to. It keeps the shifts by k in range and ends an endless
// run of prefix bits.
constexpr int fenraMaxCodeWidth = 31;
constexpr int fenraMaxColours = 8;
// Three bands of 21 values make up the 63 AC positions of a block; a larger count in the stream is
// invalid.
constexpr uint32_t fenraBandValues = 21;

// initialColourList() repeats these eight to fill the first 16 list entries. They are part of the
// format: another order would change what a coded list index means.
const uint32_t fenraInitialColours[8] = {0xFFFFFFu, 0x000000u, 0x404040u, 0x808080u,
                                         0xC0C0C0u, 0xFF0000u, 0x00FF00u, 0x0000FFu};

// Positions are row * 8 + column. Together the bands name the positions 1 to 63 once each; 0 is
// missing because the DC value is coded apart. A band's count says how many entries from its start
// are coded, so the order inside a band matters.
constexpr uint8_t fenraBands[3][21] = {
    {1, 2, 3, 10, 11, 4, 5, 12, 13, 6, 20, 28, 14, 21, 29, 7, 22, 15, 23, 30, 31},
    {8, 16, 24, 17, 25, 32, 40, 33, 41, 48, 34, 35, 49, 42, 43, 56, 50, 57, 58, 51, 59},
    {9, 18, 19, 26, 27, 36, 37, 44, 45, 38, 52, 46, 53, 39, 60, 54, 47, 61, 55, 62, 63},
};

// The bands' positions in a transposed block.
struct FenraTransposedBands
{
    uint8_t positions[3][21];
    constexpr FenraTransposedBands() : positions()
    {
        // Swaps row and column: 10 is row 1, column 2, and becomes 17, row 2, column 1.
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < 21; ++i)
                positions[b][i] = uint8_t((fenraBands[b][i] & 7) * 8 + (fenraBands[b][i] >> 3));
    }
};
constexpr FenraTransposedBands fenraTransposedBandTable;
constexpr const uint8_t (*fenraTransposedBands)[21] = fenraTransposedBandTable.positions;

// Each is indexed by the fenraClass() of a value just read and gives the k for the next code of
// that kind. For example, a DC difference of 5 has class 3, so the next one is read with k = 2.
const int32_t fenraT2[8] = {0, 0, 1, 2, 3, 4, 4, 5};
// A valid count is at most 21, which is class 5. The last two entries still have to exist, because
// decodeBlock() looks the class up before it checks the count.
const int32_t fenraT3[8] = {0, 0, 1, 2, 2, 3, 0, 0};
// The first index is the class of the value before the last one, the second index the class of the
// last one.
const int fenraT4[8][8] = {
    {0, 0, 1, 2, 3, 3, 5, 6}, {0, 1, 2, 2, 3, 4, 5, 6}, {1, 2, 2, 3, 3, 4, 5, 6}, {2, 2, 3, 3, 4, 4, 5, 6},
    {3, 4, 4, 4, 4, 5, 6, 6}, {4, 4, 5, 5, 5, 6, 6, 6}, {4, 5, 5, 6, 6, 6, 6, 6}, {4, 5, 5, 6, 6, 6, 6, 7},
};

// The slowly growing code after n prefix bits: how much k has grown, and the
// prefix's value in units of 2^k (k grows after bits 1, 3, 5, 6, 7, ...).
struct FenraSlowTables
{
    int growth[32];
    uint64_t sums[32];
    constexpr FenraSlowTables() : growth(), sums()
    {
        int g = 0;
        uint64_t sum = 0;
        for (int n = 0; n < 32; ++n) {
            growth[n] = g;
            sums[n] = sum;
            // The bit numbered n adds 2^g at the current growth, before g itself changes. The sums
            // thus run 0, 1, 2, 4, 6, 10, 14, 22 and the growths 0, 0, 1, 1, 2, 2, 3, 4.
            sum += uint64_t(1) << g;
            // Capping the counter at 5, an odd number, makes g grow after each bit from there on.
            // prefixCodeSlowly() caps its counter in the same way, and the two must agree.
            const int t = n < 5 ? n : 5;
            if (t & 1)
                ++g;
        }
    }
};
constexpr FenraSlowTables fenraSlowTables;
constexpr const int* fenraSlowGrowth = fenraSlowTables.growth;
constexpr const uint64_t* fenraSlowSums = fenraSlowTables.sums;

// Entry 0 is 1 / (2 * sqrt(2)), entry i is cos(i * pi / 16) / 2. buildTables() folds them into the
// quantisation tables, which spares the transform these multiplications.
const float fenraCosines[8] = {0.35355338f, 0.49039271f, 0.46193978f, 0.41573492f,
                               0.35355338f, 0.27778515f, 0.19134171f, 0.097545169f};

// 32-bit arithmetic that wraps around like the processor's.
inline int32_t fenraAdd(int32_t a, int32_t b)
{
    // Signed overflow is undefined in C++, and a payload can bring values large enough to cause
    // it, so the sums go through unsigned numbers. The vector instructions wrap in the same way,
    // which keeps the paths equal.
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t fenraSub(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) - uint32_t(b));
}
inline int32_t fenraMul(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) * uint32_t(b));
}
// ((x + 2048) >> 12) * k with an arithmetic shift.
inline int32_t fenraScale(int32_t x, int32_t k)
{
    // The shift comes before the multiplication, so the result is about x * k / 4096 with the low
    // 12 bits of x rounded away. Multiplying first would give other low bits than the vector
    // versions.
    const int32_t rounded = fenraAdd(x, 2048);
    // Shifts the complement of a negative number, which rounds towards minus infinity without
    // relying on the compiler's signed shift. For x = -6144 the rounded value is -4096, its
    // complement 4095 shifts to 0, and the result is -1.
    const int32_t shifted = rounded >= 0 ? rounded >> 12 : ~(~rounded >> 12);
    return fenraMul(shifted, k);
}

int fenraClass(uint32_t v)
{
    // The class is the number of significant bits, capped at 7: 0 gives 0, 1 gives 1, 2 and 3 give
    // 2, 4 to 7 give 3, 64 and up give 7. Zero is handled apart because __builtin_clz(0) is
    // undefined.
    const int length = v == 0 ? 0 : 32 - __builtin_clz(v);
    return length < 7 ? length : 7;
}

// The 8-point inverse transform of in[0], in[stride], ... into the same
// places.
void fenraTransform8(int32_t* in, int stride)
{
    // All eight inputs are read before the first output is written, since both use the same
    // places.
    const int32_t x0 = in[0], x1 = in[stride], x2 = in[2 * stride], x3 = in[3 * stride];
    const int32_t x4 = in[4 * stride], x5 = in[5 * stride], x6 = in[6 * stride], x7 = in[7 * stride];
    // The even inputs give e0 to e3 and the odd ones o4 to o7; the outputs are their sums and
    // differences. The constants are fractions of 4096, so 5793 multiplies by about 1.414. The
    // rounding inside fenraScale() makes the order of steps count: the two vector versions repeat
    // it step by step, and a change here must be made in them too.
    const int32_t t10 = fenraAdd(x0, x4);
    const int32_t t11 = fenraSub(x0, x4);
    const int32_t t13 = fenraAdd(x2, x6);
    const int32_t t12 = fenraSub(fenraScale(fenraSub(x2, x6), 5793), t13);
    const int32_t e0 = fenraAdd(t10, t13);
    const int32_t e3 = fenraSub(t10, t13);
    const int32_t e1 = fenraAdd(t11, t12);
    const int32_t e2 = fenraSub(t11, t12);
    const int32_t z11 = fenraAdd(x1, x7);
    const int32_t z12 = fenraSub(x1, x7);
    const int32_t z13 = fenraAdd(x5, x3);
    const int32_t z10 = fenraSub(x5, x3);
    const int32_t o7 = fenraAdd(z11, z13);
    const int32_t w = fenraScale(fenraSub(z10, z12), 3135);
    const int32_t o6 = fenraSub(fenraSub(fenraScale(z12, 4433), w), o7);
    const int32_t o5 = fenraSub(fenraScale(fenraSub(z11, z13), 5793), o6);
    const int32_t o4 = fenraAdd(fenraSub(w, fenraScale(z10, 10703)), o5);
    in[0] = fenraAdd(e0, o7);
    in[stride] = fenraAdd(e1, o6);
    in[2 * stride] = fenraAdd(e2, o5);
    in[3 * stride] = fenraSub(e3, o4);
    in[4 * stride] = fenraAdd(e3, o4);
    in[5 * stride] = fenraSub(e2, o5);
    in[6 * stride] = fenraSub(e1, o6);
    in[7 * stride] = fenraSub(e0, o7);
}

inline uint32_t fenraChannel(int32_t value)
{
    // The value has 16 fraction bits. Testing the limits first also keeps the rounding sum below
    // from overflowing.
    if (value <= 0)
        return 0;
    // 0xFE8000 is 254.5, the smallest value that rounds to 255.
    if (value >= 0xFE8000)
        return 255;
    return uint32_t(value + 0x8000) >> 16;
}

inline uint32_t fenraConvert(int32_t y, int32_t u, int32_t v)
{
    // The colour samples lose 12 bits before they are multiplied, so that the factors, fractions
    // of 4096, bring the products back to the scale of y.
    const int32_t cu = fenraScale(u, 1);
    const int32_t cv = fenraScale(v, 1);
    // 0x7F8000 is 127.5 with 16 fraction bits. With y, u and v at 0, the rounding in
    // fenraChannel() adds another half and each channel becomes 128.
    const int32_t e = fenraAdd(y, 0x7F8000);
    const int32_t r = fenraSub(fenraAdd(e, fenraMul(6028, cu)), fenraMul(432, cv));
    const int32_t g = fenraSub(e, fenraMul(2799, fenraAdd(cu, cv)));
    const int32_t b = fenraSub(fenraAdd(e, fenraMul(6028, cv)), fenraMul(432, cu));
    return fenraChannel(r) << 16 | fenraChannel(g) << 8 | fenraChannel(b);
}

#if defined(__SSE2__)
// Four lanes of a * k, k below 2^15 in every 16-bit half of k16, wrapping
// around like the scalar product: the low halves' full products plus the
// high halves' low products, shifted.
inline __m128i fenraMul4(__m128i a, __m128i k16)
{
    // SSE2 has no 32-bit multiplication that keeps the low half. In each lane this holds the low
    // 16 bits of both half products; the carry of the lower one comes from the high halves, moved
    // up by 16 below. The shift also drops the unwanted high part of the upper product.
    const __m128i low = _mm_mullo_epi16(a, k16);
    const __m128i high = _mm_mulhi_epu16(a, k16);
    return _mm_add_epi32(low, _mm_slli_epi32(high, 16));
}

inline __m128i fenraScale4(__m128i x, __m128i k16)
{
    return fenraMul4(_mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(2048)), 12), k16);
}

// fenraTransform8 on four lanes at once: x[0] ... x[7] are the eight
// inputs of four transforms.
inline __attribute__((always_inline)) void fenraTransform8x4(__m128i* x)
{
    const __m128i t10 = _mm_add_epi32(x[0], x[4]);
    const __m128i t11 = _mm_sub_epi32(x[0], x[4]);
    const __m128i t13 = _mm_add_epi32(x[2], x[6]);
    const __m128i t12 = _mm_sub_epi32(fenraScale4(_mm_sub_epi32(x[2], x[6]), _mm_set1_epi16(5793)), t13);
    const __m128i e0 = _mm_add_epi32(t10, t13);
    const __m128i e3 = _mm_sub_epi32(t10, t13);
    const __m128i e1 = _mm_add_epi32(t11, t12);
    const __m128i e2 = _mm_sub_epi32(t11, t12);
    const __m128i z11 = _mm_add_epi32(x[1], x[7]);
    const __m128i z12 = _mm_sub_epi32(x[1], x[7]);
    const __m128i z13 = _mm_add_epi32(x[5], x[3]);
    const __m128i z10 = _mm_sub_epi32(x[5], x[3]);
    const __m128i o7 = _mm_add_epi32(z11, z13);
    const __m128i w = fenraScale4(_mm_sub_epi32(z10, z12), _mm_set1_epi16(3135));
    const __m128i o6 = _mm_sub_epi32(_mm_sub_epi32(fenraScale4(z12, _mm_set1_epi16(4433)), w), o7);
    const __m128i o5 = _mm_sub_epi32(fenraScale4(_mm_sub_epi32(z11, z13), _mm_set1_epi16(5793)), o6);
    const __m128i o4 = _mm_add_epi32(_mm_sub_epi32(w, fenraScale4(z10, _mm_set1_epi16(10703))), o5);
    x[0] = _mm_add_epi32(e0, o7);
    x[1] = _mm_add_epi32(e1, o6);
    x[2] = _mm_add_epi32(e2, o5);
    x[3] = _mm_sub_epi32(e3, o4);
    x[4] = _mm_add_epi32(e3, o4);
    x[5] = _mm_sub_epi32(e2, o5);
    x[6] = _mm_sub_epi32(e1, o6);
    x[7] = _mm_sub_epi32(e0, o7);
}

inline __attribute__((always_inline)) void fenraTranspose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    // Interleaving 32-bit entries gives a0 b0 a1 b1 and c0 d0 c1 d1; interleaving the 64-bit
    // halves then gives a0 b0 c0 d0, the first column of the four inputs.
    const __m128i ab0 = _mm_unpacklo_epi32(a, b);
    const __m128i ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d);
    const __m128i cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

// An 8 x 8 block held as left[i] (entries 8i ... 8i + 3) and right[i]
// (8i + 4 ... 8i + 7) becomes its transpose.
inline __attribute__((always_inline)) void fenraTranspose8(__m128i* left, __m128i* right)
{
    // Transposes the four quadrants one by one, then exchanges the upper right with the lower left
    // one.
    fenraTranspose4(left[0], left[1], left[2], left[3]);
    fenraTranspose4(right[4], right[5], right[6], right[7]);
    fenraTranspose4(right[0], right[1], right[2], right[3]);
    fenraTranspose4(left[4], left[5], left[6], left[7]);
    for (int i = 0; i < 4; ++i)
        std::swap(right[i], left[4 + i]);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Tells that the AVX2 code is compiled in, not that the processor can run it: fenraHasAvx2 must be
// tested before a call. The target attribute lets these functions use AVX2 without building the
// whole program for it.
#define FENRA_AVX2_TRANSFORM 1
// fenraTransform8 on eight lanes at once, for processors with 256-bit
// integer vectors; the products wrap around like the scalar ones.
__attribute__((target("avx2"), always_inline)) inline __m256i fenraScale8(__m256i x, int32_t k)
{
    return _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(2048)), 12),
                              _mm256_set1_epi32(k));
}

__attribute__((target("avx2"), always_inline)) inline void fenraTransform8x8(__m256i* x)
{
    const __m256i t10 = _mm256_add_epi32(x[0], x[4]);
    const __m256i t11 = _mm256_sub_epi32(x[0], x[4]);
    const __m256i t13 = _mm256_add_epi32(x[2], x[6]);
    const __m256i t12 = _mm256_sub_epi32(fenraScale8(_mm256_sub_epi32(x[2], x[6]), 5793), t13);
    const __m256i e0 = _mm256_add_epi32(t10, t13);
    const __m256i e3 = _mm256_sub_epi32(t10, t13);
    const __m256i e1 = _mm256_add_epi32(t11, t12);
    const __m256i e2 = _mm256_sub_epi32(t11, t12);
    const __m256i z11 = _mm256_add_epi32(x[1], x[7]);
    const __m256i z12 = _mm256_sub_epi32(x[1], x[7]);
    const __m256i z13 = _mm256_add_epi32(x[5], x[3]);
    const __m256i z10 = _mm256_sub_epi32(x[5], x[3]);
    const __m256i o7 = _mm256_add_epi32(z11, z13);
    const __m256i w = fenraScale8(_mm256_sub_epi32(z10, z12), 3135);
    const __m256i o6 = _mm256_sub_epi32(_mm256_sub_epi32(fenraScale8(z12, 4433), w), o7);
    const __m256i o5 = _mm256_sub_epi32(fenraScale8(_mm256_sub_epi32(z11, z13), 5793), o6);
    const __m256i o4 = _mm256_add_epi32(_mm256_sub_epi32(w, fenraScale8(z10, 10703)), o5);
    x[0] = _mm256_add_epi32(e0, o7);
    x[1] = _mm256_add_epi32(e1, o6);
    x[2] = _mm256_add_epi32(e2, o5);
    x[3] = _mm256_sub_epi32(e3, o4);
    x[4] = _mm256_add_epi32(e3, o4);
    x[5] = _mm256_sub_epi32(e2, o5);
    x[6] = _mm256_sub_epi32(e1, o6);
    x[7] = _mm256_sub_epi32(e0, o7);
}

// The transposed block's transform with 256-bit vectors: x[j] holds column
// j (rows in the lanes), the rows' transforms run down the vectors, a
// transpose turns x[i] into row i, and the columns' transforms follow.
__attribute__((target("avx2"))) void fenraTransformTransposedAvx2(int32_t* block)
{
    // Unaligned loads and stores are used, so the block needs no special alignment.
    __m256i x[8];
    for (int j = 0; j < 8; ++j)
        x[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * j));
    fenraTransform8x8(x);
    // The unpack instructions work inside each 128-bit half. After two rounds u0 holds entry 0 of
    // columns 0 to 3 in its low half and entry 4 in its high half, and u4 the same for columns 4
    // to 7.
    const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(x[0], x[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(x[2], x[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(x[4], x[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(x[4], x[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(x[6], x[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(x[6], x[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    // 0x20 joins the low halves, which gives rows 0 to 3; 0x31 joins the high halves, which gives
    // rows 4 to 7.
    x[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    x[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    x[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    x[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    x[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    x[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    x[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    x[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
    // The rows must come first and the columns second, as in the scalar transform, because the
    // rounding makes the two orders differ. The result is stored in normal row order, no longer
    // transposed.
    fenraTransform8x8(x);
    for (int i = 0; i < 8; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * i), x[i]);
}

__attribute__((target("avx2"), always_inline)) inline __m256i fenraLoad8(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"), always_inline)) inline __m256i fenraTimes8(__m256i a, int32_t k)
{
    return _mm256_mullo_epi32(a, _mm256_set1_epi32(k));
}

// (value + 0x8000) >> 16 without overflowing, clamped to 0 ... 255: value
// <= 0 gives 0, value >= 0xFE8000 255.
__attribute__((target("avx2"), always_inline)) inline __m256i fenraChannel8(__m256i value)
{
    // Halving before the rounding sum leaves room for it in 32 bits. For 1.5, which is 0x18000,
    // the half is 0xC000, the sum 0x10000, and the shift by 15 gives 2.
    const __m256i shifted =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(value, 1), _mm256_set1_epi32(0x4000)), 15);
    return _mm256_min_epi32(_mm256_max_epi32(shifted, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// count pixels from as many samples of each channel with 256-bit vectors,
// eight at a time, the rest one at a time: the products wrap around in 32
// bits as the scalar ones do, so no lane needs the scalar path.
__attribute__((target("avx2"))) void fenraConvertPixelsAvx2(const int32_t* y, const int32_t* u, const int32_t* v,
                                                           uint32_t* pixels, int count)
{
    const __m256i half = _mm256_set1_epi32(2048);
    const __m256i offset = _mm256_set1_epi32(0x7F8000);
    int k = 0;
    // Runs only while eight full samples remain, so nothing past count is read or written.
    for (; k + 8 <= count; k += 8) {
        const __m256i cu = _mm256_srai_epi32(_mm256_add_epi32(fenraLoad8(u + k), half), 12);
        const __m256i cv = _mm256_srai_epi32(_mm256_add_epi32(fenraLoad8(v + k), half), 12);
        const __m256i e = _mm256_add_epi32(fenraLoad8(y + k), offset);
        const __m256i r =
            fenraChannel8(_mm256_sub_epi32(_mm256_add_epi32(e, fenraTimes8(cu, 6028)), fenraTimes8(cv, 432)));
        const __m256i g = fenraChannel8(_mm256_sub_epi32(e, fenraTimes8(_mm256_add_epi32(cu, cv), 2799)));
        const __m256i b =
            fenraChannel8(_mm256_sub_epi32(_mm256_add_epi32(e, fenraTimes8(cv, 6028)), fenraTimes8(cu, 432)));
        const __m256i pixel =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + k), pixel);
    }
    for (; k < count; ++k)
        pixels[k] = fenraConvert(y[k], u[k], v[k]);
}

// Set once during static initialisation. The explicit init call is there because this can run
// before the runtime has gathered the processor's features. Until it is set the flag reads as
// false, which just selects the other paths.
const bool fenraHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// count pixels from as many samples of each channel, one at a time.
void fenraConvertPixelsScalar(const int32_t* y, const int32_t* u, const int32_t* v, uint32_t* pixels, int count)
{
    for (int k = 0; k < count; ++k)
        pixels[k] = fenraConvert(y[k], u[k], v[k]);
}

// count pixels from as many samples of each channel: eight at a time with
// 128-bit vectors where the build has them, the rest one at a time.
inline __attribute__((always_inline)) void fenraConvertPixels(const int32_t* y, const int32_t* u, const int32_t* v, uint32_t* pixels,
                                                            int count)
{
#if defined(__SSE2__)
    const __m128i half = _mm_set1_epi32(2048);
    const __m128i offset = _mm_set1_epi32(0x7F8000);
    const __m128i largest = _mm_set1_epi16(0x7FFF);
    const __m128i smallest = _mm_set1_epi16(-0x8000);
    // Pairs (cu, cv) times these give the red, green and blue terms.
    const __m128i toRed = _mm_set_epi16(-432, 6028, -432, 6028, -432, 6028, -432, 6028);
    const __m128i toGreen = _mm_set1_epi16(-2799);
    const __m128i toBlue = _mm_set_epi16(6028, -432, 6028, -432, 6028, -432, 6028, -432);
    const __m128i rounding = _mm_set1_epi32(0x4000);
    const __m128i zero = _mm_setzero_si128();
    // (value + 0x8000) >> 16 without overflowing, then clamped to 0 ... 255
    // by the packs that follow: value <= 0 gives 0, value >= 0xFE8000 255.
    const auto channel = [&](__m128i value) {
        // The result may still lie far outside 0 to 255. _mm_packs_epi32 first limits it to 16
        // signed bits, then _mm_packus_epi16 to a byte.
        return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(value, 1), rounding), 15);
    };
    const auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i cu0 = _mm_srai_epi32(_mm_add_epi32(load(u + k), half), 12);
        const __m128i cu1 = _mm_srai_epi32(_mm_add_epi32(load(u + k + 4), half), 12);
        const __m128i cv0 = _mm_srai_epi32(_mm_add_epi32(load(v + k), half), 12);
        const __m128i cv1 = _mm_srai_epi32(_mm_add_epi32(load(v + k + 4), half), 12);
        // The multiply-add below takes 16-bit inputs, so the samples are packed with saturation: a
        // larger one ends at 0x7FFF or -0x8000.
        const __m128i cu = _mm_packs_epi32(cu0, cu1);
        const __m128i cv = _mm_packs_epi32(cv0, cv1);
        // A lane at either limit may have been clipped or may really hold that value; the two
        // can't be told apart here, so both count as an edge.
        const __m128i edges = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(cu, largest), _mm_cmpeq_epi16(cu, smallest)),
            _mm_or_si128(_mm_cmpeq_epi16(cv, largest), _mm_cmpeq_epi16(cv, smallest)));
        // One such lane sends the whole group of eight through the scalar conversion, which wraps
        // in 32 bits instead of saturating.
        if (_mm_movemask_epi8(edges) != 0) {
            // Values that may not fit 16 bits: the products one at a time.
            for (int i = k; i < k + 8; ++i)
                pixels[i] = fenraConvert(y[i], u[i], v[i]);
            continue;
        }
        // The products are exact in 32 bits; adding them to e wraps around
        // as the scalar sums do.
        const __m128i pairs0 = _mm_unpacklo_epi16(cu, cv);
        const __m128i pairs1 = _mm_unpackhi_epi16(cu, cv);
        const __m128i e0 = _mm_add_epi32(load(y + k), offset);
        const __m128i e1 = _mm_add_epi32(load(y + k + 4), offset);
        const __m128i r = _mm_packs_epi32(channel(_mm_add_epi32(e0, _mm_madd_epi16(pairs0, toRed))),
                                          channel(_mm_add_epi32(e1, _mm_madd_epi16(pairs1, toRed))));
        const __m128i g = _mm_packs_epi32(channel(_mm_add_epi32(e0, _mm_madd_epi16(pairs0, toGreen))),
                                          channel(_mm_add_epi32(e1, _mm_madd_epi16(pairs1, toGreen))));
        const __m128i b = _mm_packs_epi32(channel(_mm_add_epi32(e0, _mm_madd_epi16(pairs0, toBlue))),
                                          channel(_mm_add_epi32(e1, _mm_madd_epi16(pairs1, toBlue))));
        // Bytes are interleaved as blue, green, red, zero, which in little-endian memory is the
        // same 0x00RRGGBB word that fenraConvert() returns.
        const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, zero), _mm_packus_epi16(g, zero));
        const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, zero), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + k), _mm_unpacklo_epi16(bg, r0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + k + 4), _mm_unpackhi_epi16(bg, r0));
    }
    // Converts the last count modulo 8 pixels.
    fenraConvertPixelsScalar(y + k, u + k, v + k, pixels + k, count - k);
#else
    fenraConvertPixelsScalar(y, u, v, pixels, count);
#endif
}

int fenraDistance(uint32_t a, uint32_t b)
{
    // Sum of the absolute differences of the three colour bytes; the top byte is ignored. 0xFF0000
    // and 0x00FF00 are 510 apart.
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        sum += d < 0 ? -d : d;
    }
    return sum;
}

uint32_t fenraNearest(uint32_t colour, const uint32_t* palette, int n)
{
    // Returns the palette's colour, not its index. On equal distances the earlier entry wins, and
    // the decoded pixels depend on that tie rule. The palette must hold at least one entry.
    int best = 0;
    int bestDistance = fenraDistance(colour, palette[0]);
    for (int i = 1; i < n; ++i) {
        const int d = fenraDistance(colour, palette[i]);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return palette[best];
}

bool fenraFits(int64_t value)
{
    return value >= INT32_MIN && value <= INT32_MAX;
}

// The 64 bits from bit position of the bytes at data, first bit at the top;
// at least the first 57 are the bytes', 0 bits past their end.
inline uint64_t fenraPeek(const uint8_t* data, std::size_t bytes, std::size_t position)
{
    // The read starts at a whole byte, and shifting out up to 7 used bits leaves at least 57 real
    // ones. For position 13 it starts at byte 1 and drops 5 bits.
    const std::size_t byte = position >> 3;
    uint64_t window = 0;
    if (byte + 8 <= bytes) {
        std::memcpy(&window, data + byte, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The first byte of the stream has to end up in the top byte of the window.
        window = __builtin_bswap64(window);
#endif
    } else {
        // Near the end: only the bytes that are there.
        for (int i = 0; i < 8; ++i)
            window = window << 8 | (byte + std::size_t(i) < bytes ? data[byte + std::size_t(i)] : 0);
    }
    return window << (position & 7);
}

// A slowly growing code from the window at a read position with available
// bits left: its value and length. False where the window cannot give it
// with one more bit after it (a long code, the end of the payload near, a
// prefix too long, a value past INT32_MAX): the bit-by-bit path then reads
// or refuses it.
inline bool fenraWindowCode(uint64_t window, std::size_t available, int k, uint32_t& value, int& length)
{
    // A window of 1 bits has no 0 to find, and __builtin_clzll(0) is undefined.
    if (~window == 0)
        return false;
    // Counts the leading 1 bits, the length of the prefix.
    const int n = __builtin_clzll(~window);
    // The growth tables have 32 entries.
    if (n >= 32)
        return false;
    const int end = k + fenraSlowGrowth[n];
    const int total = n + 1 + end;
    // A total of 56 leaves one valid bit in the window's 57, and available must exceed the total
    // by one. The caller can therefore take the sign bit that follows without another check.
    if (end > fenraMaxCodeWidth || total > 56 || available <= std::size_t(total))
        return false;
    // For k = 1 and the bits 11010 the prefix length n is 2, the prefix is worth 2 << 1 = 4, the
    // growth of 1 makes two value bits, and these add 2: the value is 6 and the length 5.
    uint64_t sum = fenraSlowSums[n] << k;
    // With no value bits the shift would be by 64, which is undefined.
    if (end > 0)
        sum += (window << (n + 1)) >> (64 - end);
    if (sum > uint64_t(INT32_MAX))
        return false;
    value = uint32_t(sum);
    length = total;
    return true;
}

} // namespace

FenraCore::FenraCore() = default;

int FenraCore::setQuality(int quality)
{
    // A stored status above NoPicture is returned again without doing anything.
    if (m_state > NoPicture)
        return m_state;
    if (quality < 0 || quality > kMaxQuality)
        return fail(BadQuality);
    // The tables and m_quality must change together: decode() rebuilds the tables only when the
    // stream's quality differs from m_quality.
    buildTables(quality, m_quantTables);
    m_quality = quality;
    return Ready;
}

int FenraCore::fail(int status)
{
    // Storing the status is what makes a failure last; decode() also has one result,
    // NoStartMarker, that it returns without storing.
    m_state = status;
    return status;
}

void FenraCore::buildTables(int quality, int32_t tables[4][64])
{
    // Lower quality gives a larger s and so larger steps. At quality 50, s is 102, b about 0.058
    // and c 1.5 times b, which makes first about 94590, or 1.44 grey levels in 16.16 numbers.
    const float q = float(quality);
    const float s = quality < 50 ? 5000.0f / (q + 1.0f) : 200.0f - (q - 1.0f) * 2.0f;
    const float b = 1.0f / (s * 0.16f + 1.0f);
    const float c = (2.0f - q * 0.01f) * b;
    const float d = 65536.0f / c;
    // The DC step is the same in the four tables; the tables differ in their other 63 entries.
    const int32_t first = int32_t(d * fenraCosines[0] * fenraCosines[0] + 0.5f);
    for (int t = 0; t < 4; ++t) {
        const uint8_t* m = NcQuantTables::baseMatrix(t);
        // Tables 0 and 1 serve normal blocks, 2 and 3 boosted ones. At quality 50, d is two thirds
        // of 65536 / b, so a boosted block has finer AC steps for the same base matrix.
        const float scale = t < 2 ? 65536.0f / b : d;
        tables[t][0] = first;
        // Base entries count relative to the matrix's first entry. The cosine factors are those of
        // the entry's row (j >> 3) and column (j & 7).
        for (int j = 1; j < 64; ++j)
            tables[t][j] = int32_t(
                fenraCosines[j >> 3] * scale * fenraCosines[j & 7] * float(m[j]) / float(m[0]) + 0.5f);
    }
}

void FenraCore::inverseTransform(int32_t* block)
{
    for (int i = 0; i < 8; ++i) {
        int32_t* row = block + 8 * i;
        // A row with nothing but its first value transforms to that value eight times, so the
        // shortcut gives the exact result.
        if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
            std::fill(row + 1, row + 8, row[0]);
            continue;
        }
        fenraTransform8(row, 1);
    }
    for (int j = 0; j < 8; ++j)
        fenraTransform8(block + j, 8);
}

// SSE2 is settled when the program is built, AVX2 also depends on the processor it runs on.
bool FenraCore::hasPath(Path path)
{
    switch (path) {
    case Path::Scalar:
        return true;
    case Path::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case Path::Avx2:
#if defined(FENRA_AVX2_TRANSFORM)
        return fenraHasAvx2;
#else
        return false;
#endif
    }
    return false;
}

void FenraCore::inverseTransformTransposed(int32_t* block)
{
#if defined(FENRA_AVX2_TRANSFORM)
    if (fenraHasAvx2) {
        fenraTransformTransposedAvx2(block);
        return;
    }
#endif
    // Where the build has no SSE2, the call below falls back to the scalar path by itself.
    inverseTransformTransposed(block, Path::Sse2);
}

void FenraCore::inverseTransformTransposed(int32_t* block, Path path)
{
    // A path that can't run here is replaced, so a caller may ask for one without testing
    // hasPath() first.
    if (!hasPath(path))
        path = Path::Scalar;
#if defined(FENRA_AVX2_TRANSFORM)
    if (path == Path::Avx2) {
        fenraTransformTransposedAvx2(block);
        return;
    }
#endif
#if defined(__SSE2__)
    if (path != Path::Scalar) {
        // left[j] holds rows 0 ... 3 of column j, right[j] rows 4 ... 7: the
        // rows' transforms run down the vectors, four rows at a time.
        __m128i left[8];
        __m128i right[8];
        __m128i any = _mm_setzero_si128();
        for (int j = 0; j < 8; ++j) {
            left[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j));
            right[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j + 4));
            // Collects the entries of rows 4 to 7 from all columns, to find out whether that half
            // can be skipped. High vertical frequencies are often absent.
            any = _mm_or_si128(any, right[j]);
        }
        fenraTransform8x4(left);
        // Rows of zeros stay zeros.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF)
            fenraTransform8x4(right);
        // Now left[i] and right[i] hold row i's samples.
        fenraTranspose8(left, right);
        fenraTransform8x4(left);
        fenraTransform8x4(right);
        for (int i = 0; i < 8; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), left[i]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i + 4), right[i]);
        }
        return;
    }
#endif
    // The scalar transform wants normal order, so the block is transposed back in place. Taking j
    // below i swaps each pair once; a full loop would swap it twice and change nothing.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < i; ++j)
            std::swap(block[8 * i + j], block[8 * j + i]);
    inverseTransform(block);
}

uint32_t FenraCore::convertPixel(int32_t y, int32_t u, int32_t v)
{
    return fenraConvert(y, u, v);
}

void FenraCore::convertPixels(const int32_t* y, const int32_t* u, const int32_t* v, uint32_t* pixels, int count)
{
#if defined(FENRA_AVX2_TRANSFORM)
    if (fenraHasAvx2) {
        fenraConvertPixelsAvx2(y, u, v, pixels, count);
        return;
    }
#endif
    fenraConvertPixels(y, u, v, pixels, count);
}

void FenraCore::convertPixels(const int32_t* y, const int32_t* u, const int32_t* v, uint32_t* pixels, int count,
                              Path path)
{
    if (!hasPath(path))
        path = Path::Scalar;
#if defined(FENRA_AVX2_TRANSFORM)
    if (path == Path::Avx2) {
        fenraConvertPixelsAvx2(y, u, v, pixels, count);
        return;
    }
#endif
#if defined(__SSE2__)
    if (path != Path::Scalar) {
        fenraConvertPixels(y, u, v, pixels, count);
        return;
    }
#endif
    fenraConvertPixelsScalar(y, u, v, pixels, count);
}

// Gives the positions in normal, not transposed order. The band must be 0, 1 or 2, as nothing
// checks it.
const uint8_t* FenraCore::bandPositions(int band)
{
    return fenraBands[band];
}

void FenraCore::initialColourList(uint32_t list[kListEntries])
{
    for (int i = 0; i < 16; ++i)
        list[i] = fenraInitialColours[i & 7];
    // The seventeenth entry lies past the two rounds of eight and starts as black.
    list[16] = 0;
}

void FenraCore::tileSize(int height, int& width, int& tileHeight)
{
    // The three shapes, 128 x 8, 64 x 16 and 32 x 32, have 1024 pixels each. The shape follows
    // from the height of the whole picture, not of one row of tiles.
    width = height <= 8 ? 128 : height <= 16 ? 64 : 32;
    tileHeight = height <= 8 ? 8 : height <= 16 ? 16 : 32;
}

int FenraCore::valueClass(uint32_t v)
{
    return fenraClass(v);
}

int FenraCore::dcParameter(int valueClass)
{
    return fenraT2[valueClass];
}

int FenraCore::countParameter(int valueClass)
{
    return fenraT3[valueClass];
}

int FenraCore::bandValueParameter(int c2, int c1)
{
    return fenraT4[c2][c1];
}

bool FenraCore::prepare(int32_t width, int32_t height, uint32_t* const* rows)
{
    // Sides are checked before sizes are computed from them.
    if (width <= 0 || height <= 0 || width > fenraMaxSide || height > fenraMaxSide ||
        (width > fenraLargeSide && height > fenraLargeSide)) {
        fail(BadSize);
        return false;
    }
    // Buffers are kept while the picture fits in both directions. Otherwise they get the new
    // picture's size rounded up to 8, not the larger of old and new: 800 x 100 followed by 100 x
    // 800 allocates again.
    if (m_allocatedWidth < width || m_allocatedHeight < height) {
        const int32_t w = (width + 7) & ~7;
        const int32_t h = (height + 7) & ~7;
        try {
            // One array holds the top contexts, a spare entry and the left contexts. The spare one
            // makes m_leftContext[-1] a valid place, which decodePalette() writes for an area at
            // the top of the picture.
            m_contexts.assign(std::size_t(w) + 1 + std::size_t(h), 0);
            m_changeMask.assign(std::size_t(w / 8) * std::size_t(h / 8), 0);
        } catch (const std::bad_alloc&) {
            m_contexts.clear();
            m_changeMask.clear();
            // With the sizes back at zero the buffers don't pass for usable ones.
            m_allocatedWidth = m_allocatedHeight = 0;
            fail(OutOfMemory);
            return false;
        }
        m_allocatedWidth = w;
        m_allocatedHeight = h;
    }
    m_width = width;
    m_height = height;
    // The mask is laid out with the current picture's columns, which may be fewer than were
    // allocated.
    m_cellColumns = (width + 7) / 8;
    m_cellRows = (height + 7) / 8;
    m_topContext = m_contexts.data();
    m_leftContext = m_contexts.data() + m_allocatedWidth + 1;
    // From here the state starts afresh, so a picture doesn't depend on the one before it. The
    // quantisation tables are the exception; they stay until the quality changes.
    initialColourList(m_colourList);
    m_background = 0xFFFFFFu;
    m_twoColours[0] = 0xFFFFFFu;
    m_twoColours[1] = 0;
    for (int c = 0; c < 3; ++c)
        m_dc[c] = m_kDc[c] = m_kAc[c] = 0;
    // Only the pointer is kept, so the row pointers and the pixels behind them must stay valid
    // until decode() returns.
    m_rows = rows;
    std::fill(m_topContext, m_topContext + width + 1, m_background);
    std::fill(m_leftContext, m_leftContext + height, m_background);
    m_state = Ready;
    return true;
}

int FenraCore::decode(int32_t width, int32_t height, const uint8_t* data, std::size_t length,
                      uint32_t* const* rows)
{
    if (m_state > NoPicture)
        return m_state;
    if (!prepare(width, height, rows))
        return m_state;
    m_data = data;
    // Without data the length is 0, and the first read then fails instead of using the pointer.
    m_bitLength = data == nullptr ? 0 : length * 8;
    m_bitPosition = 0;
    m_readFailed = false;
    m_invalid = false;

    const uint32_t start = bits(9);
    // A payload too short for the marker is a stored failure. A wrong marker is just returned,
    // with no pixel touched, and a later decode() can still succeed.
    if (m_readFailed)
        return fail(BadMarker);
    if (start != fenraStartMarker)
        return NoStartMarker;
    // Mode 0 marks no cell as changed, 1 reads a coded mask, 2 and 3 mark all cells. Mode 2 alone
    // clears m_maskVaries, which spares decodeContent() the counting of cells.
    const int maskMode = int(bits(2));
    m_maskVaries = maskMode != 2 ? 1 : 0;
    readChangeMask(maskMode);
    // Without changed cells there is no content, and the end marker follows directly.
    if (maskMode != 0) {
        if (bits(9) != fenraContentMarker)
            return fail(BadMarker);
        const int quality = int(bits(7));
        // A failed read gives 0, which would pass for a real quality, so it is tested before the
        // tables are built.
        if (m_readFailed)
            return fail(BadMarker);
        if (quality != m_quality) {
            const int result = setQuality(quality);
            if (result != Ready)
                return result;
        }
        decodeContent();
    }
    // The end marker is read where the content stopped, without alignment to a byte. A content
    // that used too many or too few bits is mostly noticed here, after pixels have already been
    // written.
    if (m_readFailed || m_invalid || bits(9) != fenraEndMarker)
        return fail(BadMarker);
    return Ready;
}

inline uint64_t FenraCore::peek64() const
{
    return fenraPeek(m_data, m_bitLength >> 3, m_bitPosition);
}

inline uint32_t FenraCore::bit()
{
    // Past the end the reader gives 0, notes the failure and stays at the end. Callers can thus
    // read several items and test the flag afterwards, but must test it before they trust a 0.
    if (m_bitPosition >= m_bitLength) {
        m_readFailed = true;
        m_bitPosition = m_bitLength;
        return 0;
    }
    const uint32_t value = uint32_t(m_data[m_bitPosition >> 3] >> (7 - (m_bitPosition & 7))) & 1;
    ++m_bitPosition;
    return value;
}

uint32_t FenraCore::bits(int n)
{
    // The position never exceeds the length, so the subtraction can't wrap around.
    if (m_bitLength - m_bitPosition < std::size_t(n)) {
        m_readFailed = true;
        m_bitPosition = m_bitLength;
        return 0;
    }
    // Shifting the window by 64 - 0 would be undefined.
    if (n == 0)
        return 0;
    const uint32_t value = uint32_t(peek64() >> (64 - n));
    m_bitPosition += std::size_t(n);
    return value;
}

uint32_t FenraCore::eg(int k)
{
    // Here k grows with each prefix bit. For k = 3 the bits 10 followed by 0101 mean 8 + 5 = 13.
    return prefixCode(k, false);
}

uint32_t FenraCore::aeg(int k)
{
    return prefixCode(k, true);
}

uint32_t FenraCore::prefixCode(int k, bool slow)
{
    // The whole code from one window: n prefix bits, the 0 bit and the k
    // bits that k has grown to.
    const uint64_t window = peek64();
    // Like fenraWindowCode(), but it may use all 57 bits, since no sign bit is promised here, and
    // it reports invalid codes itself.
    if (~window != 0) {
        const int n = __builtin_clzll(~window);
        if (n < 32) {
            const int end = k + (slow ? fenraSlowGrowth[n] : n);
            // The limit applies only after a prefix bit, as in the bit-by-bit version, so that
            // both refuse the same codes.
            if (n > 0 && end > fenraMaxCodeWidth) {
                m_invalid = true;
                return 0;
            }
            const int length = n + 1 + end;
            // A code that is too long for the window or runs past the payload goes to the slow
            // version, which sorts out which of the two it is.
            if (length <= 57 && m_bitLength - m_bitPosition >= std::size_t(length)) {
                // With fast growth the prefix adds 2^k + 2^(k+1) + ..., which is (2^n - 1) * 2^k.
                uint64_t value = (slow ? fenraSlowSums[n] : (uint64_t(1) << n) - 1) << k;
                if (end > 0)
                    value += (window << (n + 1)) >> (64 - end);
                m_bitPosition += std::size_t(length);
                if (value > uint64_t(INT32_MAX)) {
                    m_invalid = true;
                    return 0;
                }
                return uint32_t(value);
            }
        }
    }
    return prefixCodeSlowly(k, slow);
}

uint32_t FenraCore::prefixCodeSlowly(int k, bool slow)
{
    uint64_t value = 0;
    int t = 0;
    for (;;) {
        // The prefix's 1 bits, up to 32 at a time (past the end come 0 bits).
        const uint32_t next = uint32_t(peek64() >> 32);
        // __builtin_clz(0) is undefined, hence the separate case for 32 ones.
        const int ones = next == 0xFFFFFFFFu ? 32 : __builtin_clz(~next);
        for (int i = 0; i < ones; ++i) {
            value += uint64_t(1) << k;
            // The counter t numbers the prefix bits from 0, so slow growth follows bits 1, 3, 5
            // and then each one. The value grows by the old k before k changes.
            if (!slow || (t & 1))
                ++k;
            t = t + 1 < 5 ? t + 1 : 5;
            // Also ends a long run of 1 bits early, before the sum can leave 64 bits.
            if (k > fenraMaxCodeWidth) {
                m_invalid = true;
                return 0;
            }
        }
        m_bitPosition += std::size_t(ones);
        // Exactly 32 ones mean that the prefix may go on in the next window.
        if (ones < 32)
            break;
    }
    // The terminating 0 bit.
    if (m_bitPosition >= m_bitLength) {
        m_readFailed = true;
        m_bitPosition = m_bitLength;
        return 0;
    }
    ++m_bitPosition;
    value += bits(k);
    if (value > uint64_t(INT32_MAX)) {
        m_invalid = true;
        return 0;
    }
    return uint32_t(value);
}

void FenraCore::readChangeMask(int mode)
{
    const std::size_t cells = std::size_t(m_cellColumns) * std::size_t(m_cellRows);
    if (mode != 1) {
        // The whole mask of this picture is written even when it is uniform, since decodeCells()
        // looks at it in each mode.
        std::fill(m_changeMask.begin(), m_changeMask.begin() + std::ptrdiff_t(cells), mode == 0 ? 0 : 1);
        return;
    }
    // A run counts the cells up to and including the next wrong prediction: 3 means two predicted
    // cells and then a flipped one. A run of 0 stays 0, so the rest of the mask is pure
    // prediction.
    uint32_t run = eg(3);
    uint8_t value = 0;
    std::size_t index = 0;
    for (int row = 0; row < m_cellRows; ++row) {
        uint8_t* cell = m_changeMask.data() + std::size_t(row) * std::size_t(m_cellColumns);
        const uint8_t* above = cell - m_cellColumns;
        for (int col = 0; col < m_cellColumns; ++col, ++index) {
            if (row > 0) {
                const uint8_t a = above[col];
                const uint8_t d = col > 0 ? above[col - 1] : a;
                const uint8_t l = col > 0 ? value : a;
                // If left and upper left agree, the cell above is taken, otherwise the left one.
                // In the first column both stand for the cell above. In the first row the previous
                // cell's value simply carries on, starting from 0.
                value = l == d ? a : l;
            }
            if (run == 1) {
                value ^= 1;
                // The stream has no run after the last cell; reading one would eat into the
                // content marker.
                if (index + 1 != cells)
                    run = eg(3);
            } else if (run > 1) {
                --run;
            }
            cell[col] = value;
        }
        if (m_readFailed || m_invalid)
            return;
    }
}

void FenraCore::decodeContent()
{
    int tileWidth;
    int tileHeight;
    // Tiles go left to right and top to bottom, and the contexts rely on that order.
    tileSize(m_height, tileWidth, tileHeight);
    for (int ty = 0; ty < m_height; ty += tileHeight) {
        const int th = std::min(tileHeight, m_height - ty);
        for (int tx = 0; tx < m_width;) {
            if (m_readFailed || m_invalid)
                return;
            const int tw = std::min(tileWidth, m_width - tx);
            const bool last = tx + tw >= m_width;
            const Area tile{tx, ty, tw, th};
            int changed = 0;
            int cells = 0;
            // Counts changed cells to choose between skipping the tile, decoding it cell by cell
            // and reading a tile code. For the first two no code is in the stream, so a wrong
            // count would put all later reads out of step.
            if (m_maskVaries) {
                for (int cy = ty / 8; cy < (ty + th + 7) / 8; ++cy)
                    for (int cx = tx / 8; cx < (tx + tw + 7) / 8; ++cx) {
                        ++cells;
                        changed +=
                            m_changeMask[std::size_t(cy) * std::size_t(m_cellColumns) + std::size_t(cx)] ? 1
                                                                                                         : 0;
                    }
            }
            if (m_maskVaries && changed == 0) {
                tx += tw;
                continue;
            }
            if (m_maskVaries && changed < cells) {
                decodeCells(tile);
                tx += tw;
                continue;
            }
            // Width of an area of count tiles from tx, clipped.
            const auto span = [&](uint32_t count) {
                // The product is formed in 64 bits because the count comes from the stream and may
                // be near 2^31. In a picture 100 wide with tiles of 32, three tiles from 64 are
                // clipped from 96 to 36 pixels.
                return int(std::min<int64_t>(int64_t(count) * tileWidth, m_width - tx));
            };
            const uint32_t code = bits(2);
            if (code == 1 || code == 2) {
                // The last tile of a row can't extend to the right, so its extra count isn't
                // coded.
                const uint32_t more = last ? 0 : aeg(1);
                const Area area{tx, ty, span(more + 1), th};
                if (code == 1)
                    decodeSolid(area);
                else
                    decodePalette(area, 2);
                // Moves past the whole area; the mask of the further tiles it covers is not looked
                // at.
                tx += area.w;
            } else if (code == 3) {
                decodePalette(tile, 3);
                tx += tw;
            } else {
                // A count of 0 means separate cells, otherwise it is the number of tiles in one
                // transform area. In the last tile a single bit is enough for that choice.
                const uint32_t count = last ? bit() : aeg(1);
                if (count == 0) {
                    decodeCells(tile);
                    tx += tw;
                } else {
                    const Area area{tx, ty, span(count), th};
                    decodeArea(area);
                    tx += area.w;
                }
            }
        }
    }
}

void FenraCore::decodeCells(const Area& tile)
{
    for (int y = tile.y; y < tile.y + tile.h; y += 8)
        for (int x = tile.x; x < tile.x + tile.w; x += 8) {
            if (m_readFailed || m_invalid)
                return;
            // An unchanged cell has no bits in the stream and its pixels stay as they are.
            if (!m_changeMask[std::size_t(y / 8) * std::size_t(m_cellColumns) + std::size_t(x / 8)])
                continue;
            const Area cell{x, y, std::min(8, tile.x + tile.w - x), std::min(8, tile.y + tile.h - y)};
            // 0 is a transform block, 1 a single colour, and 2 to 8 are themselves the number of
            // palette colours.
            const uint32_t mode = aeg(1);
            if (mode == 0)
                decodeArea(cell);
            else if (mode == 1)
                decodeSolid(cell);
            else if (mode <= uint32_t(fenraMaxColours))
                decodePalette(cell, int(mode));
            else
                m_invalid = true;
        }
}

bool FenraCore::readColour(uint32_t& colour)
{
    int entry;
    // A 1 bit picks a colour from the list. A 0 bit takes a list entry as the base and changes it
    // channel by channel, starting with the lowest byte.
    if (bit() == 1) {
        const uint32_t index = aeg(2);
        if (index >= uint32_t(kListEntries)) {
            m_invalid = true;
            return false;
        }
        entry = int(index);
        colour = m_colourList[entry];
    } else {
        const uint32_t base = aeg(1);
        if (base >= uint32_t(kListEntries)) {
            m_invalid = true;
            return false;
        }
        colour = m_colourList[base];
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t d = eg(1);
            if (d != 0) {
                if (bit() == 1)
                    colour -= d << shift;
                else
                    colour += d << shift;
            }
        }
        // A new colour pushes out the last entry; its base stays in the list.
        entry = kListEntries - 1;
    }
    // Moves the entries before the chosen one down by one place and puts the colour in front.
    // After index 3 the entries 0 to 2 are at 1 to 3, so recent colours get the short codes.
    std::memmove(m_colourList + 1, m_colourList, std::size_t(entry) * sizeof(uint32_t));
    m_colourList[0] = colour;
    return !(m_readFailed || m_invalid);
}

void FenraCore::fill(const Area& area, uint32_t colour)
{
    for (int r = 0; r < area.h; ++r)
        std::fill(m_rows[area.y + r] + area.x, m_rows[area.y + r] + area.x + area.w, colour);
}

void FenraCore::resetContexts(const Area& area, uint32_t colour)
{
    // Contexts hold the colour that later areas see above and to the left. A plain fill will do
    // where the area has one colour or its real edge pixels aren't used.
    std::fill(m_topContext + area.x, m_topContext + area.x + area.w, colour);
    std::fill(m_leftContext + area.y, m_leftContext + area.y + area.h, colour);
}

void FenraCore::decodeSolid(const Area& area)
{
    // A 0 bit repeats the last background colour, which stays in force across areas.
    if (bit() == 1 && !readColour(m_background))
        return;
    // A failed read looks like a 0 bit, so without this test a truncated payload would still
    // paint.
    if (m_readFailed || m_invalid)
        return;
    fill(area, m_background);
    resetContexts(area, m_background);
}

void FenraCore::decodePalette(const Area& area, int n)
{
    uint32_t palette[fenraMaxColours];
    // The pair for two colours is remembered between areas, and each colour can be replaced alone.
    // Other sizes read their full palette each time.
    if (n == 2) {
        if (bit() == 1) {
            if (bit() == 1 && !readColour(m_twoColours[0]))
                return;
            if (bit() == 1 && !readColour(m_twoColours[1]))
                return;
        }
        palette[0] = m_twoColours[0];
        palette[1] = m_twoColours[1];
    } else {
        for (int i = 0; i < n; ++i)
            if (!readColour(palette[i]))
                return;
    }
    if (m_readFailed || m_invalid)
        return;

    // Neighbours from other areas may have colours outside this palette. Mapping them to the
    // nearest entry keeps each prediction inside the palette, which the XOR for two colours and
    // the three-colour choice below need. At the picture's edge the first entry stands in.
    for (int c = area.x; c < area.x + area.w; ++c)
        m_topContext[c] = area.y > 0 ? fenraNearest(m_topContext[c], palette, n) : palette[0];
    for (int r = area.y; r < area.y + area.h; ++r)
        m_leftContext[r] = area.x > 0 ? fenraNearest(m_leftContext[r], palette, n) : palette[0];
    // Makes the upper left neighbour of the first pixel equal to its left one, so the first
    // prediction is the pixel above. For an area at row 0 this writes the spare entry before the
    // left contexts.
    m_leftContext[area.y - 1] = m_leftContext[area.y];

    const int runCode = n > 3 ? 1 : 2;
    // Two bits number up to four colours, three bits up to eight; an index beyond the palette is
    // refused below.
    const int indexBits = n > 4 ? 3 : 2;
    // XOR with this turns either of the first two colours into the other.
    const uint32_t swap = palette[0] ^ palette[1];
    const std::size_t total = std::size_t(area.w) * std::size_t(area.h);
    std::size_t index = 0;
    // Runs work as in the change mask: 1 means that this pixel isn't predicted, a larger value
    // counts down to such a pixel, and 0 predicts all that remain.
    uint32_t run = aeg(runCode);
    for (int r = 0; r < area.h; ++r) {
        uint32_t* out = m_rows[area.y + r] + area.x;
        uint32_t* top = m_topContext + area.x;
        uint32_t left = m_leftContext[area.y + r];
        // Read after the row before has stored its end value in that entry, so the store at the
        // end of the loop must stay there.
        uint32_t previousAbove = m_leftContext[area.y + r - 1];
        for (int c = 0; c < area.w; ++c, ++index) {
            const uint32_t above = top[c];
            uint32_t pixel;
            if (run == 1) {
                if (n >= 4) {
                    const uint32_t i = bits(indexBits);
                    if (i >= uint32_t(n)) {
                        m_invalid = true;
                        return;
                    }
                    pixel = palette[i];
                } else {
                    // The same predictor as for the change mask, here on colours.
                    const uint32_t prediction = previousAbove == left ? above : left;
                    if (n == 2) {
                        // With two colours a wrong prediction leaves just the other one, so no
                        // further bit is needed. With three, one bit chooses between the two that
                        // remain, in palette order.
                        pixel = prediction ^ swap;
                    } else {
                        const bool b = bit() == 1;
                        if (prediction == palette[0])
                            pixel = b ? palette[1] : palette[2];
                        else if (prediction == palette[1])
                            pixel = b ? palette[0] : palette[2];
                        else
                            pixel = b ? palette[0] : palette[1];
                    }
                }
                // No run follows the area's last pixel.
                if (index + 1 != total)
                    run = aeg(runCode);
            } else {
                pixel = previousAbove == left ? above : left;
                if (run > 1)
                    --run;
            }
            previousAbove = above;
            // Replaces the pixel above by the new one for the next row. That is why above was
            // saved first. After the last row these entries are the context for the area below.
            top[c] = pixel;
            out[c] = pixel;
            left = pixel;
        }
        m_leftContext[area.y + r] = left;
        if (m_readFailed || m_invalid)
            return;
    }
}

void FenraCore::decodeArea(const Area& area)
{
    for (int y = area.y; y < area.y + area.h; y += 8)
        for (int x = area.x; x < area.x + area.w; x += 8) {
            if (m_readFailed || m_invalid)
                return;
            decodeBlock(x, y, std::min(8, area.x + area.w - x), std::min(8, area.y + area.h - y));
        }
    if (m_readFailed || m_invalid)
        return;
    // Transform pixels have no palette colour to predict from, so the edges are set to the
    // background colour instead.
    resetContexts(area, m_background);
}

void FenraCore::decodeBlock(int x, int y, int w, int h)
{
    bool boosted = false;
    bool dcOnly = false;
    bool repeat = false;
    // The block kinds are coded as 0 for normal, 11 for DC only, 101 for a repeat of the last DC
    // values and 100 for boosted.
    if (bit() == 1) {
        if (bit() == 1)
            dcOnly = true;
        else if (bit() == 1)
            repeat = true;
        else
            boosted = true;
    }
    bool flat[3] = {true, true, true};
    bool anyAc = false;
    for (int c = 0; c < 3; ++c) {
        // The first channel uses the even table, the other two share the odd one.
        const int32_t* table = m_quantTables[(boosted ? 2 : 0) + (c != 0 ? 1 : 0)];
        int32_t* coefficients = m_coefficients[c];
        if (repeat) {
            // The product is formed in 64 bits and checked, because both the predictor and the
            // step can be large.
            const int64_t first = int64_t(m_dc[c]) * table[0];
            if (!fenraFits(first)) {
                m_invalid = true;
                return;
            }
            coefficients[0] = int32_t(first);
            m_kDc[c] = m_kAc[c] = 0;
            continue;
        }
        // The DC value is coded as a difference to the same channel's previous block. Its size
        // also chooses the k for the next block, and a sign bit follows only if it isn't 0.
        const uint32_t a = aeg(m_kDc[c]);
        m_kDc[c] = fenraT2[fenraClass(a)];
        if (a != 0) {
            const int64_t dc = bit() == 1 ? int64_t(m_dc[c]) - a : int64_t(m_dc[c]) + a;
            if (!fenraFits(dc)) {
                m_invalid = true;
                return;
            }
            m_dc[c] = int32_t(dc);
        }
        const int64_t first = int64_t(m_dc[c]) * table[0];
        if (!fenraFits(first)) {
            m_invalid = true;
            return;
        }
        coefficients[0] = int32_t(first);
        if (dcOnly) {
            m_kAc[c] = 0;
            continue;
        }
        // The flag is in the stream only while the AC parameter is 0; a 1 then means that this
        // channel has no AC values. It stays flat, and its other 63 coefficients are filled in
        // later.
        if (m_kAc[c] == 0 && bit() == 1)
            continue;
        // The AC values go in transposed, as the vector transform takes them.
        // The read position stays in a local across the bands; a code the
        // window cannot give goes through the members' bit-by-bit path.
        std::fill(coefficients + 1, coefficients + 64, 0);
        const uint8_t* const data = m_data;
        const std::size_t bitLength = m_bitLength;
        const std::size_t bytes = bitLength >> 3;
        std::size_t at = m_bitPosition;
        for (int band = 2; band >= 0; --band) {
            uint32_t count;
            int length;
            if (fenraWindowCode(fenraPeek(data, bytes, at), bitLength - at, m_kAc[c], count, length)) {
                at += std::size_t(length);
            } else {
                // The slow path works on the member, so the local position is handed over before
                // and taken back after the call.
                m_bitPosition = at;
                count = aeg(m_kAc[c]);
                at = m_bitPosition;
            }
            // The first count read, that of band 2, sets the parameter for the two other counts of
            // this channel and for the next block.
            if (band == 2)
                m_kAc[c] = fenraT3[fenraClass(count)];
            if (count > fenraBandValues) {
                m_bitPosition = at;
                m_invalid = true;
                return;
            }
            const uint8_t* const places = fenraBands[band];
            const uint8_t* const transposed = fenraTransposedBands[band];
            int c1 = 0;
            int c2 = 0;
            // Values come from the last coded position down to the first. A count of 0 leaves the
            // band at zero.
            for (uint32_t position = count; position >= 1; --position) {
                const int k = position == count ? 0 : fenraT4[c2][c1];
                const uint64_t window = fenraPeek(data, bytes, at);
                uint32_t v;
                bool negative;
                if (fenraWindowCode(window, bitLength - at, k, v, length)) {
                    // The first value read is the last nonzero one of the band, as the count would
                    // be smaller otherwise. It is therefore coded minus 1.
                    v += position == count ? 1 : 0;
                    // The sign is the bit right after the code; fenraWindowCode() has made sure
                    // that it exists. A zero has no sign bit.
                    negative = v != 0 && (window << length) >> 63 != 0;
                    at += std::size_t(length) + (v != 0 ? 1 : 0);
                } else {
                    m_bitPosition = at;
                    v = position == count ? aeg(0) + 1 : aeg(k);
                    negative = v != 0 && bit() == 1;
                    at = m_bitPosition;
                }
                c2 = c1;
                c1 = fenraClass(v);
                if (v == 0)
                    continue;
                // The step is looked up in normal order, while the coefficient is stored at the
                // transposed position.
                const int32_t q = table[places[position - 1]];
                // Moves the value away from zero by an eighth of the step for 1 and 2, by a
                // quarter for larger ones. With a step of 800, 2 becomes 1700 and 3 becomes 2600.
                // The sign is applied afterwards, so both directions behave alike.
                int64_t value = int64_t(v) * q + (v > 2 ? q >> 2 : q >> 3);
                if (negative)
                    value = -value;
                if (!fenraFits(value)) {
                    m_bitPosition = at;
                    m_invalid = true;
                    return;
                }
                coefficients[transposed[position - 1]] = int32_t(value);
            }
            // Faulty reads return 0 and let the band run to its end; they are caught here before
            // another band is read.
            if (m_readFailed || m_invalid) {
                m_bitPosition = at;
                return;
            }
        }
        m_bitPosition = at;
        flat[c] = false;
        anyAc = true;
    }
    if (m_readFailed || m_invalid)
        return;
    // With DC values alone the transform would give a constant block, so the three coefficients
    // are converted directly as samples.
    if (!anyAc) {
        fill(Area{x, y, w, h},
             fenraConvert(m_coefficients[0][0], m_coefficients[1][0], m_coefficients[2][0]));
        return;
    }
    for (int c = 0; c < 3; ++c) {
        if (flat[c])
            std::fill(m_coefficients[c] + 1, m_coefficients[c] + 64, m_coefficients[c][0]);
        else
            inverseTransformTransposed(m_coefficients[c]);
    }
    if (w == 8) {
#if defined(FENRA_AVX2_TRANSFORM)
        // Tested once per block rather than for each row, as convertPixels() would do.
        if (fenraHasAvx2) {
            for (int i = 0; i < h; ++i)
                fenraConvertPixelsAvx2(m_coefficients[0] + 8 * i, m_coefficients[1] + 8 * i,
                                       m_coefficients[2] + 8 * i, m_rows[y + i] + x, 8);
            return;
        }
#endif
        for (int i = 0; i < h; ++i)
            fenraConvertPixels(m_coefficients[0] + 8 * i, m_coefficients[1] + 8 * i, m_coefficients[2] + 8 * i,
                               m_rows[y + i] + x, 8);
        return;
    }
    // Pixel (j, i) converts sample i * w + j: the block's pixels, row by row,
    // are the samples in order.
    uint32_t pixels[64];
    // Converts all 64 samples although at most 56 are copied. For w = 5 the rows start at samples
    // 0, 5, 10 and so on, not at multiples of 8.
    convertPixels(m_coefficients[0], m_coefficients[1], m_coefficients[2], pixels, 64);
    for (int i = 0; i < h; ++i)
        std::memcpy(m_rows[y + i] + x, pixels + i * w, std::size_t(w) * sizeof(uint32_t));
}
