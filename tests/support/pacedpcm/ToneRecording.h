#pragma once
// Checks of what a device recorded from the Sender's test tone.
#include "AlsaTestHome.h"
#include "support/AudioTone.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>

namespace QxAlsaTest {

// What is wrong with the recording of `chunks` chunks of `chunkFrames` frames
// of the tone at half the device rate (empty when nothing): it must be a
// 44100 Hz 16-bit stereo WAV of `leadInFrames` zero frames, then exactly twice
// the frames sent, at least 60 dB from the tone and without a step at any
// chunk join.
inline std::string doubledToneRecordingFaults(const Wav& wav, std::size_t leadInFrames, unsigned chunks,
                                              unsigned chunkFrames, double rate)
{
    std::ostringstream faults;
    if (!wav.valid)
        return "no WAV";
    if (wav.rate != 44100 || wav.channels != 2 || wav.bits != 16)
        faults << "header " << wav.rate << "/" << wav.channels << "/" << wav.bits << "; ";
    const std::size_t toneFrames = 2u * chunks * chunkFrames;
    if (wav.frames() != leadInFrames + toneFrames)
        faults << wav.frames() << " frames, not " << leadInFrames << " + " << toneFrames << "; ";
    for (std::size_t i = 0; i < leadInFrames * 2 && i < wav.samples.size(); ++i)
        if (wav.samples[i] != 0) {
            faults << "lead-in sample " << i << " is " << wav.samples[i] << "; ";
            break;
        }
    const QxTest::DoubledToneFit fit =
        QxTest::fitDoubledTone(wav.samples, leadInFrames, toneFrames, rate, chunkFrames);
    if (fit.snrDb < 60.0)
        faults << "SNR " << fit.snrDb << " dB; ";
    if (fit.worstJoinError > 64.0)
        faults << "a chunk join is " << fit.worstJoinError << " off the tone; ";
    return faults.str();
}

// What is wrong with the recording of `chunks` chunks of `chunkFrames` stereo
// frames of the tone at the device rate, sent without a lead-in: it must hold
// the samples sent, bit for bit.
inline std::string fullRateToneFaults(const Wav& wav, unsigned chunks, unsigned chunkFrames)
{
    std::ostringstream faults;
    if (wav.channels != 2 || wav.frames() != std::size_t(chunks) * chunkFrames)
        return "not " + std::to_string(chunks * chunkFrames) + " stereo frames";
    for (unsigned c = 0; c < chunks; ++c) {
        const Ice::ByteSeq chunk = QxTest::tone(chunkFrames, 2, 44100, c * chunkFrames);
        if (std::memcmp(chunk.data(), &wav.samples[std::size_t(c) * chunkFrames * 2], chunk.size()) != 0)
            faults << "chunk " << c << " differs; ";
    }
    return faults.str();
}

// What is wrong with a stereo recording of `frames` frames made from a mono
// stream: both sides must be the same in every frame.
inline std::string monoRecordingFaults(const Wav& wav, std::size_t frames)
{
    if (wav.channels != 2 || wav.frames() != frames)
        return "not " + std::to_string(frames) + " stereo frames";
    for (std::size_t f = 0; f < wav.frames(); ++f)
        if (wav.samples[2 * f] != wav.samples[2 * f + 1])
            return "the sides differ at frame " + std::to_string(f);
    return std::string();
}

// What is wrong with `half`, the same stream as `full` played at half volume:
// every sample must be half the full one, within one step.
inline std::string halvedRecordingFaults(const Wav& full, const Wav& half)
{
    if (full.samples.size() != half.samples.size() || full.samples.empty())
        return std::to_string(half.samples.size()) + " samples at half volume, " +
               std::to_string(full.samples.size()) + " at full";
    for (std::size_t i = 0; i < full.samples.size(); ++i)
        if (std::abs(full.samples[i] / 2.0 - half.samples[i]) > 1.0)
            return "sample " + std::to_string(i) + " is " + std::to_string(half.samples[i]) +
                   " at half volume, " + std::to_string(full.samples[i]) + " at full";
    return std::string();
}

} // namespace QxAlsaTest
