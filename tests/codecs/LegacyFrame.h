#pragma once
// A frame buffer for the legacy decoders' tests: every pixel starts as a
// canary, and the region types the decoders take are made over it.
#include "codecs/ImageRegion.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QxCodecsTest {

class LegacyFrame
{
public:
    static constexpr uint32_t kCanary = 0xC3A55A3Cu;

    LegacyFrame(int width, int height);

    std::shared_ptr<KvrCodec::ImageRegion> target() const { return m_target; }
    // A source region over payload for the rectangle.
    static std::shared_ptr<KvrCodec::ImageRegion> source(std::vector<uint8_t>& payload, int x, int y,
                                                         int width, int height, int frameWidth);

    uint32_t at(int x, int y) const { return m_pixels->at(static_cast<size_t>(y) * m_width + x); }
    // Whether every pixel outside the rectangle is still the canary.
    bool canariesOutside(int x, int y, int width, int height) const;
    // Whether the rectangle holds the picture (rows of width pixels).
    bool holds(int x, int y, int width, int height, const std::vector<uint32_t>& picture) const;
    // Whether no pixel was written.
    bool untouched() const { return canariesOutside(0, 0, 0, 0); }

private:
    int m_width;
    int m_height;
    std::shared_ptr<std::vector<uint32_t>> m_pixels;
    std::shared_ptr<KvrCodec::ImageRegion> m_target;
};

// Screen-like test pictures of 0x00RRGGBB pixels: few colours per 8 x 8 block
// (palette content) when flat, a smooth gradient with noise otherwise.
std::vector<uint32_t> legacyPicture(int width, int height, bool flat, uint32_t seed);

} // namespace QxCodecsTest
