#pragma once
// The dequantisation tables of NC's DCT blocks for one quality: four tables
// of 64 entries in raster order, scaled by 2^18 (0 luma, 1 chroma, 2 boosted
// luma, 3 boosted chroma), built in single precision exactly as the encoder
// builds them; this file is compiled without contracted multiply-adds.
// The four base matrices are shared with the other DCT codec of the system.
#include <cstdint>

class NcQuantTables
{
public:
    // Highest quality a picture may name; 101 selects the flat tables.
    static constexpr int kMaxQuality = 101;

    // Builds the tables for quality 65.
    NcQuantTables();

    // 0 <= quality <= kMaxQuality.
    void build(int quality);

    int quality() const { return m_quality; }
    const int32_t* table(int t) const { return m_tables[t]; }

    // Base matrix t (0 ... 3), 64 entries in raster order.
    static const uint8_t* baseMatrix(int t);
    // The frequency weight of raster position i.
    static float weight(int i);

private:
    alignas(16) int32_t m_tables[4][64];
    int m_quality = -1;
};
