/*
 * Codes a picture of 32-bit pixels as one bit stream, using solid, palette or DCT coding for tiles
 * and their 8 x 8 cells. encode resets the state, writes the change mask and lets writeContent
 * walk the tiles, which hands areas to the solid, palette and block writers. These share the
 * colour list, background, two-colour pair, border contexts, DC values and code parameters, and
 * update them as they write. Later codes depend on that state, so the order of writing is part of
 * the format.
 */
#include "codecs/legacy/encoders/FenraEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

constexpr double fenraEncPi = 3.14159265358979323846;

// Sum of the differences in the low three bytes, from 0 to 765; the fourth byte does not count.
int fenraEncDistance(uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return sum;
}

// Returns the colour itself, not its index. n must be at least 1, and on a tie the lower entry
// wins because the comparison is strict.
uint32_t fenraEncNearest(uint32_t colour, const uint32_t* palette, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (fenraEncDistance(colour, palette[i]) < fenraEncDistance(colour, palette[best]))
            best = i;
    return palette[best];
}

// Reconstruction of band value v (> 0) with step q, as the decoder forms it.
int64_t fenraEncLevel(int64_t v, int32_t q)
{
    // The added part depends on the size of v. With q = 80, v = 1 gives 80 + 10 = 90, v = 2 gives
    // 170 and v = 3 gives 240 + 20 = 260.
    return v * q + (v > 2 ? q >> 2 : q >> 3);
}

} // namespace

// The four tables depend on the quality alone, so they are built once here and serve each later
// call of encode.
FenraEncoder::FenraEncoder(int quality) : m_quality(quality)
{
    if (quality < 0 || quality > FenraCore::kMaxQuality)
        throw std::invalid_argument("FenraEncoder: quality out of range");
    FenraCore::buildTables(quality, m_tables);
}

// Solves r = luma + alpha * cu - beta * cv, g = luma - gamma * (cu + cv) and b = luma + alpha * cv
// - beta * cu for luma, cu and cv.
void FenraEncoder::toSamples(uint32_t pixel, double& y, double& u, double& v)
{
    const double r = double((pixel >> 16) & 0xFF);
    const double g = double((pixel >> 8) & 0xFF);
    const double b = double(pixel & 0xFF);
    // Pixel units per unit of u and v (the decoder's (U + 2048) >> 12).
    const double alpha = 6028.0 / 65536.0;
    const double beta = 432.0 / 65536.0;
    const double gamma = 2799.0 / 65536.0;
    // r - b depends only on cu - cv, and r + b - 2g only on cu + cv, so each can be found by one
    // division. For a grey pixel both are 0 and luma equals g.
    const double difference = (r - b) / (alpha + beta);
    const double sum = (r + b - 2.0 * g) / (alpha - beta + 2.0 * gamma);
    const double cu = (sum + difference) / 2.0;
    const double cv = (sum - difference) / 2.0;
    const double luma = g + gamma * sum;
    // One pixel level is 65536 units of y, centred on 127.5: grey 128 gives 32768.
    y = (luma - 127.5) * 65536.0;
    u = cu * 4096.0;
    v = cv * 4096.0;
}

std::vector<uint8_t> FenraEncoder::encode(const uint32_t* pixels, int width, int height, int stride,
                                          const Options& options)
{
    // Everything carried from block to block is set anew below, so an encoder can be used for
    // several pictures and each stream stands alone.
    m_out = BitWriter();
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_cellColumns = (width + 7) / 8;
    m_cellRows = (height + 7) / 8;
    // One array holds the row of top contexts, a spare entry and the column of left contexts. The
    // spare one makes m_left[-1] valid, which writePalette uses for areas in the first row.
    m_contexts.assign(std::size_t(width) + 1 + std::size_t(height), 0xFFFFFFu);
    m_top = m_contexts.data();
    m_left = m_contexts.data() + width + 1;
    FenraCore::initialColourList(m_colourList);
    m_background = 0xFFFFFFu;
    m_twoColours[0] = 0xFFFFFFu;
    m_twoColours[1] = 0;
    for (int c = 0; c < 3; ++c)
        m_dc[c] = m_kDc[c] = m_kAc[c] = 0;

    m_out.bits(188, 9);
    m_out.bits(uint32_t(options.maskMode), 2);
    m_maskVaries = options.maskMode != 2;
    writeMask(options);
    // In mode 0 no cell has changed, so the stream carries neither a quality nor any content.
    if (options.maskMode != 0) {
        m_out.bits(220, 9);
        m_out.bits(uint32_t(m_quality), 7);
        writeContent(options);
    }
    m_out.bits(172, 9);
    return m_out.bytes();
}

