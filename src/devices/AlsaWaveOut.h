#pragma once
// The output device on an ALSA PCM ("default" unless named): S16_LE with
// ALSA's resampling off, a period of about 10 ms and a few periods of buffer,
// opened non-blocking. Every call on the PCM is made under one lock, so the
// player's threads may share it.
#include "devices/WaveOut.h"

#include <mutex>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace KvrAudio {

class AlsaWaveOut : public WaveOut
{
public:
    explicit AlsaWaveOut(std::string pcmName = "default");
    ~AlsaWaveOut() override;
    AlsaWaveOut(const AlsaWaveOut&) = delete;
    AlsaWaveOut& operator=(const AlsaWaveOut&) = delete;

    bool probe() override;
    bool open(unsigned channels, unsigned sampleRate) override;
    long write(const short* samples, unsigned long frames) override;
    bool recover(int error) override;
    long delay() override;
    unsigned long periodFrames() const override;
    void close() override;

private:
    void closeLocked();

    const std::string m_pcmName;
    mutable std::mutex m_mutex;
    snd_pcm_t* m_pcm = nullptr;
    unsigned m_channels = 0;
    unsigned long m_periodFrames = 0;
};

} // namespace KvrAudio
