/*
 * Upsamples one channel by sliding a window of four samples over the input. process loads the
 * channel's last three samples, writes two or four outputs per input and stores the window again
 * for the next chunk; reset clears it to silence.
 */
#include "devices/CubicSplineMQ.h"

#include "devices/Converter.h"

namespace KvrAudio {

namespace {

// Gain is in 512ths: 0.5 is 256 and turns 1000 into 500. Interpolation can overshoot the input's
// peaks, hence the clamp.
short scaled(int32_t y, int32_t g)
{
    const int32_t value = y * g / 512;
    return static_cast<short>(value < -32767 ? -32767 : (value > 32767 ? 32767 : value));
}

} // namespace

void CubicSplineMQ::reset()
{
    m_first = History();
    m_others = History();
}

void CubicSplineMQ::process(unsigned channel, short* out, unsigned outFrames, const short* in,
                            unsigned inFrames)
{
    History& history = channel == 0 ? m_first : m_others;
    int32_t a = history.a;
    int32_t b = history.b;
    int32_t c = history.c;
    const auto g = static_cast<int32_t>(m_converter->gain() * 512.0);
    const unsigned srcChannels = m_converter->sourceChannels();
    const unsigned dstChannels = m_converter->destinationChannels();
    const bool twice = outFrames == 2 * inFrames;
    const bool fourTimes = outFrames == 4 * inFrames;
    short* o = out + channel;
    for (unsigned n = 0; n < inFrames; ++n) {
        const int32_t x = in[n * srcChannels + channel];
        // Outputs lie between b and c and end on c, one input behind x. After a reset, two inputs
        // of 1600 at full gain give -100, 0, 800, 1600.
        if (twice) {
            o[0] = scaled(((b + c) * 9 - x - a) / 16, g);
            o[dstChannels] = scaled(c, g);
            o += 2 * dstChannels;
        } else if (fourTimes) {
            // Catmull-Rom weights at a quarter: -9, 111, 29 and -3 over 128; the third output
            // mirrors them.
            o[0] = scaled((3 * (37 * b - 3 * a - x) + 29 * c) / 128, g);
            o[dstChannels] = scaled(((b + c) * 9 - x - a) / 16, g);
            o[2 * dstChannels] = scaled((3 * (37 * c - 3 * x - a) + 29 * b) / 128, g);
            o[3 * dstChannels] = scaled(c, g);
            o += 4 * dstChannels;
        }
        a = b;
        b = c;
        c = x;
    }
    history.a = a;
    history.b = b;
    history.c = c;
}

} // namespace KvrAudio