// Modes 0 and 2 mean that no cell or every cell has changed and need no further bits. Mode 1 needs
// one entry in options.changed per cell, row by row, and writes only where the prediction fails.
void FenraEncoder::writeMask(const Options& options)
{
    const std::size_t cells = std::size_t(m_cellColumns) * std::size_t(m_cellRows);
    if (options.maskMode != 1) {
        m_mask.assign(cells, options.maskMode == 0 ? 0 : 1);
        return;
    }
    if (options.changed.size() != cells)
        throw std::invalid_argument("FenraEncoder: one mask entry per cell needed");
    m_mask.assign(cells, 0);
    // The cells whose value differs from the decoder's prediction flip.
    std::vector<std::size_t> flips;
    uint8_t value = 0;
    for (int row = 0; row < m_cellRows; ++row)
        for (int col = 0; col < m_cellColumns; ++col) {
            const std::size_t index = std::size_t(row) * std::size_t(m_cellColumns) + std::size_t(col);
            // In the first row a cell is predicted from its left neighbour, starting from 0.
            // Below, it takes the value above if left and above-left agree, otherwise the left
            // one: with above 1, above-left 0 and left 0, the prediction is 1. The first column
            // takes the value above.
            if (row > 0) {
                const uint8_t a = m_mask[index - std::size_t(m_cellColumns)];
                const uint8_t d = col > 0 ? m_mask[index - std::size_t(m_cellColumns) - 1] : a;
                const uint8_t l = col > 0 ? value : a;
                value = l == d ? a : l;
            }
            const uint8_t wanted = options.changed[index] ? 1 : 0;
            if (wanted != value)
                flips.push_back(index);
            // The next prediction must start from the real value, not from the predicted one.
            value = wanted;
            m_mask[index] = value;
        }
    std::size_t next = 0;
    for (std::size_t flip : flips) {
        // Codes the distance from the cell after the last flip, plus 1, because 0 is the end mark.
        // Flips at 2 and 5 are written as 3 and 3.
        m_out.eg(uint32_t(flip - next + 1), 3);
        next = flip + 1;
    }
    // The end mark is left out when the last flip is the very last cell, as nothing can follow it.
    if (flips.empty() || flips.back() + 1 != cells)
        m_out.eg(0, 3);
}

// Counts the tile's cells and the changed ones among them, with cut-off cells at the picture's
// edge counted as whole. True means that the tile can be coded as a unit; false with a nonzero
// count means a mixture.
bool FenraEncoder::tileChanged(int tx, int ty, int tw, int th, int& changed, int& cells) const
{
    changed = 0;
    cells = 0;
    for (int cy = ty / 8; cy < (ty + th + 7) / 8; ++cy)
        for (int cx = tx / 8; cx < (tx + tw + 7) / 8; ++cx) {
            ++cells;
            changed += m_mask[std::size_t(cy) * std::size_t(m_cellColumns) + std::size_t(cx)] ? 1 : 0;
        }
    return !m_maskVaries || changed == cells;
}

// Lists the distinct colours in scan order and stops as soon as limit + 1 are found. A result
// longer than limit therefore means too many colours, and a shorter one is complete.
std::vector<uint32_t> FenraEncoder::coloursOf(const Area& area, std::size_t limit) const
{
    std::vector<uint32_t> colours;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const uint32_t p = pixel(x, y);
            if (std::find(colours.begin(), colours.end(), p) == colours.end()) {
                colours.push_back(p);
                if (colours.size() > limit)
                    return colours;
            }
        }
    return colours;
}

