#pragma once
// A reference Fenra encoder written from the stream syntax. It marks the
// changed 8 x 8 cells (every cell, none, or a given mask coded in runs),
// walks the picture in the decoder's tiles and codes each changed tile or
// cell as a solid colour, a two-, three- or n-colour area (lossless) or as
// DCT blocks at the encoder's quality, keeping the same colour list,
// contexts, DC values and code parameters as a decoder does. encode()
// returns the complete payload.
#include "codecs/legacy/FenraCore.h"
#include "codecs/legacy/encoders/BitWriter.h"

#include <cstdint>
#include <vector>

class FenraEncoder
{
public:
    // How an area is coded. Auto takes the fewest colours that fit (solid,
    // two, three, then n colours for 4 to 8 in a cell) and DCT otherwise;
    // Cells codes a whole tile cell by cell. A forced palette kind throws
    // std::invalid_argument when the area has more colours than it holds.
    enum class Kind { Auto, Solid, TwoColour, ThreeColour, NColour, Dct, Cells };

    struct Options
    {
        // 0 nothing changed, 1 the cells of changed (run-coded), 2 and 3
        // every cell.
        int maskMode = 2;
        // maskMode 1: one byte per 8 x 8 cell, row by row (non-zero =
        // changed).
        std::vector<uint8_t> changed;
        // How tiles whose cells all changed are coded, and how the cells of
        // tiles coded cell by cell are.
        Kind tileKind = Kind::Auto;
        Kind cellKind = Kind::Auto;
        // Widen solid, two-colour and DCT tile areas over the following
        // tiles of the stripe where they fit.
        bool merge = true;
        // DCT blocks with AC values use the boosted tables.
        bool boosted = false;
        // DCT blocks without AC values whose DC values did not change are
        // coded as repeats.
        bool repeatBlocks = true;
    };

    explicit FenraEncoder(int quality = 70);

    std::vector<uint8_t> encode(const uint32_t* pixels, int width, int height, int stride,
                                const Options& options);
    std::vector<uint8_t> encode(const uint32_t* pixels, int width, int height, int stride)
    {
        return encode(pixels, width, height, stride, Options());
    }

    // The three channel samples a pixel converts from (the inverse of the
    // decoder's colour conversion, before rounding).
    static void toSamples(uint32_t pixel, double& y, double& u, double& v);

private:
    struct Area
    {
        int x, y, w, h;
    };

    void writeMask(const Options& options);
    void writeContent(const Options& options);
    void writeCells(const Area& tile, const Options& options);
    void writeColour(uint32_t colour);
    void writeSolid(const Area& area);
    void writePalette(const Area& area, int n, const std::vector<uint32_t>& colours);
    void writeArea(const Area& area, const Options& options);
    void writeBlock(int x, int y, int w, int h, const Options& options);
    void writeChannel(int c, const int32_t* values, bool boosted);
    std::vector<uint32_t> coloursOf(const Area& area, std::size_t limit) const;
    bool tileChanged(int tx, int ty, int tw, int th, int& changed, int& cells) const;
    void resetContexts(const Area& area, uint32_t colour);
    uint32_t pixel(int x, int y) const
    {
        return m_pixels[std::size_t(y) * std::size_t(m_stride) + std::size_t(x)];
    }

    int m_quality;
    int32_t m_tables[4][64] = {};
    BitWriter m_out;
    const uint32_t* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    int m_cellColumns = 0;
    int m_cellRows = 0;
    std::vector<uint8_t> m_mask;
    bool m_maskVaries = false;
    std::vector<uint32_t> m_contexts;
    uint32_t* m_top = nullptr;
    uint32_t* m_left = nullptr;
    uint32_t m_background = 0;
    uint32_t m_twoColours[2] = {};
    uint32_t m_colourList[FenraCore::kListEntries] = {};
    int32_t m_dc[3] = {};
    int32_t m_kDc[3] = {};
    int32_t m_kAc[3] = {};
};
