#include "FenraTestFrame.h"

#include <algorithm>
#include <memory>

FenraTestFrame::FenraTestFrame(int width, int height, int x, int y, int rectWidth, int rectHeight)
    : m_width(width), m_height(height), m_x(x), m_y(y), m_rectWidth(rectWidth), m_rectHeight(rectHeight),
      m_pixels(std::size_t(width) * std::size_t(height), kCanary)
{
}

int FenraTestFrame::decode(FenraCore& core, const std::vector<uint8_t>& payload)
{
    std::vector<uint32_t*> rows(static_cast<std::size_t>(m_rectHeight));
    for (int i = 0; i < m_rectHeight; ++i)
        rows[std::size_t(i)] =
            m_pixels.data() + std::size_t(m_y + i) * std::size_t(m_width) + std::size_t(m_x);
    // A buffer of exactly the payload's size, so that ASan sees any read past
    // it.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[payload.size()]);
    std::copy(payload.begin(), payload.end(), bytes.get());
    const uint8_t* data = payload.empty() ? nullptr : bytes.get();
    return core.decode(m_rectWidth, m_rectHeight, data, payload.size(), rows.data());
}

void FenraTestFrame::fillRect(uint32_t value)
{
    for (int y = 0; y < m_rectHeight; ++y)
        for (int x = 0; x < m_rectWidth; ++x)
            m_pixels[std::size_t(m_y + y) * std::size_t(m_width) + std::size_t(m_x + x)] = value;
}

bool FenraTestFrame::canariesIntact() const
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const bool inside = x >= m_x && x < m_x + m_rectWidth && y >= m_y && y < m_y + m_rectHeight;
            if (!inside && at(x, y) != kCanary)
                return false;
        }
    return true;
}

std::vector<uint32_t> FenraTestFrame::rectPixels() const
{
    std::vector<uint32_t> out;
    for (int y = 0; y < m_rectHeight; ++y)
        for (int x = 0; x < m_rectWidth; ++x)
            out.push_back(rect(x, y));
    return out;
}
