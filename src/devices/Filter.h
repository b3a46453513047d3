#pragma once
// A resampler of one channel of 16-bit samples, reading its formats, ratio and
// gain from the converter that owns it.
namespace KvrAudio {

class Converter;

class Filter
{
public:
    explicit Filter(const Converter* converter) : m_converter(converter) {}
    virtual ~Filter() = default;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    virtual void reset() {}
    // Writes channel `channel` of the outFrames output frames (destination
    // layout) from channel `channel` of the inFrames input frames (source layout).
    virtual void process(unsigned channel, short* out, unsigned outFrames, const short* in,
                         unsigned inFrames) = 0;

protected:
    const Converter* m_converter;
};

} // namespace KvrAudio
