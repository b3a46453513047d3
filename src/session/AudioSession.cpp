#include "session/AudioSession.h"

#include "session/ReceiverSessionIce.h"

namespace Receiver {

AudioSession::AudioSession(IReceiverSession* session)
    : DeviceSubSession(session, "AudioSession",
                       [](KvrCore::ReceiverSessionIce& servant) { return servant.createPhysicalAudioDevice(); })
{
}

AudioSession::~AudioSession()
{
    removeDevice();
}

} // namespace Receiver
