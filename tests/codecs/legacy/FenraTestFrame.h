#pragma once
// A frame buffer for Fenra decoder tests: every pixel starts as a canary
// whose fourth byte is not 0 (the decoder writes 0 there unless a colour
// delta spills into it), and the core decodes into a rectangle of it through
// row pointers, as the wrapper hands them over.
#include "codecs/legacy/FenraCore.h"

#include <cstdint>
#include <vector>

class FenraTestFrame
{
public:
    static constexpr uint32_t kCanary = 0xA5C3E1F7u;

    FenraTestFrame(int width, int height, int x, int y, int rectWidth, int rectHeight);

    // Decodes the payload (exactly its bytes, in a buffer of their own) into
    // the rectangle and returns the core's result.
    int decode(FenraCore& core, const std::vector<uint8_t>& payload);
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

private:
    int m_width;
    int m_height;
    int m_x;
    int m_y;
    int m_rectWidth;
    int m_rectHeight;
    std::vector<uint32_t> m_pixels;
};
