/*
 * Lets a decoder test write into one rectangle of a larger frame and then detect writes that
 * strayed outside it. The constructor fixes the rectangle, and the later loops rely on its bounds
 * check because they index without one.
 */
#include "CanaryFrame.h"

#include <stdexcept>

CanaryFrame::CanaryFrame(int width, int height, int x, int y, int rectWidth, int rectHeight)
    : m_width(width), m_height(height), m_x(x), m_y(y), m_rectWidth(rectWidth), m_rectHeight(rectHeight),
      m_pixels(std::size_t(width) * std::size_t(height), kCanary)
{
    // Touching the edge is allowed: x 56 with rectWidth 8 fits a width of 64.
    if (x < 0 || y < 0 || x + rectWidth > width || y + rectHeight > height)
        throw std::invalid_argument("CanaryFrame: rectangle outside the frame");
}

void CanaryFrame::fillRect(uint32_t value)
{
    for (int y = 0; y < m_rectHeight; ++y)
        for (int x = 0; x < m_rectWidth; ++x)
            m_pixels[std::size_t(m_y + y) * std::size_t(m_width) + std::size_t(m_x + x)] = value;
}

bool CanaryFrame::canariesIntact() const
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const bool inside = x >= m_x && x < m_x + m_rectWidth && y >= m_y && y < m_y + m_rectHeight;
            if (!inside && at(x, y) != kCanary)
                return false;
        }
    return true;
}

std::vector<uint32_t> CanaryFrame::rectPixels() const
{
    // Pixel (x, y) of the rectangle ends up at y * m_rectWidth + x, without the frame's row gaps.
    std::vector<uint32_t> out;
    for (int y = 0; y < m_rectHeight; ++y)
        for (int x = 0; x < m_rectWidth; ++x)
            out.push_back(rect(x, y));
    return out;
}
