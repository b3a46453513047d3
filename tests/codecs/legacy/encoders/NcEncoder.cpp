/*
 * Codes a picture in 8 x 8 blocks into three bit streams and joins them into one payload. The
 * constructor prepares the quantiser tables and the inverse of the decoder's transform; encode()
 * then walks the blocks row by row and codes each as a lossless palette block, a DCT block or a
 * skip. m_a takes the DCT coefficients, m_b the picture header, block types and palette data, and
 * m_c the runs of coded and skipped blocks. The colour list, left column, above-row context and DC
 * predictors carry over between blocks, so the scan order matters.
 */
#include "codecs/legacy/encoders/NcEncoder.h"

#include "codecs/legacy/NcBaseDecoder.h"
#include "codecs/legacy/NcSubStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// The decoder's one-dimensional transform in exact arithmetic (halving and
// quartering in place of the shifts).
void ncEncoderButterfly(const double* x, double* out)
{
    // The transform is linear, which lets the constructor read its matrix off unit vectors.
    const double a0 = x[0] + x[4], a4 = x[0] - x[4], a2 = x[2] / 2 - x[6], a6 = x[2] + x[6] / 2;
    const double b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const double a1 = x[5] - x[3] - x[7] - x[7] / 2;
    const double a3 = x[1] + x[7] - x[3] - x[3] / 2;
    const double a5 = x[5] + x[7] - x[1] + x[5] / 2;
    const double a7 = x[1] + x[3] + x[5] + x[1] / 2;
    const double b1 = a1 + a7 / 4, b7 = a7 - a1 / 4, b3 = a3 + a5 / 4, b5 = a3 / 4 - a5;
    const double o[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
    std::copy(o, o + 8, out);
}

int ncEncoderBitLength(uint32_t v)
{
    // __builtin_clz is undefined for 0, hence the separate case. 5 gives 32 - 29 = 3.
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// What a decoder makes of magnitude v with table entry q, and of DC level l.
int ncEncoderDequantise(uint32_t v, int32_t q, bool negative)
{
    if (v == 0)
        return 0;
    // The sign is applied before the shift, which rounds down, so the two signs differ: v = 1 with
    // q = 80000 gives 90000 >> 16 = 1, but negated -90000 >> 16 = -2.
    uint32_t value = v * uint32_t(q) + uint32_t(v > 2 ? q >> 2 : q >> 3);
    if (negative)
        value = 0u - value;
    return int16_t(int32_t(value) >> 16);
}

int ncEncoderDc(int level, int32_t q)
{
    return int16_t(int32_t(uint32_t(int32_t(level)) * uint32_t(q)) >> 16);
}

void ncEncoderPutInt32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

NcEncoder::NcEncoder(int quality) : m_quality(quality)
{
    if (quality < 0 || quality > NcQuantTables::kMaxQuality)
        throw std::invalid_argument("NcEncoder: quality out of range");
    m_tables.build(quality);
    // C, the decoder's transform as a matrix (column r = the transform of the
    // r-th unit vector), inverted by Gauss-Jordan elimination.
    double c[8][16] = {};
    for (int r = 0; r < 8; ++r) {
        double unit[8] = {};
        unit[r] = 1;
        double out[8];
        ncEncoderButterfly(unit, out);
        for (int i = 0; i < 8; ++i)
            c[i][r] = out[i];
        c[r][8 + r] = 1;
    }
    for (int col = 0; col < 8; ++col) {
        // Taking the largest remaining entry of the column as pivot avoids dividing by zero and
        // keeps rounding errors small.
        int pivot = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::fabs(c[r][col]) > std::fabs(c[pivot][col]))
                pivot = r;
        for (int j = 0; j < 16; ++j)
            std::swap(c[col][j], c[pivot][j]);
        const double p = c[col][col];
        for (int j = 0; j < 16; ++j)
            c[col][j] /= p;
        // The column is cleared above the diagonal as well as below it, so the left half becomes
        // the identity and the right half is the inverse without back substitution.
        for (int r = 0; r < 8; ++r) {
            if (r == col)
                continue;
            const double f = c[r][col];
            for (int j = 0; j < 16; ++j)
                c[r][j] -= f * c[col][j];
        }
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            m_inverse[i][j] = c[i][8 + j];
}

std::vector<uint8_t> NcEncoder::payload(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                        const std::vector<uint8_t>& c)
{
    std::vector<uint8_t> out;
    // The header gives the sizes in the order b, a, c although the streams follow as a, b, c. They
    // are the sizes before padding.
    ncEncoderPutInt32(out, uint32_t(b.size()));
    ncEncoderPutInt32(out, uint32_t(a.size()));
    ncEncoderPutInt32(out, uint32_t(c.size()));
    ncEncoderPutInt32(out, 0);
    for (const std::vector<uint8_t>* s : {&a, &b, &c}) {
        const std::size_t start = out.size();
        out.insert(out.end(), s->begin(), s->end());
        out.resize(start + NcSubStreams::share(uint32_t(s->size())), 0);
    }
    return out;
}

std::vector<uint8_t> NcEncoder::encode(const uint32_t* pixels, int width, int height, int stride,
                                       const std::vector<Block>& kinds)
{
    m_a = BitWriter();
    m_b = BitWriter();
    m_c = BitWriter();
    // Without this reset a second encode() would code against the colours and DC levels the first
    // one left.
    for (int i = 0; i < 20; ++i)
        m_colourList[i] = (i & 1) ? 0xFFFFFFu : 0u;
    std::fill(std::begin(m_dcPredictors), std::end(m_dcPredictors), int16_t(0));
    m_b.bits(0, 1);
    m_b.ue(uint32_t(width), 8);
    m_b.ue(uint32_t(height), 8);
    m_b.ue(uint32_t(m_quality), 8);

    // context[x + 1] holds the pixel above column x; context[0] stands in for the one above and
    // left of column 0.
    std::vector<uint32_t> context(std::size_t(width) + 4, 0);
    std::vector<bool> coded;
    std::size_t blockIndex = 0;
    for (int by = 0; by < height; by += 8) {
        const int bh = std::min(8, height - by);
        // With the corner equal to the entry above column 0, a palette block at the row's start
        // predicts its first pixel from the left.
        context[0] = context[1];
        uint32_t corner = context[0];
        bool leftIsPalette = false;
        for (int bx = 0; bx < width; bx += 8, ++blockIndex) {
            const int bw = std::min(8, width - bx);
            // Read before the block overwrites it: the entry above this block's last column is the
            // above-left neighbour of the next block.
            const uint32_t nextCorner = context[bx + bw];
            const Block kind = blockIndex < kinds.size() ? kinds[blockIndex] : Block::Auto;
            const uint32_t* block = pixels + std::ptrdiff_t(by) * stride + bx;
            bool palette = false;
            coded.push_back(kind != Block::Skip);
            if (kind == Block::Palette || kind == Block::Auto) {
                palette = encodePalette(block, stride, bw, bh, context.data() + bx + 1, corner, leftIsPalette,
                                        kind == Block::Palette);
            }
            if (kind == Block::Dct || (kind == Block::Auto && !palette))
                encodeDct(block, stride, bw, bh);
            // DCT and skipped blocks provide no exact pixels, so their stretch of the context
            // repeats the entry just before it.
            if (!palette)
                std::fill(context.begin() + bx + 1, context.begin() + bx + bw + 1, context[bx]);
            leftIsPalette = palette;
            corner = nextCorner;
        }
    }

    // Runs: the uncoded blocks first (possibly none), then alternating runs
    // of coded and uncoded blocks, each written as its length - 1.
    std::size_t i = 0;
    std::size_t first = 0;
    while (i < coded.size() && !coded[i])
        ++i, ++first;
    // Skip, coded, coded, skip writes 1, then 2 - 1 = 1, then 1 - 1 = 0.
    m_c.ue(uint32_t(first), 0);
    while (i < coded.size()) {
        const bool state = coded[i];
        std::size_t length = 0;
        while (i < coded.size() && coded[i] == state)
            ++i, ++length;
        m_c.ue(uint32_t(length - 1), 0);
    }
    return payload(m_a.bytes(), m_b.bytes(), m_c.bytes());
}

bool NcEncoder::encodePalette(const uint32_t* pixels, int stride, int bw, int bh, uint32_t* context,
                              uint32_t corner, bool leftIsPalette, bool mustFit)
{
    // Predictions follow the decoded pixels, which are the source pixels.
    uint32_t left[8];
    // With no palette block on the left, the first colour of the list stands in for the left
    // neighbours.
    for (int y = 0; y < 8; ++y)
        left[y] = leftIsPalette ? m_leftColumn[y] : m_colourList[0];
    std::vector<uint32_t> above(context, context + bw);
    std::vector<uint32_t> predictions;
    std::vector<uint32_t> values;
    std::vector<uint32_t> palette;
    uint32_t previousRowLeft = 0;
    for (int y = 0; y < bh; ++y) {
        const uint32_t oldLeft = left[y];
        uint32_t aboveLeft = y == 0 ? corner : previousRowLeft;
        uint32_t l = oldLeft;
        for (int x = 0; x < bw; ++x) {
            const uint32_t a = above[std::size_t(x)];
            // Where above equals above-left the left pixel is the prediction, otherwise the one
            // above: above-left A, above B gives B, while A and A give the left pixel.
            const uint32_t p = a == aboveLeft ? l : a;
            const uint32_t pixel = pixels[std::ptrdiff_t(y) * stride + x] & 0xFFFFFFu;
            predictions.push_back(p);
            values.push_back(pixel);
            if (pixel != p && std::find(palette.begin(), palette.end(), pixel) == palette.end())
                palette.push_back(pixel);
            above[std::size_t(x)] = pixel;
            aboveLeft = a;
            l = pixel;
        }
        left[y] = l;
        previousRowLeft = oldLeft;
    }
    // Up to here no bit is written and neither the context nor a member has changed, so encode()
    // can still code the block as DCT.
    if (palette.size() > 8) {
        if (mustFit)
            throw std::invalid_argument("NcEncoder: more than 8 explicit colours in a palette block");
        return false;
    }

    m_b.bits(0, 1); // palette block
    const std::size_t count = values.size();
    std::size_t run = 0;
    while (run < count && values[run] == predictions[run])
        ++run;
    if (palette.empty()) {
        m_b.ue(0, 0);
    } else {
        // 0 means the whole block is predicted, so the run is sent plus one. The number of colours
        // follows as h - 1 ones and a zero: three colours give 1, 1, 0.
        m_b.ue(uint32_t(run + 1), 0);
        const std::size_t h = palette.size();
        for (std::size_t j = 1; j < h; ++j)
            m_b.bits(1, 1);
        m_b.bits(0, 1);
        if (h == 2 && ((palette[0] == m_colourList[0] && palette[1] == m_colourList[1]) ||
                       (palette[0] == m_colourList[1] && palette[1] == m_colourList[0]))) {
            m_b.bits(1, 1);
            m_b.bits(0, 1);
        } else {
            if (h == 2)
                m_b.bits(0, 1); // not the first two colours of the list
            for (std::size_t j = 0; j < h; ++j) {
                // The entries before j are the earlier palette colours, all different from this
                // one, so the search starts at j. A hit sends its distance and moves to j; a miss
                // sends the colour and pushes entry 16 out.
                std::size_t m = j;
                while (m < 17 && m_colourList[m] != palette[j])
                    ++m;
                if (m < 17) {
                    m_b.bits(1, 1);
                    m_b.ue(uint32_t(m - j), 1);
                    const uint32_t colour = m_colourList[m];
                    std::memmove(m_colourList + j + 1, m_colourList + j, (m - j) * sizeof(uint32_t));
                    m_colourList[j] = colour;
                } else {
                    m_b.bits(0, 1);
                    m_b.bits(palette[j], 24);
                    std::memmove(m_colourList + j + 1, m_colourList + j, (16 - j) * sizeof(uint32_t));
                    m_colourList[j] = palette[j];
                }
            }
        }
        const uint32_t* list = m_colourList;
        // i is at a mispredicted pixel on each pass, so v differs from p and p can be ruled out.
        // One colour needs no symbol, nor do two when p is one of them; with three, one bit then
        // picks between the other two.
        for (std::size_t i = run; i < count;) {
            const uint32_t p = predictions[i];
            const uint32_t v = values[i];
            const std::size_t index = std::size_t(std::find(list, list + 8, v) - list);
            if (h == 2) {
                if (p != list[0] && p != list[1])
                    m_b.bits(uint32_t(index), 1);
            } else if (h == 3) {
                if (p == list[0])
                    m_b.bits(v == list[1] ? 1 : 0, 1);
                else if (p == list[1])
                    m_b.bits(v == list[0] ? 1 : 0, 1);
                else if (p == list[2])
                    m_b.bits(v == list[0] ? 1 : 0, 1);
                else
                    m_b.bits(uint32_t(index), 2);
            } else if (h == 4) {
                m_b.bits(uint32_t(index), 2);
            } else if (h >= 5) {
                m_b.bits(uint32_t(index), 3);
            }
            // A block of 64 with 10 predicted pixels, one explicit and 53 predicted sends 11 as
            // its first run and 53 here.
            std::size_t next = i + 1;
            while (next < count && values[next] == predictions[next])
                ++next;
            m_b.ue(uint32_t(next - i - 1), 0);
            i = next;
        }
    }
    // above now holds the bottom row, for the blocks below, and left the right-hand column, for
    // the next block.
    for (int x = 0; x < bw; ++x)
        context[x] = above[std::size_t(x)];
    for (int y = 0; y < 8; ++y)
        m_leftColumn[y] = left[y];
    return true;
}

void NcEncoder::encodeDct(const uint32_t* pixels, int stride, int bw, int bh)
{
    m_b.bits(1, 1);
    m_b.bits(m_boosted ? 1 : 0, 1);
    double planes[3][64];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Blocks cut by the picture's edge repeat their last column and row, so no pixel
            // beyond the edge is read.
            const uint32_t pixel = pixels[std::ptrdiff_t(std::min(y, bh - 1)) * stride + std::min(x, bw - 1)];
            const double r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            planes[0][8 * y + x] = 32 * (0.299 * r + 0.587 * g + 0.114 * b - 128) + 16;
            planes[1][8 * y + x] = 32 * (-0.168736 * r - 0.331264 * g + 0.5 * b);
            planes[2][8 * y + x] = 32 * (0.5 * r - 0.418688 * g - 0.081312 * b);
        }
    }
    for (int c = 0; c < 3; ++c)
        encodeChannel(planes[c], m_tables.table((m_boosted ? 2 : 0) + (c != 0 ? 1 : 0)), m_dcPredictors[c]);
}

