/*
 * Plays 16-bit interleaved frames through one ALSA PCM handle. open sets the hardware parameters,
 * then the software ones; after that write queues frames, recover readies the stream again after a
 * failed write, and delay tells how much is still queued. m_pcm is null while no device is open,
 * and write, recover and delay check it under the mutex. Pacing is the caller's task, since write
 * does not wait for room.
 */
#include "devices/AlsaWaveOut.h"

#include "core/Log.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <utility>

namespace KvrAudio {

namespace {

// At 44100 Hz these ask for 441 frames per period and a buffer of 3528, eight periods.
constexpr unsigned PeriodMicroseconds = 10000;
constexpr unsigned BufferMicroseconds = 80000;

} // namespace

AlsaWaveOut::AlsaWaveOut(std::string pcmName) : m_pcmName(std::move(pcmName)) {}

AlsaWaveOut::~AlsaWaveOut()
{
    close();
}

// Uses a handle of its own, so a stream open in m_pcm is not replaced. With SND_PCM_NONBLOCK a
// busy device fails at once instead of waiting, and so counts as unavailable.
bool AlsaWaveOut::probe()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, m_pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        QX_LOG_DEBUG("AlsaWaveOut::probe: " << m_pcmName << ": " << snd_strerror(err));
        return false;
    }
    snd_pcm_close(pcm);
    return true;
}

bool AlsaWaveOut::open(unsigned channels, unsigned sampleRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mutex is already held and cannot be locked twice by one thread, so this must not be
    // close().
    closeLocked();
    int err = snd_pcm_open(&m_pcm, m_pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        m_pcm = nullptr;
        QX_LOG_DEBUG("AlsaWaveOut::open: " << m_pcmName << ": " << snd_strerror(err));
        return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_sw_params_alloca(&sw);
    // Declared before the first goto, because C++ forbids jumping over an initialisation into its
    // scope.
    unsigned periodTime = PeriodMicroseconds;
    unsigned bufferTime = BufferMicroseconds;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
    // Names the call in progress, so the single message under failed can tell which one was
    // refused.
    const char* step = "hw_params_any";
    if ((err = snd_pcm_hw_params_any(m_pcm, hw)) < 0)
        goto failed;
    // With resampling off and the rate set exactly below, a rate the device cannot run at makes
    // open fail instead of being converted or shifted.
    step = "rate_resample";
    if ((err = snd_pcm_hw_params_set_rate_resample(m_pcm, hw, 0)) < 0)
        goto failed;
    step = "access";
    if ((err = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        goto failed;
    step = "format";
    if ((err = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0)
        goto failed;
    step = "channels";
    if ((err = snd_pcm_hw_params_set_channels(m_pcm, hw, channels)) < 0)
        goto failed;
    step = "rate";
    if ((err = snd_pcm_hw_params_set_rate(m_pcm, hw, sampleRate, 0)) < 0)
        goto failed;
    step = "period";
    if ((err = snd_pcm_hw_params_set_period_time_near(m_pcm, hw, &periodTime, nullptr)) < 0)
        goto failed;
    step = "buffer";
    if ((err = snd_pcm_hw_params_set_buffer_time_near(m_pcm, hw, &bufferTime, nullptr)) < 0)
        goto failed;
    step = "hw_params";
    if ((err = snd_pcm_hw_params(m_pcm, hw)) < 0)
        goto failed;
    // The near calls may have settled on other times, so the real sizes are read back after the
    // parameters are installed.
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    // A start threshold of 1 starts playback with the first frame written, without an explicit
    // start. avail_min lets a wait on the PCM wake once a whole period is free.
    step = "sw_params";
    if ((err = snd_pcm_sw_params_current(m_pcm, sw)) < 0 ||
        (err = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, 1)) < 0 ||
        (err = snd_pcm_sw_params_set_avail_min(m_pcm, sw, period)) < 0 ||
        (err = snd_pcm_sw_params(m_pcm, sw)) < 0)
        goto failed;
    m_channels = channels;
    m_periodFrames = period;
    QX_LOG_DEBUG("AlsaWaveOut::open: " << m_pcmName << ": " << sampleRate << " Hz, " << channels
                                       << " channels, period " << period << " frames, buffer " << buffer
                                       << " frames");
    return true;

failed:
    QX_LOG_DEBUG("AlsaWaveOut::open: " << m_pcmName << ": " << step << ": " << snd_strerror(err));
    closeLocked();
    return false;
}

// Returns the number of frames taken, which can be less than offered; a full buffer counts as 0,
// so the caller tries again later. Other negative codes pass through and can be given to recover.
long AlsaWaveOut::write(const short* samples, unsigned long frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pcm == nullptr)
        return -EBADFD;
    const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, samples, frames);
    if (written == -EAGAIN)
        return 0;
    return static_cast<long>(written);
}

// ALSA handles interruption, underrun (-EPIPE) and suspend (-ESTRPIPE); other errors come back
// unchanged and give false. The 1 silences its own messages.
bool AlsaWaveOut::recover(int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pcm != nullptr && snd_pcm_recover(m_pcm, error, 1) == 0;
}

long AlsaWaveOut::delay()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pcm == nullptr)
        return 0;
    snd_pcm_sframes_t frames = 0;
    // The delay can turn negative after an underrun, which is reported as nothing queued.
    if (snd_pcm_delay(m_pcm, &frames) < 0 || frames < 0)
        return 0;
    return static_cast<long>(frames);
}

unsigned long AlsaWaveOut::periodFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_periodFrames;
}

void AlsaWaveOut::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
}

// The caller must hold m_mutex. Calling it with no device open does nothing.
void AlsaWaveOut::closeLocked()
{
    if (m_pcm == nullptr)
        return;
    // Discards frames still queued, where draining would play them out first.
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    m_channels = 0;
    m_periodFrames = 0;
}

} // namespace KvrAudio
