#pragma once
// The program's device sub-sessions for the UI director: the session's own
// sub-session holders and probes. The audio device layer is not there yet:
// no wave-output device is reported, so no audio sub-session is asked for.
#include "director/IDeviceSubSessions.h"

namespace Receiver {

class SessionDeviceSubSessions : public IDeviceSubSessions
{
public:
    bool isAudioOutputDeviceAvailable() override;
    bool isSmartcardSupported() override;
    bool isUsbSupported() override;
    bool isClipboardSupported() override;
    std::shared_ptr<IAudioSubSession> createAudioSession(IReceiverSession& session) override;
    bool createKeybdMouseSession(IReceiverSession& session) override;
    bool createPenSession(IReceiverSession& session) override;
    bool createSmartcardSession(IReceiverSession& session) override;
    bool createUsbSession(IReceiverSession& session) override;
    std::shared_ptr<IClipboardSubSession> createClipboardSession(IReceiverSession& session) override;
};

} // namespace Receiver