void FenraEncoder::writeContent(const Options& options)
{
    int tileWidth;
    int tileHeight;
    FenraCore::tileSize(m_height, tileWidth, tileHeight);
    for (int ty = 0; ty < m_height; ty += tileHeight) {
        const int th = std::min(tileHeight, m_height - ty);
        for (int tx = 0; tx < m_width;) {
            const int tw = std::min(tileWidth, m_width - tx);
            const bool last = tx + tw >= m_width;
            const Area tile{tx, ty, tw, th};
            int changed;
            int cells;
            // A tile that is not wholly changed gets no kind of its own: its changed cells are
            // written one by one, and a tile without changes writes nothing.
            if (!tileChanged(tx, ty, tw, th, changed, cells)) {
                if (changed != 0)
                    writeCells(tile, options);
                tx += tw;
                continue;
            }
            Kind kind = options.tileKind;
            // With a limit of 3, a size of 4 stands for any larger number and selects Cells.
            const std::vector<uint32_t> colours = coloursOf(tile, 3);
            if (kind == Kind::Auto)
                kind = colours.size() == 1   ? Kind::Solid
                       : colours.size() == 2 ? Kind::TwoColour
                       : colours.size() == 3 ? Kind::ThreeColour
                                             : Kind::Cells;
            // NColour exists only for cells, so a tile asked to use it is split.
            if (kind == Kind::NColour)
                kind = Kind::Cells;
            // The following tiles an area may cover: every cell changed and
            // the area's content still fits the kind.
            const auto widen = [&](std::size_t maxColours) {
                // Counts the tiles to the right that can join this one; maxColours 0 means that
                // colours do not matter, as for DCT.
                int count = 0;
                if (!options.merge || last)
                    return count;
                for (int x = tx + tw; x < m_width; x += tileWidth) {
                    const int w = std::min(tileWidth, m_width - x);
                    int c;
                    int n;
                    if (!tileChanged(x, ty, w, th, c, n))
                        break;
                    // The colours are counted over the whole joined area, not for the new tile
                    // alone; otherwise two solid tiles of different colours would merge.
                    if (maxColours != 0 &&
                        coloursOf(Area{tx, ty, x + w - tx, th}, maxColours).size() > maxColours)
                        break;
                    ++count;
                }
                return count;
            };
            // The last tile of a row may be narrower. With tiles of 64 in a width of 150, two
            // tiles from 64 on span 86 pixels, not 128.
            const auto spanOf = [&](int count) { return std::min(count * tileWidth, m_width - tx); };
            if (kind == Kind::Solid || kind == Kind::TwoColour) {
                const std::size_t maxColours = kind == Kind::Solid ? 1 : 2;
                if (colours.size() > maxColours)
                    throw std::invalid_argument("FenraEncoder: too many colours for the tile's kind");
                m_out.bits(kind == Kind::Solid ? 1 : 2, 2);
                const int more = widen(maxColours);
                // In the last column no tile can follow, so the count is not written.
                if (!last)
                    m_out.aeg(uint32_t(more), 1);
                const Area area{tx, ty, spanOf(more + 1), th};
                if (kind == Kind::Solid)
                    writeSolid(area);
                else
                    writePalette(area, 2, coloursOf(area, 2));
                tx += area.w;
            } else if (kind == Kind::ThreeColour) {
                if (colours.size() > 3)
                    throw std::invalid_argument("FenraEncoder: too many colours for the tile's kind");
                m_out.bits(3, 2);
                writePalette(tile, 3, colours);
                tx += tw;
            } else if (kind == Kind::Dct) {
                m_out.bits(0, 2);
                // DCT and Cells share the code 0 and differ in the next value: 0 means cells,
                // while a larger one is the number of joined DCT tiles. In the last column a
                // single bit is enough.
                const int more = widen(0);
                if (last)
                    m_out.bits(1, 1);
                else
                    m_out.aeg(uint32_t(more + 1), 1);
                const Area area{tx, ty, spanOf(more + 1), th};
                writeArea(area, options);
                tx += area.w;
            } else {
                m_out.bits(0, 2);
                if (last)
                    m_out.bits(0, 1);
                else
                    m_out.aeg(0, 1);
                writeCells(tile, options);
                tx += tw;
            }
        }
    }
}

