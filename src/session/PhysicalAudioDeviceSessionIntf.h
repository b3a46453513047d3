#pragma once
// The receiver's audio device session as its own code sees it: the Sender's
// stream operations, and the recording format the receiver asks the Sender
// for. The session itself lives with the devices; the audio sub-session
// reaches it only through this interface (header only: the session library
// does not link the devices library).
#include "session/DeviceSessionIntf.h"

#include <Ice/BuiltinSequences.h>

namespace KvrAudio {

class PhysicalAudioDeviceSessionIntf : public virtual KvrCore::DeviceSessionIntf
{
public:
    // Asks the Sender's virtual audio device to record in this format (while
    // both ends are connected); failures are logged and never reach the caller.
    virtual void setRecorderFormat(short channels, short bits, int sampleRate) = 0;
    virtual void openStream(short channels, short bits, int sampleRate) = 0;
    virtual void startStream() = 0;
    virtual void appendToStream(const Ice::ByteSeq& data) = 0;
    virtual void setStreamFormat(short channels, short bits, int sampleRate) = 0;
    virtual void pauseStream() = 0;
    virtual void closeStream() = 0;
    virtual void setStreamVolume(double volume) = 0;
};

typedef IceUtil::Handle<PhysicalAudioDeviceSessionIntf> PhysicalAudioDeviceSessionIntfPtr;

} // namespace KvrAudio
