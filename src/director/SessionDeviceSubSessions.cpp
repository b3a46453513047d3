#include "director/SessionDeviceSubSessions.h"

#include "clipboard/WinLocalCpb.h"
#include "director/IClipboardSubSession.h"
#include "session/AudioSession.h"
#include "session/ClipboardSession.h"
#include "session/IReceiverSession.h"
#include "session/KeybdMouseSession.h"
#include "session/SmartcardSession.h"
#include "session/UsbSession.h"

namespace Receiver {

namespace {

// The session owns the holder; this only forwards while the session lives.
class SessionClipboard : public IClipboardSubSession
{
public:
    explicit SessionClipboard(ClipboardSession* holder) : m_holder(holder) {}
    void setEnabled(bool on) override { m_holder->enable(on); }
    void setFilter(const std::string& filter) override { m_holder->setFilter(filter); }

private:
    ClipboardSession* const m_holder;
};

class SessionAudio : public IAudioSubSession
{
public:
    explicit SessionAudio(AudioSession* holder) : m_holder(holder) {}
    void setEnabled(bool on) override { m_holder->setEnabled(on); }
    void setStereo(bool on) override { m_holder->setStereo(on); }
    void setQuality(int quality) override { m_holder->setQuality(quality); }

private:
    AudioSession* const m_holder;
};

} // namespace

SessionDeviceSubSessions::SessionDeviceSubSessions(std::function<bool()> audioOutputProbe)
    : m_audioOutputProbe(std::move(audioOutputProbe))
{
}

bool SessionDeviceSubSessions::isAudioOutputDeviceAvailable()
{
    return m_audioOutputProbe && m_audioOutputProbe();
}

bool SessionDeviceSubSessions::isSmartcardSupported()
{
    return SmartcardSession::isSupported();
}

bool SessionDeviceSubSessions::isUsbSupported()
{
    return UsbSession::isSupported();
}

bool SessionDeviceSubSessions::isClipboardSupported()
{
    return KvrClipboard::WinLocalCpb::isClipboardLibraryAvailable();
}

std::shared_ptr<IAudioSubSession> SessionDeviceSubSessions::createAudioSession(IReceiverSession& session)
{
    AudioSession* holder = session.createAudioSession();
    return holder ? std::make_shared<SessionAudio>(holder) : nullptr;
}

bool SessionDeviceSubSessions::createKeybdMouseSession(IReceiverSession& session)
{
    KeybdMouseSession* holder = session.createKeybdMouseSession();
    if (!holder)
        return false;
    holder->enable(true);
    return true;
}

bool SessionDeviceSubSessions::createPenSession(IReceiverSession& session)
{
    return session.createPenSession() != nullptr;
}

bool SessionDeviceSubSessions::createSmartcardSession(IReceiverSession& session)
{
    return session.createSmartcardSession() != nullptr;
}

bool SessionDeviceSubSessions::createUsbSession(IReceiverSession& session)
{
    return session.createUsbSession() != nullptr;
}

std::shared_ptr<IClipboardSubSession>
SessionDeviceSubSessions::createClipboardSession(IReceiverSession& session)
{
    ClipboardSession* holder = session.createClipboardSession();
    return holder ? std::make_shared<SessionClipboard>(holder) : nullptr;
}

} // namespace Receiver