void FenraEncoder::writeCells(const Area& tile, const Options& options)
{
    for (int y = tile.y; y < tile.y + tile.h; y += 8)
        for (int x = tile.x; x < tile.x + tile.w; x += 8) {
            if (!m_mask[std::size_t(y / 8) * std::size_t(m_cellColumns) + std::size_t(x / 8)])
                continue;
            // Cells are cut at the tile's border, so the last ones can be smaller than 8 x 8.
            const Area cell{x, y, std::min(8, tile.x + tile.w - x), std::min(8, tile.y + tile.h - y)};
            // Up to 8 colours fit a palette; a ninth stops the search and makes the automatic
            // choice DCT.
            const std::vector<uint32_t> colours = coloursOf(cell, 8);
            Kind kind = options.cellKind;
            if (kind == Kind::Auto || kind == Kind::Cells)
                kind = colours.size() == 1   ? Kind::Solid
                       : colours.size() == 2 ? Kind::TwoColour
                       : colours.size() == 3 ? Kind::ThreeColour
                       : colours.size() <= 8 ? Kind::NColour
                                             : Kind::Dct;
            const std::size_t maxColours = kind == Kind::Solid         ? 1
                                           : kind == Kind::TwoColour   ? 2
                                           : kind == Kind::ThreeColour ? 3
                                                                       : 8;
            // Only a kind forced through the options can fail here, since the automatic choice
            // fits the count. Too few colours are accepted, as writePalette fills the gaps.
            if (kind != Kind::Dct && colours.size() > maxColours)
                throw std::invalid_argument("FenraEncoder: too many colours for the cell's kind");
            switch (kind) {
            case Kind::Solid:
                m_out.aeg(1, 1);
                writeSolid(cell);
                break;
            case Kind::TwoColour:
                m_out.aeg(2, 1);
                writePalette(cell, 2, colours);
                break;
            case Kind::ThreeColour:
                m_out.aeg(3, 1);
                writePalette(cell, 3, colours);
                break;
            case Kind::NColour: {
                // Values 0 to 3 already stand for DCT, solid, two and three colours, so a cell
                // forced to NColour with fewer colours still announces 4.
                const int n = std::max(4, int(colours.size()));
                m_out.aeg(uint32_t(n), 1);
                writePalette(cell, n, colours);
                break;
            }
            default:
                m_out.aeg(0, 1);
                writeArea(cell, options);
                break;
            }
        }
}

// A colour found in the list is coded by its index, a new one as differences from the nearest
// entry. Either way it moves to the front, so colours in recent use get small indices.
void FenraEncoder::writeColour(uint32_t colour)
{
    int entry = -1;
    for (int i = 0; i < FenraCore::kListEntries; ++i)
        if (m_colourList[i] == colour) {
            entry = i;
            break;
        }
    if (entry >= 0) {
        m_out.bits(1, 1);
        m_out.aeg(uint32_t(entry), 2);
    } else {
        int base = 0;
        for (int i = 1; i < FenraCore::kListEntries; ++i)
            if (fenraEncDistance(colour, m_colourList[i]) < fenraEncDistance(colour, m_colourList[base]))
                base = i;
        m_out.bits(0, 1);
        m_out.aeg(uint32_t(base), 1);
        for (int shift = 0; shift < 24; shift += 8) {
            // Channels go from the low byte up, and a sign follows only a nonzero difference. From
            // 0x102030 to 0x0E2030 the values are 0, 0 and 2, the last with sign bit 1.
            const int d = int((colour >> shift) & 0xFF) - int((m_colourList[base] >> shift) & 0xFF);
            m_out.eg(uint32_t(std::abs(d)), 1);
            if (d != 0)
                m_out.bits(d < 0 ? 1 : 0, 1);
        }
        // Makes the shift below cover the whole list, so the last entry drops out.
        entry = FenraCore::kListEntries - 1;
    }
    // Only the entries before the found one move back: using C in A, B, C, D gives C, A, B, D. The
    // ranges overlap, hence memmove.
    std::memmove(m_colourList + 1, m_colourList, std::size_t(entry) * sizeof(uint32_t));
    m_colourList[0] = colour;
}

// Used after solid and DCT areas. DCT pixels are not reproduced exactly, so the contexts take one
// known colour instead of source pixels.
void FenraEncoder::resetContexts(const Area& area, uint32_t colour)
{
    std::fill(m_top + area.x, m_top + area.x + area.w, colour);
    std::fill(m_left + area.y, m_left + area.y + area.h, colour);
}

