/*
 * Decodes one picture from three bit streams into 32-bit pixels, block by block from left to right
 * and top to bottom. One stream holds the picture header, the block kinds and the palette data,
 * the second holds the run lengths of skipped and coded blocks, and the third holds the transform
 * coefficients. The colour list and the DC predictors carry over from block to block, and a row of
 * context pixels links each block to those above and to its left. Blocks must therefore be decoded
 * in stream order.
 */
#include "codecs/legacy/NcBaseDecoder.h"

#include "codecs/legacy/NcSubStreams.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t ncZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Number of significant bits: 0 gives 0, 1 gives 1, 5 gives 3. Zero is handled apart because
// __builtin_clz is undefined for it.
int ncBitLength(uint32_t v)
{
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

} // namespace

const uint8_t* NcBaseDecoder::zigzagOrder()
{
    return ncZigzag;
}

NcBaseDecoder::NcBaseDecoder()
{
    m_rowContext.resize(1288);
}

NcBaseDecoder::~NcBaseDecoder() = default;

int NcBaseDecoder::decode(uint32_t* destination, int32_t stride, int32_t width, int32_t height,
                          const NcSubStreams& streams)
{
    // All state that adapts within a picture is reset here, so pictures do not depend on each
    // other. The coefficients are cleared too because a picture rejected in the middle of a
    // channel leaves some of them set.
    m_readerB.start(streams.b(), streams.lengthB());
    m_readerC.start(streams.c(), streams.lengthC());
    m_readerA.start(streams.a(), streams.lengthA());
    std::fill(std::begin(m_dcPredictors), std::end(m_dcPredictors), int16_t(0));
    for (int i = 0; i < 20; ++i)
        m_colourList[i] = (i & 1) ? 0xFFFFFFu : 0u;
    std::memset(m_coefficients, 0, sizeof(m_coefficients));

    const uint32_t other = m_readerB.bits(1);
    if (m_readerB.failed())
        return Rejected;
    if (other == 1)
        return Unsupported;
    const uint32_t pictureWidth = m_readerB.ue(8);
    const uint32_t pictureHeight = m_readerB.ue(8);
    const uint32_t quality = m_readerB.ue(8);
    // The signs are tested first, since a negative width or height would turn into a huge limit
    // when cast to unsigned.
    if (m_readerB.failed() || width < 0 || height < 0 || pictureWidth > uint32_t(width) ||
        pictureHeight > uint32_t(height) || quality > uint32_t(NcQuantTables::kMaxQuality))
        return Rejected;
    // The tables outlive a picture and are rebuilt only when the quality changes.
    if (int(quality) != m_quantTables.quality())
        m_quantTables.build(int(quality));

    const int w = int(pictureWidth);
    const int h = int(pictureHeight);
    if (m_rowContext.size() < std::size_t(w) + 4)
        m_rowContext.assign(std::size_t(w) + 4, 0);
    // Entry 0 stands for the pixel left of the picture, and entry x + 1 holds the context pixel
    // above column x.
    std::fill(m_rowContext.begin(), m_rowContext.begin() + w + 1, 0u);
    uint32_t* context = m_rowContext.data();

    // Runs alternate between skipped and coded blocks, starting with skipped. The first value is
    // the run length itself; later ones are the length minus one, because the block that reads the
    // value already belongs to the run. The values 2, 0, 1 mean two skipped, one coded, two
    // skipped.
    uint32_t run = m_readerC.ue(0);
    bool coded = false;
    if (m_readerC.failed())
        return Rejected;
    for (int by = 0; by < h; by += 8) {
        const int bh = std::min(8, h - by);
        context[0] = context[1];
        uint32_t corner = context[0];
        bool leftIsPalette = false;
        for (int bx = 0; bx < w; bx += 8) {
            const int bw = std::min(8, w - bx);
            // Saved before this block overwrites the entry, as it is the above-left pixel of the
            // next block.
            const uint32_t nextCorner = context[bx + bw];
            if (run > 0) {
                --run;
            } else {
                coded = !coded;
                run = m_readerC.ue(0);
                if (m_readerC.failed())
                    return Rejected;
            }
            bool palette = false;
            // A skipped block leaves its destination pixels as they were.
            if (coded) {
                uint32_t* block = destination + std::ptrdiff_t(by) * stride + bx;
                const uint32_t dct = m_readerB.bits(1);
                if (m_readerB.failed())
                    return Rejected;
                if (dct == 1) {
                    if (!decodeDctBlock(block, stride, bw, bh))
                        return Rejected;
                } else {
                    if (!decodePaletteBlock(block, stride, bw, bh, context + bx + 1, corner, leftIsPalette))
                        return Rejected;
                    palette = true;
                }
            }
            // Skipped and DCT blocks do not put their own pixels into the context; they extend the
            // entry to their left across their width.
            if (!palette)
                std::fill(context + bx + 1, context + bx + bw + 1, context[bx]);
            leftIsPalette = palette;
            corner = nextCorner;
        }
    }
    return Decoded;
}

