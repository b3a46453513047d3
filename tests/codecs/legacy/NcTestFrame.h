#pragma once
// A frame buffer for NC decoder tests: every pixel starts as a canary whose
// fourth byte is not 0 (the decoder always writes 0 there), and a rectangle
// of it receives the pictures. Also the list of the core's back ends.
#include "codecs/legacy/NcBaseDecoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NcTestFrame
{
public:
    static constexpr uint32_t kCanary = 0xA5C3E1F7u;

    NcTestFrame(int width, int height, int x, int y, int rectWidth, int rectHeight);

    // Parses the payload and decodes it into the rectangle; -2 when the
    // payload's header is refused.
    int decode(NcBaseDecoder& decoder, const std::vector<uint8_t>& payload);
    // Fills the rectangle (only it) with one pixel value.
    void fillRect(uint32_t value);

    uint32_t at(int x, int y) const
    {
        return m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)];
    }
    // The pixel (x, y) of the rectangle.
    uint32_t rect(int x, int y) const { return at(m_x + x, m_y + y); }
    // True when every pixel outside the rectangle still holds the canary.
    bool canariesIntact() const;
    // The rectangle's pixels, row by row.
    std::vector<uint32_t> rectPixels() const;
    const std::vector<uint32_t>& pixels() const { return m_pixels; }

    // The core's back ends this build has, by name ("portable", "sse2").
    static std::vector<std::string> backends();
    static std::unique_ptr<NcBaseDecoder> makeDecoder(const std::string& backend);

private:
    int m_width;
    int m_height;
    int m_x;
    int m_y;
    int m_rectWidth;
    int m_rectHeight;
    std::vector<uint32_t> m_pixels;
};