void FenraEncoder::writeSolid(const Area& area)
{
    // The first pixel speaks for the area; the callers have checked that it holds a single colour.
    const uint32_t colour = pixel(area.x, area.y);
    if (colour == m_background) {
        m_out.bits(0, 1);
    } else {
        m_out.bits(1, 1);
        writeColour(colour);
        m_background = colour;
    }
    resetContexts(area, m_background);
}

void FenraEncoder::writePalette(const Area& area, int n, const std::vector<uint32_t>& colours)
{
    uint32_t palette[8];
    // The two-colour pair outlives the area, so a following area with the same two colours costs
    // one bit. Larger palettes are written in full each time.
    if (n == 2) {
        bool keep[2] = {false, false};
        for (int i = 0; i < 2; ++i)
            keep[i] = std::find(colours.begin(), colours.end(), m_twoColours[i]) != colours.end();
        std::vector<uint32_t> missing;
        for (uint32_t c : colours)
            if (c != m_twoColours[0] && c != m_twoColours[1])
                missing.push_back(c);
        if (missing.empty()) {
            m_out.bits(0, 1);
        } else {
            m_out.bits(1, 1);
            // A slot is replaced only if the area does not use its colour and a new one is
            // waiting. With the pair white and black and an area of white and red, slot 0 gets a 0
            // bit, and slot 1 gets a 1 bit and red.
            for (int i = 0; i < 2; ++i) {
                if (!keep[i] && !missing.empty()) {
                    m_out.bits(1, 1);
                    writeColour(missing.front());
                    m_twoColours[i] = missing.front();
                    missing.erase(missing.begin());
                } else {
                    m_out.bits(0, 1);
                }
            }
        }
        palette[0] = m_twoColours[0];
        palette[1] = m_twoColours[1];
    } else {
        std::vector<uint32_t> entries = colours;
        // Distinct fillers up to n entries.
        for (uint32_t filler = 0x010203u; int(entries.size()) < n; filler += 0x010101u)
            if (std::find(entries.begin(), entries.end(), filler) == entries.end())
                entries.push_back(filler);
        for (int i = 0; i < n; ++i) {
            palette[i] = entries[std::size_t(i)];
            writeColour(palette[i]);
        }
    }

    // Contexts are moved to the nearest palette colour, so every prediction below is a palette
    // entry. The short codes for two and three colours rely on this. Along the picture's edge
    // there is no neighbour, and palette[0] is used.
    for (int c = area.x; c < area.x + area.w; ++c)
        m_top[c] = area.y > 0 ? fenraEncNearest(m_top[c], palette, n) : palette[0];
    for (int r = area.y; r < area.y + area.h; ++r)
        m_left[r] = area.x > 0 ? fenraEncNearest(m_left[r], palette, n) : palette[0];
    // Makes the corner equal to the first left context, so the area's first pixel is predicted
    // from above. For an area in row 0 this writes the spare entry.
    m_left[area.y - 1] = m_left[area.y];

    // First pass: which pixels are explicit, and their bits.
    struct Explicit
    {
        std::size_t index;
        uint32_t code;
        int width;
    };
    std::vector<Explicit> explicits;
    std::size_t index = 0;
    for (int r = 0; r < area.h; ++r) {
        uint32_t left = m_left[area.y + r];
        // From the second row on, this entry already holds the last pixel of the row before,
        // stored at the end of this loop.
        uint32_t previousAbove = m_left[area.y + r - 1];
        for (int c = 0; c < area.w; ++c, ++index) {
            const uint32_t above = m_top[area.x + c];
            // If above-left equals left, the pixel above is the guess, otherwise the left one:
            // above-left A, left A and above B predict B.
            const uint32_t prediction = previousAbove == left ? above : left;
            const uint32_t actual = pixel(area.x + c, area.y + r);
            if (actual != prediction) {
                // Only wrong predictions are recorded. Four colours need a 2-bit index and five to
                // eight need 3 bits; with two colours the position alone says that it is the other
                // one.
                if (n >= 4) {
                    const int i = int(std::find(palette, palette + n, actual) - palette);
                    explicits.push_back({index, uint32_t(i), n > 4 ? 3 : 2});
                } else if (n == 2) {
                    explicits.push_back({index, 0, 0});
                } else {
                    // One bit separates the two colours that were not predicted. If palette[1] was
                    // predicted, 1 means palette[0] and 0 means palette[2].
                    uint32_t b;
                    if (prediction == palette[0])
                        b = actual == palette[1];
                    else if (prediction == palette[1])
                        b = actual == palette[0];
                    else
                        b = actual == palette[0];
                    explicits.push_back({index, b, 1});
                }
            }
            previousAbove = above;
            // Takes the real pixel over the old context, whose value above has been saved for the
            // next column. After the area, m_top holds its last row and m_left its last column for
            // the neighbours that follow.
            m_top[area.x + c] = actual;
            left = actual;
        }
        m_left[area.y + r] = left;
    }
    const int runCode = n > 3 ? 1 : 2;
    const std::size_t total = std::size_t(area.w) * std::size_t(area.h);
    std::size_t next = 0;
    for (const Explicit& e : explicits) {
        // Codes the correctly predicted pixels before this one, plus 1, since 0 ends the area.
        // Explicit pixels 3 and 4 give 4 and 1, then the 0 unless the area ends at pixel 4.
        m_out.aeg(uint32_t(e.index - next + 1), runCode);
        m_out.bits(e.code, e.width);
        next = e.index + 1;
    }
    if (explicits.empty() || explicits.back().index + 1 != total)
        m_out.aeg(0, runCode);
}

