#pragma once
// Converts chunks of a stream's 16-bit samples to the device format (44100 Hz,
// 16-bit stereo) through the resampler that fits the ratio.
#include "devices/CubicSplineMQ.h"
#include "devices/LinearLQ.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KvrAudio {

class Converter
{
public:
    // Sample format code of 16-bit signed samples.
    static constexpr int Signed16 = 1;

    Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    void setSource(unsigned channels, int sampleFormat, unsigned sampleRate);
    void setDestination(unsigned channels, int sampleFormat, unsigned sampleRate);
    // Chooses the resampler for the current ratio and resets it.
    void updateFilter();
    // Converts `bytes` bytes of source frames into `out` (resized; its capacity is kept).
    void convert(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out);

    void setGain(float gain) { m_gain = gain; }
    float gain() const { return m_gain; }
    float ratio() const { return m_ratio; }
    unsigned sourceChannels() const { return m_srcChannels; }
    unsigned destinationChannels() const { return m_dstChannels; }
    const Filter* filter() const { return m_filter; }
    const LinearLQ& linear() const { return m_linear; }
    const CubicSplineMQ& cubic() const { return m_cubic; }

private:
    unsigned m_srcChannels = 0;
    int m_srcFormat = Signed16;
    unsigned m_srcRate = 0;
    unsigned m_srcFrameBytes = 0;
    unsigned m_dstChannels = 2;
    int m_dstFormat = Signed16;
    unsigned m_dstRate = 44100;
    unsigned m_dstFrameBytes = 4;
    Filter* m_filter = nullptr;
    LinearLQ m_linear;
    CubicSplineMQ m_cubic;
    float m_ratio = 0.0f;
    float m_gain = 1.0f;
    std::vector<short> m_input; // the chunk's samples, aligned; capacity kept
};

} // namespace KvrAudio
