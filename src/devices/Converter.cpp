/*
 * Resamples interleaved chunks one channel at a time. setSource and setDestination only record
 * formats; updateFilter must follow them, since it alone computes the ratio and picks the filter,
 * and convert gives empty output before its first call.
 */
#include "devices/Converter.h"

#include <cstring>

namespace KvrAudio {

namespace {

// An unknown format counts as 0 bytes, which makes the frame size 0 and convert return no output.
unsigned bytesPerSample(int sampleFormat)
{
    return sampleFormat == Converter::Signed16 ? 2u : 0u;
}

} // namespace

Converter::Converter() : m_linear(this), m_cubic(this) {}

void Converter::setSource(unsigned channels, int sampleFormat, unsigned sampleRate)
{
    m_srcChannels = channels;
    m_srcFormat = sampleFormat;
    m_srcRate = sampleRate;
    m_srcFrameBytes = channels * bytesPerSample(sampleFormat);
}

void Converter::setDestination(unsigned channels, int sampleFormat, unsigned sampleRate)
{
    m_dstChannels = channels;
    m_dstFormat = sampleFormat;
    m_dstRate = sampleRate;
    m_dstFrameBytes = channels * bytesPerSample(sampleFormat);
}

void Converter::updateFilter()
{
    m_ratio = m_srcRate == 0 ? 0.0f : static_cast<float>(m_dstRate) / static_cast<float>(m_srcRate);
    // 22050 Hz to 44100 Hz gives exactly 2 and 11025 Hz exactly 4, so comparing floats for
    // equality works; 48000 Hz gives about 0.919 and goes to the linear filter.
    if (m_ratio == 2.0f || m_ratio == 4.0f)
        m_filter = &m_cubic;
    else
        m_filter = &m_linear;
    m_filter->reset();
}

void Converter::convert(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out)
{
    out.clear();
    if (m_filter == nullptr || m_srcFrameBytes == 0 || m_dstFrameBytes == 0)
        return;
    // Bytes after the last whole frame are dropped. From 48000 to 44100 Hz, 1000 frames give
    // 918.75, rounded to 919.
    const auto inFrames = static_cast<unsigned>(bytes / m_srcFrameBytes);
    const auto outFrames =
        static_cast<unsigned>(static_cast<double>(static_cast<float>(inFrames) * m_ratio) + 0.5);
    out.assign(static_cast<size_t>(outFrames) * m_dstFrameBytes, 0);
    if (outFrames == 0)
        return;

    // The chunk may sit at any byte offset: its samples are copied into aligned storage.
    m_input.resize(static_cast<size_t>(inFrames) * m_srcChannels);
    if (!m_input.empty())
        std::memcpy(m_input.data(), data, m_input.size() * sizeof(short));
    auto* output = reinterpret_cast<short*>(out.data());
    for (unsigned ch = 0; ch < m_srcChannels && ch < m_dstChannels; ++ch)
        m_filter->process(ch, output, outFrames, m_input.data(), inFrames);
    if (m_srcChannels == 1 && m_dstChannels == 2) {
        for (unsigned i = 0; i < outFrames; ++i)
            output[i * 2 + 1] = output[i * 2];
    }
}

} // namespace KvrAudio
