/*
 * Resamples one channel of an interleaved 16-bit chunk by linear interpolation, scales it by the
 * converter's gain and adds it to what the output already holds, so several source channels can be
 * mixed into one destination channel.
 */
#include "devices/LinearLQ.h"

#include "devices/Converter.h"

#include <algorithm>

namespace KvrAudio {

namespace {

short clampSample(int value)
{
    return static_cast<short>(value < -32767 ? -32767 : (value > 32767 ? 32767 : value));
}

} // namespace

void LinearLQ::process(unsigned channel, short* out, unsigned outFrames, const short* in, unsigned inFrames)
{
    if (inFrames == 0 || outFrames == 0)
        return;
    const float scale = m_converter->gain();
    const unsigned srcChannels = m_converter->sourceChannels();
    const unsigned dstChannels = m_converter->destinationChannels();
    const float inSpan = static_cast<float>(inFrames - 1);
    const float outSpan = static_cast<float>(outFrames - 1);
    // The first and last output frames fall on the first and last input frames: with 3 frames in
    // and 5 out, i = 1 gives pos = 1 * 2 / 4 = 0.5, halfway between input frames 0 and 1. The last
    // frame is left to the code after the loop, so outSpan is not 0 in here.
    for (unsigned i = 0; i + 1 < outFrames; ++i) {
        const float pos = static_cast<float>(i) * inSpan / outSpan;
        const auto k = std::min(static_cast<unsigned>(pos), inFrames - 1);
        const float f = pos - static_cast<float>(k);
        double value = static_cast<double>(in[k * srcChannels + channel]) * (1.0 - f);
        if (k + 1 < inFrames)
            value += static_cast<double>(static_cast<float>(in[(k + 1) * srcChannels + channel]) * f);
        value *= static_cast<double>(scale);
        short& sample = out[i * dstChannels + channel];
        sample = static_cast<short>(sample + clampSample(static_cast<int>(value)));
    }
    const float last = static_cast<float>(in[(inFrames - 1) * srcChannels + channel]) * scale;
    short& sample = out[(outFrames - 1) * dstChannels + channel];
    sample = static_cast<short>(sample + clampSample(static_cast<int>(last)));
}

} // namespace KvrAudio
