#pragma once
// A reference NC encoder written from the stream syntax: it cuts a picture of
// 0x00RRGGBB pixels into 8 x 8 blocks and codes each as skipped, as a palette
// block (lossless, up to 8 explicit colours) or as a DCT block at the
// encoder's quality, keeping the same colour list, context row and DC
// predictors as a decoder does. encode() returns a complete payload (header
// and the three sub-streams).
#include "codecs/legacy/NcQuantTables.h"
#include "codecs/legacy/encoders/BitWriter.h"

#include <cstdint>
#include <vector>

class NcEncoder
{
public:
    enum class Block { Auto, Skip, Palette, Dct };

    explicit NcEncoder(int quality = 65);

    // Table-select bit of DCT blocks: the boosted tables when true.
    void setBoosted(bool boosted) { m_boosted = boosted; }

    // kinds: one entry per block in raster order (empty: Auto for every
    // block). Auto takes a palette when the block needs at most 8 explicit
    // colours, else DCT. Throws std::invalid_argument for a Palette block that
    // needs more.
    std::vector<uint8_t> encode(const uint32_t* pixels, int width, int height, int stride,
                                const std::vector<Block>& kinds = {});

    // The sub-streams of the last picture.
    const std::vector<uint8_t>& streamA() const { return m_a.bytes(); }
    const std::vector<uint8_t>& streamB() const { return m_b.bytes(); }
    const std::vector<uint8_t>& streamC() const { return m_c.bytes(); }

    // A payload of three given sub-streams: header, then A, B and C, each
    // padded to its share.
    static std::vector<uint8_t> payload(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                        const std::vector<uint8_t>& c);

private:
    bool encodePalette(const uint32_t* pixels, int stride, int bw, int bh, uint32_t* context, uint32_t corner,
                       bool leftIsPalette, bool mustFit);
    void encodeDct(const uint32_t* pixels, int stride, int bw, int bh);
    void encodeChannel(const double* samples, const int32_t* table, int16_t& dcPredictor);

    int m_quality;
    bool m_boosted = false;
    NcQuantTables m_tables;
    BitWriter m_a;
    BitWriter m_b;
    BitWriter m_c;
    uint32_t m_colourList[20] = {};
    uint32_t m_leftColumn[8] = {};
    int16_t m_dcPredictors[3] = {};
    double m_inverse[8][8] = {};
};