bool NcBaseDecoder::decodeDctBlock(uint32_t* destination, std::ptrdiff_t stride, int bw, int bh)
{
    const uint32_t boosted = m_readerB.bits(1);
    if (m_readerB.failed())
        return false;
    for (int c = 0; c < 3; ++c) {
        // Tables 0 and 1 are the normal pair, 2 and 3 the boosted one; the odd table of a pair
        // serves both Cb and Cr.
        const int32_t* table = m_quantTables.table((boosted ? 2 : 0) + (c != 0 ? 1 : 0));
        if (!decodeChannel(m_channelBlocks[c], table, m_dcPredictors[c]))
            return false;
    }
    if (bw == 8 && bh == 8) {
        convertBlock(m_channelBlocks[0], m_channelBlocks[1], m_channelBlocks[2], destination, stride);
        return true;
    }
    // The kernel writes a full 8 x 8 block, so an edge block is converted aside and only its
    // visible part is copied.
    convertBlock(m_channelBlocks[0], m_channelBlocks[1], m_channelBlocks[2], m_pixelBlock, 8);
    for (int y = 0; y < bh; ++y)
        std::memcpy(destination + y * stride, m_pixelBlock + y * 8, std::size_t(bw) * 4);
    return true;
}

// Reads coefficients from the highest coded position down to DC, then runs the inverse transform.
// A count of 0 reads nothing more and repeats the previous DC value of this channel.
bool NcBaseDecoder::decodeChannel(int16_t* samples, const int32_t* table, int16_t& dcPredictor)
{
    NcBitReader& in = m_readerA;
    const uint32_t count = in.ue(1);
    if (in.failed() || count > 64)
        return false;
    const int n = int(count) - 1;
    int k = 0;
    // The first value read is stored minus one, since a zero there would have been expressed by a
    // smaller count.
    uint32_t first = 1;
    uint8_t written[64];
    int writtenCount = 0;
    for (int i = n; i >= 1; --i) {
        const uint32_t v = in.ue(k) + first;
        if (v != 0) {
            const int p = ncZigzag[i];
            k += ncBitLength(v);
            const int32_t q = table[p];
            // Table entries have 16 fraction bits. The magnitude is raised by an eighth of a step
            // for 1 and 2, and by a quarter above that: with a step of 8.0 (524288), 1 becomes 9
            // and 3 becomes 26.
            uint32_t value = v * uint32_t(q) + uint32_t(v > 2 ? q >> 2 : q >> 3);
            if (in.bits(1) == 1)
                value = 0u - value;
            m_coefficients[p] = int16_t(int32_t(value) >> 16);
            written[writtenCount++] = uint8_t(p);
            first = 0;
        }
        // The code parameter becomes the average of itself and the last value's bit length: from
        // 0, a 5 gives 1 and a following zero brings it back to 0. It cannot exceed 31.
        k >>= 1;
        if (in.failed())
            return false;
    }
    uint32_t d = 0;
    if (n >= 0) {
        d = in.ue(k) + first;
        if (d != 0 && in.bits(1) == 1)
            d = 0u - d;
        if (in.failed())
            return false;
    }
    // DC is coded as a difference from the channel's previous block, and the sum wraps at 16 bits.
    dcPredictor = int16_t(uint16_t(uint32_t(uint16_t(dcPredictor)) + d));
    m_coefficients[0] = int16_t(int32_t(uint32_t(int32_t(dcPredictor)) * uint32_t(table[0])) >> 16);
    inverseTransform(m_coefficients, samples);
    // Clear what this channel set; the rest is still zero.
    m_coefficients[0] = 0;
    for (int i = 0; i < writtenCount; ++i)
        m_coefficients[written[i]] = 0;
    return true;
}

