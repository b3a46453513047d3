#pragma once
// An output device for 16-bit interleaved frames, as the player's feeder
// thread drives it: writes never wait, and the device says how much of what
// was written has not played yet.
namespace KvrAudio {

class WaveOut
{
public:
    virtual ~WaveOut() = default;
    // Opens the device and closes it at once: true when it is there.
    virtual bool probe() = 0;
    // Opens for `channels` × 16-bit frames at `sampleRate`, which the device must
    // take as it is (no resampling on the way); false when it refuses.
    virtual bool open(unsigned channels, unsigned sampleRate) = 0;
    // Takes up to `frames` frames without waiting: the number taken (0 when the
    // device is full), or a negative error code (-EPIPE after an underrun).
    virtual long write(const short* samples, unsigned long frames) = 0;
    // Makes the device playable again after a negative write; false when it cannot.
    virtual bool recover(int error) = 0;
    // Frames written that have not played yet (0 when the device cannot tell, or after an underrun).
    virtual long delay() = 0;
    // The device's period in frames, as opened.
    virtual unsigned long periodFrames() const = 0;
    // Drops what has not played and closes; does nothing when closed.
    virtual void close() = 0;
};

} // namespace KvrAudio
