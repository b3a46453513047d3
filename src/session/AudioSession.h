#pragma once
// The audio sub-session of a connected session. It asks the session for an
// audio device session when it is built, passes the user's audio settings
// to it (switched on or off, mono or stereo, quality) and removes it again
// when it goes. The recording format (channels, 16 bits, rate) is announced
// to the Sender once both channels and rate are known, and then on every
// change of either.
//
//   AudioSession* audio = session->createAudioSession();  // connected sessions only
//   audio->setEnabled(true);
//   audio->setStereo(true);
//   audio->setQuality(1);   // announces 2 channels, 16 bits, 22050 Hz
#include "director/IAudioSubSession.h"
#include "session/DeviceSubSession.h"
#include "session/PhysicalAudioDeviceSessionIntf.h"

#include <QObject>

#include <cstdint>
#include <mutex>

namespace Receiver {

class AudioSession : public QObject, public DeviceSubSession, public IAudioSubSession
{
    Q_OBJECT
public:
    // Ice failures while getting the device session are logged and passed on;
    // others (such as a Sender without a virtual audio device) pass unlogged.
    explicit AudioSession(IReceiverSession* session);
    ~AudioSession() override;

    void setEnabled(bool on) override;
    void setStereo(bool stereo) override;
    // 0: 11025 Hz, 1: 22050 Hz, 2: 44100 Hz; any other value is logged and
    // taken as 22050 Hz, which is then announced even when unchanged.
    void setQuality(int quality) override;

    // The announced format so far (0 until set).
    int16_t channels() const;
    int32_t sampleRate() const;

    // The sample width announced to the Sender.
    static constexpr int16_t bitsPerSample = 16;

protected:
    std::string removalFailureText() const override;

private:
    void announce();

    // Null when the device session made for this session is not an audio one.
    const KvrAudio::PhysicalAudioDeviceSessionIntfPtr m_audio;
    mutable std::mutex m_formatMutex;
    int16_t m_channels = 0;
    int32_t m_sampleRate = 0;
};

} // namespace Receiver
