#pragma once
// A session's audio sub-session as the UI director sets it up.
namespace Receiver {

class IAudioSubSession
{
public:
    virtual ~IAudioSubSession() = default;
    virtual void setEnabled(bool on) = 0;
    virtual void setStereo(bool on) = 0;
    // 0: 11025 Hz, 1: 22050 Hz, 2: 44100 Hz.
    virtual void setQuality(int quality) = 0;
};

} // namespace Receiver