void NcEncoder::encodeChannel(const double* samples, const int32_t* table, int16_t& dcPredictor)
{
    // The decoder makes samples S = C X^T C^T (S[y][x] the sample of pixel
    // (x, y)), so X = C^-1 S^T C^-T.
    double t[8][8] = {};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k)
                t[i][j] += m_inverse[i][k] * samples[8 * j + k]; // (C^-1 S^T)[i][j]
    double coefficients[64] = {};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k)
                coefficients[8 * i + j] += t[i][k] * m_inverse[j][k];

    uint32_t magnitude[64] = {};
    bool negative[64] = {};
    int last = 0;
    for (int zz = 1; zz < 64; ++zz) {
        const int p = NcBaseDecoder::zigzagOrder()[zz];
        const int32_t q = table[p];
        const double target = coefficients[p];
        if (q <= 0)
            continue;
        // Plain rounding can miss the best magnitude because of the term the decoder adds, so the
        // neighbours are tried too. Target 3 with q = 80000 scales to 2.46, yet 2 decodes to 2 and
        // 3 decodes to 3, so 3 wins. On a tie the smaller magnitude stays.
        const double scaled = std::fabs(target) * 65536.0 / q;
        uint32_t best = 0;
        double bestError = std::fabs(target);
        const double base = std::floor(scaled);
        for (double candidate = std::max(0.0, base - 1); candidate <= base + 1 && candidate < 65536;
             ++candidate) {
            const uint32_t v = uint32_t(candidate);
            const double error = std::fabs(ncEncoderDequantise(v, q, target < 0) - target);
            if (error < bestError) {
                bestError = error;
                best = v;
            }
        }
        magnitude[zz] = best;
        negative[zz] = target < 0;
        if (best != 0)
            last = zz;
    }
    int level = int(std::lround(coefficients[0] * 65536.0 / table[0]));
    int bestLevel = dcPredictor;
    double bestError = 1e300;
    for (int candidate = level - 1; candidate <= level + 1; ++candidate) {
        const int clamped = std::min(32767, std::max(-32768, candidate));
        const double error = std::fabs(ncEncoderDc(clamped, table[0]) - coefficients[0]);
        if (error < bestError) {
            bestError = error;
            bestLevel = clamped;
        }
    }
    // The difference wraps at 16 bits: from 30000 to -30000 it is -60000, sent as 5536, and adding
    // that with the same wrap gives -30000 again.
    const int d = int16_t(uint16_t(bestLevel - dcPredictor));
    // n is the last zigzag position sent, 0 when only the DC level changed and -1 when there is
    // nothing to send. It is written plus one.
    const int n = last > 0 ? last : (d != 0 ? 0 : -1);
    m_a.ue(uint32_t(n + 1), 1);
    int k = 0;
    uint32_t first = 1;
    // Coefficients go from the last position back to the first. The one at n cannot be 0, so it is
    // sent less one. k follows the recent sizes: a leading 5 is sent as 4 with k = 0, then k
    // becomes (0 + 3) >> 1 = 1.
    for (int i = n; i >= 1; --i) {
        const uint32_t v = magnitude[i];
        m_a.ue(v - first, k);
        if (v != 0) {
            m_a.bits(negative[i] ? 1 : 0, 1);
            k += ncEncoderBitLength(v);
            first = 0;
        }
        k >>= 1;
    }
    if (n >= 0) {
        const uint32_t size = uint32_t(d < 0 ? -d : d);
        // first is still 1 only when n is 0, and then d is not 0, so the subtraction cannot go
        // below zero.
        m_a.ue(size - first, k);
        if (size != 0)
            m_a.bits(d < 0 ? 1 : 0, 1);
    }
    dcPredictor = int16_t(bestLevel);
}
