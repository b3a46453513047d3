#pragma once
// The test tone the Sender's audio streams carry (1 kHz at half scale, 16-bit
// little-endian), and how well what a device played matches it.
#include <KvrAudio/PhysicalAudioDeviceSessionIceIntf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace QxTest {

// The silence the player plays before a started stream: 40 ms at 44100 Hz.
constexpr unsigned deviceLeadInFrames = 1764;

// The tone's sample at input position `position` (in frames) of a stream at `rate`.
inline int16_t toneSample(double position, double rate)
{
    return static_cast<int16_t>(16383.0 * std::sin(2 * 3.14159265358979323846 * 1000.0 * position / rate));
}

// `frames` stereo (or mono) frames of the tone, from frame `start` on.
inline Ice::ByteSeq tone(unsigned frames, unsigned channels, unsigned rate, unsigned start = 0)
{
    Ice::ByteSeq bytes;
    bytes.reserve(frames * channels * 2);
    for (unsigned i = 0; i < frames; ++i) {
        const int16_t sample = toneSample(start + i, rate);
        for (unsigned c = 0; c < channels; ++c) {
            bytes.push_back(static_cast<Ice::Byte>(sample & 0xff));
            bytes.push_back(static_cast<Ice::Byte>((sample >> 8) & 0xff));
        }
    }
    return bytes;
}

// Streams `chunks` chunks of 10 ms of the tone (rate / 100 frames each) to the
// receiver's audio device session at `volume`, started (with the lead-in) when
// `start`, then closes the stream. `sent(c, frames)` is called after chunk c,
// with the device frames that chunk and those before it stand for (lead-in
// included); the stream stops early when it answers false.
inline void streamTone(const KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx& stream, unsigned rate,
                       unsigned channels, unsigned chunks, double volume, bool start,
                       const std::function<bool(unsigned, uint64_t)>& sent)
{
    const unsigned frames = rate / 100;
    const double ratio = 44100.0 / rate;
    stream->setStreamVolume(volume);
    stream->openStream(static_cast<short>(channels), 16, static_cast<int>(rate));
    uint64_t expected = 0;
    if (start) {
        stream->startStream();
        expected = deviceLeadInFrames;
    }
    for (unsigned c = 0; c < chunks; ++c) {
        stream->appendToStream(tone(frames, channels, rate, c * frames));
        expected += static_cast<uint64_t>(std::lround(frames * ratio));
        if (!sent(c, expected))
            break;
    }
    stream->closeStream();
}

// How stereo frames played at twice the tone's rate match it: output frame k
// stands for input position k / 2 - 1.5 (the doubling resampler's delay).
struct DoubledToneFit
{
    double snrDb = 0;
    // The largest difference from the tone at a chunk join (the two output
    // frames either side of it).
    double worstJoinError = 0;
};

// `samples` holds interleaved stereo frames; the tone starts at frame `first`
// and lasts `frames` frames, sent in chunks of `chunkFrames` input frames. The
// first frames, made against the silent history, are left out.
inline DoubledToneFit fitDoubledTone(const std::vector<short>& samples, std::size_t first, std::size_t frames,
                                     double rate, std::size_t chunkFrames)
{
    constexpr std::size_t settle = 8;
    double signal = 0, noise = 0, worstJoin = 0;
    for (std::size_t k = settle; k < frames && (first + k) * 2 + 1 < samples.size(); ++k) {
        const double ideal = toneSample(k / 2.0 - 1.5, rate);
        const std::size_t fromJoin = k % (2 * chunkFrames);
        const bool atJoin = fromJoin < 2 || fromJoin >= 2 * chunkFrames - 2;
        for (unsigned ch = 0; ch < 2; ++ch) {
            const double got = samples[(first + k) * 2 + ch];
            signal += ideal * ideal;
            noise += (got - ideal) * (got - ideal);
            if (atJoin)
                worstJoin = std::max(worstJoin, std::abs(got - ideal));
        }
    }
    DoubledToneFit fit;
    fit.snrDb = noise == 0 ? 1000.0 : 10.0 * std::log10(signal / noise);
    fit.worstJoinError = worstJoin;
    return fit;
}

} // namespace QxTest
