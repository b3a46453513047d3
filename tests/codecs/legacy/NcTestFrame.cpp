#include "NcTestFrame.h"

#include "codecs/legacy/NcBaseDecoderPortable.h"
#include "codecs/legacy/NcBaseDecoderSse2.h"
#include "codecs/legacy/NcSubStreams.h"

#include <stdexcept>

NcTestFrame::NcTestFrame(int width, int height, int x, int y, int rectWidth, int rectHeight)
    : m_width(width), m_height(height), m_x(x), m_y(y), m_rectWidth(rectWidth), m_rectHeight(rectHeight),
      m_pixels(std::size_t(width) * std::size_t(height), kCanary)
{
    if (x < 0 || y < 0 || x + rectWidth > width || y + rectHeight > height)
        throw std::invalid_argument("NcTestFrame: rectangle outside the frame");
}

int NcTestFrame::decode(NcBaseDecoder& decoder, const std::vector<uint8_t>& payload)
{
    NcSubStreams streams;
    if (!streams.parse(payload.data(), payload.size()))
        return -2;
    return decoder.decode(m_pixels.data() + std::size_t(m_y) * std::size_t(m_width) + std::size_t(m_x),
                          m_width, m_rectWidth, m_rectHeight, streams);
}

void NcTestFrame::fillRect(uint32_t value)
{
    for (int y = 0; y < m_rectHeight; ++y)
        for (int x = 0; x < m_rectWidth; ++x)
            m_pixels[std::size_t(m_y + y) * std::size_t(m_width) + std::size_t(m_x + x)] = value;
}

bool NcTestFrame::canariesIntact() const
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const bool inside = x >= m_x && x < m_x + m_rectWidth && y >= m_y && y < m_y + m_rectHeight;
            if (!inside && at(x, y) != kCanary)
                return false;
        }
    return true;
}

std::vector<uint32_t> NcTestFrame::rectPixels() const
{
    std::vector<uint32_t> out;
    for (int y = 0; y < m_rectHeight; ++y)
        for (int x = 0; x < m_rectWidth; ++x)
            out.push_back(rect(x, y));
    return out;
}

std::vector<std::string> NcTestFrame::backends()
{
#if defined(QX_NC_HAVE_SSE2)
    return {"portable", "sse2"};
#else
    return {"portable"};
#endif
}

std::unique_ptr<NcBaseDecoder> NcTestFrame::makeDecoder(const std::string& backend)
{
#if defined(QX_NC_HAVE_SSE2)
    if (backend == "sse2")
        return std::make_unique<NcBaseDecoderSse2>();
#endif
    if (backend == "portable")
        return std::make_unique<NcBaseDecoderPortable>();
    throw std::invalid_argument("NcTestFrame: unknown back end " + backend);
}
