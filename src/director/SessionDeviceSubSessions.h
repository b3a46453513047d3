#pragma once
// The program's device sub-sessions for the UI director: the session's own
// sub-session holders and probes. Whether an audio output device exists is
// asked of the probe given at construction (none: no device, so no audio
// sub-session is asked for).
#include "director/IDeviceSubSessions.h"

#include <functional>

namespace Receiver {

class SessionDeviceSubSessions : public IDeviceSubSessions
{
public:
    explicit SessionDeviceSubSessions(std::function<bool()> audioOutputProbe = nullptr);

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

private:
    const std::function<bool()> m_audioOutputProbe;
};

} // namespace Receiver