void FenraEncoder::writeArea(const Area& area, const Options& options)
{
    for (int y = area.y; y < area.y + area.h; y += 8)
        for (int x = area.x; x < area.x + area.w; x += 8)
            writeBlock(x, y, std::min(8, area.x + area.w - x), std::min(8, area.y + area.h - y), options);
    resetContexts(area, m_background);
}

void FenraEncoder::writeBlock(int x, int y, int w, int h, const Options& options)
{
    // Samples in the order the decoder converts them (i * w + j); the rest
    // of the 8 x 8 block repeats the block's mean.
    double samples[3][64];
    double mean[3] = {0, 0, 0};
    const int count = w * h;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            double s[3];
            toSamples(pixel(x + j, y + i), s[0], s[1], s[2]);
            for (int c = 0; c < 3; ++c) {
                // Partial blocks are packed without gaps: with w = 5, the first pixel of the
                // second row is sample 5, not 8. The mean put after them leaves the block's
                // average as it was.
                samples[c][i * w + j] = s[c];
                mean[c] += s[c] / count;
            }
        }
    for (int c = 0; c < 3; ++c)
        for (int k = count; k < 64; ++k)
            samples[c][k] = mean[c];

    // Quantised values: DC as the new dc value, AC as signed band values.
    int32_t values[3][64];
    bool anyAc = false;
    for (int c = 0; c < 3; ++c) {
        // Tables 0 and 1 are for luma and chroma, and 2 and 3 are their boosted forms.
        const int32_t* table = m_tables[(options.boosted ? 2 : 0) + (c != 0 ? 1 : 0)];
        for (int p = 0; p < 64; ++p) {
            const int fv = p >> 3;
            const int fu = p & 7;
            double sum = 0;
            for (int yy = 0; yy < 8; ++yy)
                for (int xx = 0; xx < 8; ++xx)
                    sum += samples[c][yy * 8 + xx] * std::cos((2 * xx + 1) * fu * fenraEncPi / 16) *
                           std::cos((2 * yy + 1) * fv * fenraEncPi / 16);
            const double cu = fu == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = fv == 0 ? std::sqrt(0.5) : 1.0;
            // The scaled result for a flat block is the sample value itself: a level s sums to
            // 64s, f is 8s, and the two scales together divide by 8.
            const double f = 0.25 * cu * cv * sum;
            const double scaleU =
                fu == 0 ? 1.0 / (2.0 * std::sqrt(2.0)) : std::cos(fu * fenraEncPi / 16) / 2.0;
            const double scaleV =
                fv == 0 ? 1.0 / (2.0 * std::sqrt(2.0)) : std::cos(fv * fenraEncPi / 16) / 2.0;
            const double target = f * scaleU * scaleV;
            if (p == 0) {
                values[c][0] = int32_t(std::lround(target / table[0]));
                continue;
            }
            const double magnitude = std::fabs(target);
            // The reconstruction lies above v * q, so the plain quotient need not be the best
            // value and its neighbours are tried too. 0 starts as the best: with a table entry of
            // 80, a magnitude of 40 stays 0, because level 1 gives 90 and a larger error.
            const int64_t guess = int64_t(magnitude / table[p]);
            int64_t best = 0;
            double bestError = magnitude;
            for (int64_t v = std::max<int64_t>(1, guess - 1); v <= guess + 1; ++v) {
                const double error = std::fabs(double(fenraEncLevel(v, table[p])) - magnitude);
                if (error < bestError) {
                    best = v;
                    bestError = error;
                }
            }
            values[c][p] = int32_t(target < 0 ? -best : best);
            anyAc = anyAc || best != 0;
        }
    }

    // A block without AC in any channel is coded as a repeat or by DC alone. The block codes are
    // 0, 11, 100 and 101, none of which begins another.
    if (!anyAc) {
        const bool same = values[0][0] == m_dc[0] && values[1][0] == m_dc[1] && values[2][0] == m_dc[2];
        if (same && options.repeatBlocks) {
            m_out.bits(5, 3);
            // A repeat leaves m_dc as it is but still clears the parameters, which the next
            // block's codes depend on.
            for (int c = 0; c < 3; ++c)
                m_kDc[c] = m_kAc[c] = 0;
            return;
        }
        m_out.bits(3, 2);
        for (int c = 0; c < 3; ++c) {
            const int32_t a = values[c][0] - m_dc[c];
            // The difference is written with the parameter from the block before; only then does
            // its own size set the next one.
            m_out.aeg(uint32_t(std::abs(a)), m_kDc[c]);
            m_kDc[c] = FenraCore::dcParameter(FenraCore::valueClass(uint32_t(std::abs(a))));
            if (a != 0)
                m_out.bits(a < 0 ? 1 : 0, 1);
            m_dc[c] = values[c][0];
            m_kAc[c] = 0;
        }
        return;
    }
    if (options.boosted)
        m_out.bits(4, 3);
    else
        m_out.bits(0, 1);
    for (int c = 0; c < 3; ++c)
        writeChannel(c, values[c], options.boosted);
}