bool NcBaseDecoder::readPalette(int& size)
{
    NcBitReader& in = m_readerB;
    size = 1;
    // The size is one plus the number of leading 1 bits, so 110 means three colours.
    while (in.bits(1) == 1) {
        if (++size > kUsedColours)
            return false;
    }
    if (in.failed())
        return false;
    // Two-colour palettes have a short form that reuses the two front entries, optionally swapped.
    if (size == 2 && in.bits(1) == 1) {
        if (in.bits(1) == 1)
            std::swap(m_colourList[0], m_colourList[1]);
        return !in.failed();
    }
    for (int j = 0; j < size; ++j) {
        if (in.bits(1) == 1) {
            // Picks an entry at or behind position j and moves it to j, shifting those between
            // back by one: taking C from A B C for j = 0 leaves C A B. The 64-bit sum cannot wrap
            // past the range check.
            const uint64_t m = uint64_t(j) + in.ue(1);
            if (in.failed() || m >= uint64_t(kUsedColours))
                return false;
            const uint32_t colour = m_colourList[m];
            std::memmove(m_colourList + j + 1, m_colourList + j, std::size_t(m - j) * sizeof(uint32_t));
            m_colourList[j] = colour;
        } else {
            const uint32_t colour = in.bits(24);
            // A new colour is inserted at j and the last used entry drops out.
            std::memmove(m_colourList + j + 1, m_colourList + j,
                         std::size_t(kUsedColours - 1 - j) * sizeof(uint32_t));
            m_colourList[j] = colour;
        }
        if (in.failed())
            return false;
    }
    return true;
}

// Called where a run has ended, so the pixel differs from its prediction. With two or three
// colours the predicted one is ruled out, which saves bits; with two, a predicted list colour
// needs none at all.
uint32_t NcBaseDecoder::chooseColour(uint32_t prediction, int paletteSize)
{
    NcBitReader& in = m_readerB;
    const uint32_t* list = m_colourList;
    switch (paletteSize) {
    case 1:
        return list[0];
    case 2:
        if (prediction == list[0])
            return list[1];
        if (prediction == list[1])
            return list[0];
        return list[in.bits(1)];
    case 3:
        if (prediction == list[0])
            return in.bits(1) ? list[1] : list[2];
        if (prediction == list[1])
            return in.bits(1) ? list[0] : list[2];
        if (prediction == list[2])
            return in.bits(1) ? list[0] : list[1];
        return list[in.bits(2)];
    case 4:
        return list[in.bits(2)];
    default:
        // Three bits reach entries 0 to 7, which lie within the list whatever the palette size.
        return list[in.bits(3)];
    }
}

bool NcBaseDecoder::decodePaletteBlock(uint32_t* destination, std::ptrdiff_t stride, int bw, int bh,
                                       uint32_t* context, uint32_t corner, bool leftIsPalette)
{
    NcBitReader& in = m_readerB;
    const uint32_t r = in.ue(0);
    if (in.failed())
        return false;
    // Must come before readPalette, which may reorder the list: the substitute left column uses
    // the front colour from before this block.
    if (!leftIsPalette)
        std::fill(std::begin(m_leftColumn), std::end(m_leftColumn), m_colourList[0]);
    uint32_t remaining = uint32_t(bw * bh);
    uint32_t run = remaining;
    int paletteSize = 0;
    // Zero means that every pixel follows its prediction and no palette is sent. Otherwise r - 1
    // pixels do so before the first chosen colour.
    if (r != 0) {
        run = r - 1;
        if (run > remaining || !readPalette(paletteSize))
            return false;
    }
    uint32_t previousRowLeft = 0;
    for (int y = 0; y < bh; ++y) {
        uint32_t* out = destination + y * stride;
        const uint32_t oldLeft = m_leftColumn[y];
        uint32_t aboveLeft = y == 0 ? corner : previousRowLeft;
        uint32_t left = oldLeft;
        for (int x = 0; x < bw; ++x) {
            const uint32_t above = context[x];
            // If the pixel above equals its left neighbour, the row above is flat here and the
            // left pixel is repeated; otherwise a vertical edge is assumed to continue downwards.
            const uint32_t prediction = above == aboveLeft ? left : above;
            uint32_t pixel = prediction;
            --remaining;
            if (run > 0) {
                --run;
            } else {
                if (paletteSize == 0)
                    return false;
                pixel = chooseColour(prediction, paletteSize);
                run = in.ue(0);
                if (in.failed() || run > remaining)
                    return false;
            }
            out[x] = pixel;
            // Overwriting the context in place makes it the row above for the next line, and
            // finally the bottom row for the block below.
            context[x] = pixel;
            aboveLeft = above;
            left = pixel;
        }
        // The row's last pixel becomes the left neighbour for the next block, while the old value
        // is kept as the above-left pixel of the next row.
        m_leftColumn[y] = left;
        previousRowLeft = oldLeft;
    }
    return true;
}
