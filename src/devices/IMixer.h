#pragma once
// The computer's own volume and mute controls and the choice of recording
// source. Lines are numbered 0 to 3:
//   0  playback master            (playback side)
//   1  wave-out source            (playback side)
//   2  loopback recording source  (what the computer plays; recording side)
//   3  microphone                 (recording side)
// Volumes are fractions from 0.0 (silent) to 1.0 (full). Every operation but
// the destructor and attachPlayer answers 0 on success and 1 on failure.
//
//   double v = 1.0;
//   if (mixer->getVolume(0, &v) == 0) { ... }
namespace KvrAudio {

class IPlayer;

class IMixer
{
public:
    virtual ~IMixer();

    virtual int setPlaybackMixerMode(int mode) = 0;
    virtual int setRecordingMixerMode(int mode) = 0;
    virtual int getVolume(unsigned line, double* volume) = 0;
    virtual int setVolume(unsigned line, double volume) = 0;
    virtual int getMute(unsigned line, int* muted) = 0;
    virtual int setMute(unsigned line, int muted) = 0;
    virtual int selectRecordingSource(unsigned line) = 0;
    // Hands the mixer a new audio player; the mixers keep nothing of it.
    virtual void attachPlayer(IPlayer* player);
};

} // namespace KvrAudio