void FenraEncoder::writeChannel(int c, const int32_t* values, bool)
{
    const int32_t a = values[0] - m_dc[c];
    const uint32_t magnitude = uint32_t(std::abs(a));
    m_out.aeg(magnitude, m_kDc[c]);
    m_kDc[c] = FenraCore::dcParameter(FenraCore::valueClass(magnitude));
    if (a != 0)
        m_out.bits(a < 0 ? 1 : 0, 1);
    m_dc[c] = values[0];
    bool ac = false;
    for (int p = 1; p < 64; ++p)
        ac = ac || values[p] != 0;
    // The flag for empty AC is written only while the parameter is 0. Otherwise an empty channel
    // is spelled out as three bands with count 0.
    if (m_kAc[c] == 0) {
        m_out.bits(ac ? 0 : 1, 1);
        if (!ac)
            return;
    }
    for (int band = 2; band >= 0; --band) {
        const uint8_t* positions = FenraCore::bandPositions(band);
        uint32_t count = 0;
        // count ends one past the last nonzero value, so the trailing zeros of a band are not
        // written.
        for (uint32_t i = 0; i < 21; ++i)
            if (values[positions[i]] != 0)
                count = i + 1;
        m_out.aeg(count, m_kAc[c]);
        // The first band written uses the parameter from the block before; its count then sets the
        // one for the other two bands and for the next block.
        if (band == 2)
            m_kAc[c] = FenraCore::countParameter(FenraCore::valueClass(count));
        int c1 = 0;
        int c2 = 0;
        for (uint32_t position = count; position >= 1; --position) {
            const int32_t v = values[positions[position - 1]];
            const uint32_t m = uint32_t(std::abs(v));
            // The value at the highest position cannot be 0, so 1 is taken off. Values 5, 0, -2
            // are written from the end as 1 with sign 1, then 0 without a sign, then 5 with sign
            // 0.
            if (position == count)
                m_out.aeg(m - 1, 0);
            else
                m_out.aeg(m, FenraCore::bandValueParameter(c2, c1));
            // c1 and c2 keep the classes of the last two values, newest in c1, to choose the next
            // parameter; they start at 0 in each band.
            c2 = c1;
            c1 = FenraCore::valueClass(m);
            if (v != 0)
                m_out.bits(v < 0 ? 1 : 0, 1);
        }
    }
}
