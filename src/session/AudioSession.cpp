/*
 * Ties the user's audio settings to one audio device session. The base class creates the device
 * through the servant, and the constructor then narrows it to the audio interface. setStereo and
 * setQuality each store one half of the recording format under a shared mutex and call announce
 * once the other half is known.
 */
#include "session/AudioSession.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/ReceiverSessionIce.h"

namespace Receiver {

namespace {

KvrCore::SessionIntfPtr createAudioDevice(KvrCore::ReceiverSessionIce& servant)
{
    return servant.createPhysicalAudioDevice();
}

} // namespace

// The base is built before m_audio, so device() can be used in its initialiser. A constructor's
// function try block throws again when its handler ends, so the caller still gets the exception
// after the log line.
AudioSession::AudioSession(IReceiverSession* session)
try : DeviceSubSession(session, "AudioSession", createAudioDevice),
    m_audio(KvrAudio::PhysicalAudioDeviceSessionIntfPtr::dynamicCast(device())) {
} catch (const IceUtil::Exception& e) {
    QX_LOG_ERROR("AudioSession::AudioSession() Exception creating audio session. "
                 << Utilities::iceExceptionText(e));
}

AudioSession::~AudioSession()
{
    // Done here because virtual calls made later, in the base destructor, would no longer reach
    // this class's removalFailureText.
    removeDevice();
}

std::string AudioSession::removalFailureText() const
{
    return "AudioSession::~AudioSession() Exception removing audio session. ";
}

void AudioSession::setEnabled(bool on)
{
    try {
        enableDevice(on);
    } catch (const IceUtil::Exception& e) {
        // The device session has logged the failed call to its peer.
        QX_LOG_DEBUG("AudioSession::setEnabled: " << Utilities::iceExceptionText(e));
    }
}

void AudioSession::setStereo(bool stereo)
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    const int16_t channels = stereo ? 2 : 1;
    if (channels == m_channels)
        return;
    m_channels = channels;
    // A rate of 0 means setQuality has not run yet. setStereo(false) alone sends nothing; a
    // following setQuality(2) sends 1 channel, 16 bits, 44100 Hz.
    if (m_sampleRate != 0)
        announce();
}

void AudioSession::setQuality(int quality)
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    int32_t rate = 22050;
    switch (quality) {
    case 0:
        rate = 11025;
        break;
    case 1:
        rate = 22050;
        break;
    case 2:
        rate = 44100;
        break;
    default:
        QX_LOG_ERROR("AudioSession::setQuality: invalid audio quality setting specified: " << quality);
        QX_LOG_ERROR("    using default setting of 22KHz");
        m_sampleRate = rate;
        if (m_channels != 0)
            announce();
        return;
    }
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    if (m_channels != 0)
        announce();
}

int16_t AudioSession::channels() const
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    return m_channels;
}

int32_t AudioSession::sampleRate() const
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    return m_sampleRate;
}

// Called with m_formatMutex held, so formats go out in the order they were set. It must not call
// channels() or sampleRate(), which would lock the same mutex again.
void AudioSession::announce()
{
    if (m_audio)
        m_audio->setRecorderFormat(m_channels, bitsPerSample, m_sampleRate);
}

} // namespace Receiver

#include "moc_AudioSession.cpp"
