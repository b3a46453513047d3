/*
 * Computes four tables of fixed-point multipliers from a quality number. An entry is a base matrix
 * value relative to the matrix's first value, times a frequency weight and a quality scale. The
 * constructor builds a usable set at once, and a later build overwrites it in place, so pointers
 * from table() then show the new values.
 */
#include "codecs/legacy/NcQuantTables.h"

namespace {

const uint8_t ncBaseMatrices[4][64] = {
    {8,  7,  8,  10, 12, 14, 16, 18, 7,  9,  11, 12, 12, 14, 18, 20, 8,  11, 12, 14, 16, 18,
     20, 22, 10, 12, 14, 18, 20, 20, 22, 24, 12, 14, 16, 20, 22, 22, 24, 28, 14, 16, 18, 20,
     22, 24, 28, 30, 16, 18, 20, 22, 24, 28, 35, 40, 18, 20, 22, 24, 28, 30, 40, 45},
    {8,  9,  10, 12, 16, 18, 22, 24, 9,  10, 12, 14, 16, 20, 24, 28, 10, 12, 14, 16, 18, 24,
     24, 32, 12, 14, 16, 18, 20, 24, 32, 36, 16, 14, 18, 20, 22, 32, 40, 50, 18, 18, 18, 24,
     32, 40, 50, 60, 22, 18, 24, 32, 40, 50, 60, 80, 24, 28, 32, 36, 50, 60, 80, 90},
    {8,  6,  8,  10, 12, 14, 14, 16, 6,  8,  10, 12, 12, 14, 14, 16, 8,  10, 12, 12, 14, 14,
     16, 16, 10, 12, 12, 14, 14, 16, 18, 18, 12, 12, 14, 14, 16, 16, 18, 18, 14, 14, 14, 16,
     16, 18, 20, 20, 14, 14, 16, 18, 18, 20, 25, 25, 16, 16, 16, 18, 18, 20, 25, 30},
    {8,  8,  10, 12, 14, 18, 20, 24, 8,  9,  10, 12, 16, 18, 22, 26, 10, 10, 12, 12, 16, 20,
     24, 28, 12, 12, 12, 14, 18, 24, 28, 32, 14, 16, 16, 18, 20, 28, 32, 36, 18, 18, 20, 24,
     28, 28, 32, 38, 20, 22, 24, 28, 32, 32, 36, 40, 24, 26, 28, 32, 36, 38, 40, 40},
};

// Weight of a pair of frequency classes: class 0 = {0, 4}, 1 = {1, 3, 5, 7},
// 2 = {2, 6}.
const float ncClassWeights[3][3] = {
    {1.0f, 0.941176414f, 1.26489413f},
    {0.941176414f, 0.885786593f, 1.19046199f},
    {1.26489413f, 1.19046199f, 1.59992325f},
};

int ncFrequencyClass(int index)
{
    if (index == 0 || index == 4)
        return 0;
    if (index & 1)
        return 1;
    return 2;
}

// Float to int32 by truncation, as the processor's conversion instruction
// does it: a value outside the int32 range gives INT32_MIN.
int32_t ncTruncate(float value)
{
    // The lower bound is the next float below -2^31, so -2^31 itself still converts. The negated
    // test also sends NaN to INT32_MIN.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(value);
}

} // namespace

NcQuantTables::NcQuantTables()
{
    build(65);
}

const uint8_t* NcQuantTables::baseMatrix(int t)
{
    return ncBaseMatrices[t];
}

float NcQuantTables::weight(int i)
{
    // Row and column are classed separately: i = 10 is row 1, column 2, so classes 1 and 2 give
    // 1.19046199.
    return ncClassWeights[ncFrequencyClass(i >> 3)][ncFrequencyClass(i & 7)];
}

void NcQuantTables::build(int quality)
{
    // The flat tables use the weights alone, without base matrix or rounding; entry 0 is exactly
    // 262144.
    if (quality == kMaxQuality) {
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 64; ++i)
                m_tables[t][i] = ncTruncate(weight(i) * 262144.0f);
        m_quality = quality;
        return;
    }
    const float q = float(quality);
    // Adding 1 keeps quality 0 from dividing by zero. Quality 65 gives s = 72, so 1 / b is about
    // 12.52.
    const float s = quality < 50 ? 5000.0f / (q + 1.0f) : 200.0f - (q - 1.0f) * 2.0f;
    const float b = 1.0f / (s * 0.16f + 1.0f);
    const float normal = 262144.0f / b;
    // The extra divisor falls from 2 at quality 0 to 1 at quality 100, where both scales meet.
    const float boosted = 262144.0f / ((2.0f - q * 0.01f) * b);
    for (int t = 0; t < 4; ++t) {
        const uint8_t* m = ncBaseMatrices[t];
        const float scale = t < 2 ? normal : boosted;
        // Entry 0 uses the boosted scale in all four tables, also in the two whose other entries
        // use normal.
        m_tables[t][0] = ncTruncate(boosted + 0.5f);
        for (int i = 1; i < 64; ++i)
            m_tables[t][i] = ncTruncate(weight(i) * scale * float(m[i]) / float(m[0]) + 0.5f);
    }
    m_quality = quality;
}
