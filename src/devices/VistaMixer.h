#pragma once
// The endpoint mixer: the master volume and mute of the default playback
// device, on the ALSA simple mixer of control "default", element "Master".
// The volume maps linearly over the element's playback range; muted means the
// element's playback switch is off. Only line 0 exists: every other line, both
// mode setters and selectRecordingSource answer 1.
//
// The constructor raises Utilities::Exception (after an ERROR line) when the
// control cannot be opened or has no "Master" element.
#include "devices/IMixer.h"

#include <memory>
#include <string>

namespace KvrAudio {

class AlsaSimpleMixer;

class VistaMixer : public IMixer
{
public:
    VistaMixer();
    // The same on another ALSA control (tests).
    explicit VistaMixer(const std::string& control);
    ~VistaMixer() override;

    int setPlaybackMixerMode(int mode) override;
    int setRecordingMixerMode(int mode) override;
    int getVolume(unsigned line, double* volume) override;
    int setVolume(unsigned line, double volume) override;
    int getMute(unsigned line, int* muted) override;
    int setMute(unsigned line, int muted) override;
    int selectRecordingSource(unsigned line) override;

private:
    std::unique_ptr<AlsaSimpleMixer> m_mixer;
};

} // namespace KvrAudio
