#pragma once
// The NC decoder core: one picture of the system's default legacy image codec
// into 32-bit pixels (0x00RRGGBB words), 8 x 8 block by block. Blocks are
// skipped, palette-coded (a few colours of a move-to-front list with
// neighbour prediction and runs) or DCT-coded (three integer-transformed
// channels in YCbCr). The bit stream, the block loop and the palette blocks
// live here; a back end supplies the inverse transform and the colour
// conversion, which every back end computes with identical results
// (16-bit arithmetic with wrap-around).
//
// Reads are bounded by the sub-streams, and a picture is rejected (decode
// returns 0) when it is larger than the rectangle it is decoded into, names
// a quality above NcQuantTables::kMaxQuality, moves a colour from past entry
// 16 of the list, declares a palette larger than the list's 17 used entries
// or a run longer than its block's remaining pixels, codes more than 64
// coefficients in a channel, or needs bits beyond the end of a sub-stream.
// The blocks decoded before the fault stay written; nothing is ever written
// outside the rectangle.
//
// Not safe for concurrent use; keep one core per thread.
#include "codecs/legacy/NcBitReader.h"
#include "codecs/legacy/NcQuantTables.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class NcSubStreams;

class NcBaseDecoder
{
public:
    enum Result { Rejected = 0, Decoded = 1, Unsupported = -1 };

    // Entries of the colour list that palettes may use.
    static constexpr int kUsedColours = 17;

    virtual ~NcBaseDecoder();
    NcBaseDecoder(const NcBaseDecoder&) = delete;
    NcBaseDecoder& operator=(const NcBaseDecoder&) = delete;

    // Decodes one picture whose top-left pixel is destination, rows stride
    // pixels apart; the picture may be at most width x height pixels. Returns
    // Decoded, Unsupported when the picture's first bit announces a stream
    // this decoder does not read (nothing written), or Rejected.
    int decode(uint32_t* destination, int32_t stride, int32_t width, int32_t height,
               const NcSubStreams& streams);

    const NcQuantTables& quantTables() const { return m_quantTables; }
    // Raster positions of the coefficients in their coded order (zig-zag).
    static const uint8_t* zigzagOrder();

    // The back end's kernels.
    // The 8 x 8 inverse transform: coefficient (row i, column j) at index
    // 8i + j; sample of pixel (x, y) at index 8y + x. Both 16-byte aligned.
    virtual void inverseTransform(const int16_t* coefficients, int16_t* samples) const = 0;
    // Converts 8 x 8 samples of Y, Cb and Cr (16-byte aligned) into pixels,
    // rows stride pixels apart.
    virtual void convertBlock(const int16_t* y, const int16_t* cb, const int16_t* cr, uint32_t* destination,
                              std::ptrdiff_t stride) const = 0;

protected:
    NcBaseDecoder();

private:
    bool decodeDctBlock(uint32_t* destination, std::ptrdiff_t stride, int bw, int bh);
    bool decodeChannel(int16_t* samples, const int32_t* table, int16_t& dcPredictor);
    bool decodePaletteBlock(uint32_t* destination, std::ptrdiff_t stride, int bw, int bh, uint32_t* context,
                            uint32_t corner, bool leftIsPalette);
    bool readPalette(int& size);
    uint32_t chooseColour(uint32_t prediction, int paletteSize);

    NcBitReader m_readerB;
    NcBitReader m_readerC;
    NcBitReader m_readerA;
    NcQuantTables m_quantTables;
    uint32_t m_leftColumn[8] = {};
    uint32_t m_colourList[20] = {};
    int16_t m_dcPredictors[3] = {};
    std::vector<uint32_t> m_rowContext;
    alignas(16) uint32_t m_pixelBlock[64] = {};
    alignas(16) int16_t m_coefficients[64] = {};
    alignas(16) int16_t m_channelBlocks[3][64] = {};
};
