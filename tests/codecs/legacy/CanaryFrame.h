#pragma once
// A frame buffer for the legacy decoders' tests: every pixel starts as a
// canary whose fourth byte is not 0 (the decoders write 0 there), and a
// rectangle of it receives the pictures; the rest must keep the canary.
#include <cstddef>
#include <cstdint>
#include <vector>

class CanaryFrame
{
public:
    static constexpr uint32_t kCanary = 0xA5C3E1F7u;

    // Throws std::invalid_argument when the rectangle is not inside the frame.
    CanaryFrame(int width, int height, int x, int y, int rectWidth, int rectHeight);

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

protected:
    // The rectangle's top-left pixel; rows are frameWidth() pixels apart.
    uint32_t* rectOrigin()
    {
        return m_pixels.data() + std::size_t(m_y) * std::size_t(m_width) + std::size_t(m_x);
    }
    int frameWidth() const { return m_width; }
    int rectWidth() const { return m_rectWidth; }
    int rectHeight() const { return m_rectHeight; }

private:
    int m_width;
    int m_height;
    int m_x;
    int m_y;
    int m_rectWidth;
    int m_rectHeight;
    std::vector<uint32_t> m_pixels;
};
