#pragma once
// A player of one remote audio stream on a local output device.
#include <Ice/Ice.h>

namespace KvrAudio {

class IPlayer
{
public:
    virtual ~IPlayer() = default;
    // Probes the output device: false (no device) when disabled or when none opens.
    virtual bool initDevice(bool disabled) = 0;
    // The stream volume, clamped to [0, 1] (NaN counts as 0).
    virtual void setVolume(double volume) = 0;
    virtual void open(short channels, short bits, int sampleRate) = 0;
    virtual void start() = 0;
    // Queues one chunk of 16-bit samples in the stream's format; never waits for the device.
    virtual void write(const Ice::ByteSeq& data) = 0;
    virtual void setFormat(short channels, short bits, int sampleRate) = 0;
    virtual void pause() = 0;
    virtual void close() = 0;
};

} // namespace KvrAudio
