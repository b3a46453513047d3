#pragma once
// Creates the device sub-sessions of a connected session for the UI director
// (on the session's connect or reconnect thread). Each create operation gives
// null (or false) when the session does not allow it, and may throw
// KvrCore::ReceiverSessionException or KvrCore::SessionAuthorizeException.
#include <memory>

namespace Receiver {

class IAudioSubSession;
class IClipboardSubSession;
class IReceiverSession;

class IDeviceSubSessions
{
public:
    virtual ~IDeviceSubSessions() = default;
    virtual bool isAudioOutputDeviceAvailable() = 0;
    virtual bool isSmartcardSupported() = 0;
    virtual bool isUsbSupported() = 0;
    virtual bool isClipboardSupported() = 0;

    virtual std::shared_ptr<IAudioSubSession> createAudioSession(IReceiverSession& session) = 0;
    // Creates the keyboard/mouse sub-session and switches it on.
    virtual bool createKeybdMouseSession(IReceiverSession& session) = 0;
    virtual bool createPenSession(IReceiverSession& session) = 0;
    virtual bool createSmartcardSession(IReceiverSession& session) = 0;
    virtual bool createUsbSession(IReceiverSession& session) = 0;
    virtual std::shared_ptr<IClipboardSubSession> createClipboardSession(IReceiverSession& session) = 0;
};

} // namespace Receiver
