/*
 * Connects the director's device interface to the sub-sessions that a receiver session creates and
 * owns. The support queries need no session and can be asked before anything is created. Audio and
 * clipboard creation return small adapters through which settings can be changed later, while the
 * other kinds report only whether creation succeeded. An adapter goes through its session for
 * every change rather than using the holder directly.
 */
#include "director/SessionDeviceSubSessions.h"

#include "clipboard/WinLocalCpb.h"
#include "director/IClipboardSubSession.h"
#include "session/AudioSession.h"
#include "session/ClipboardSession.h"
#include "session/IDeviceRedirection.h"
#include "session/IReceiverSession.h"
#include "session/KeybdMouseSession.h"
#include "session/SmartcardSession.h"
#include "session/UsbSession.h"

namespace Receiver {

namespace {

// The session owns the holder and removes it at a disconnect or its end, on
// its own threads: these reach it only through the session, under the lock
// its removal takes, and do nothing once it has gone. The director keeps them
// no longer than the session (UIDirector::removeSession).
class SessionClipboard : public IClipboardSubSession
{
public:
    SessionClipboard(IReceiverSession& session, ClipboardSession* holder) : m_session(session), m_holder(holder) {}
    void setEnabled(bool on) override
    {
        // The result is ignored: if the holder has gone, there is nothing left to switch.
        m_session.useClipboardSession(m_holder, [on](ClipboardSession& holder) { holder.enable(on); });
    }
    // The empty callback turns the call into a mere test that the holder still exists; the
    // broadcast runs after it has returned.
    void setFilter(const std::string& filter) override
    {
        // The filter goes to every clipboard end (ClipboardSession::setFilter),
        // which may call the Sender: not under the session's lock.
        if (m_session.useClipboardSession(m_holder, [](ClipboardSession&) {}))
            IDeviceRedirection::instance()->broadcastClipboardFilter(filter, "none");
    }

private:
    // A plain reference, so the adapter must not be used once the session is destroyed.
    IReceiverSession& m_session;
    // Serves only to tell the session which holder is meant; it is not dereferenced here, since it
    // may already dangle.
    const ClipboardSession* const m_holder;
};

// Each setter passes a callback that the session applies to the holder, capturing its argument by
// value. Once the holder has been removed, the calls have no effect.
class SessionAudio : public IAudioSubSession
{
public:
    SessionAudio(IReceiverSession& session, AudioSession* holder) : m_session(session), m_holder(holder) {}
    void setEnabled(bool on) override
    {
        m_session.useAudioSession(m_holder, [on](AudioSession& holder) { holder.setEnabled(on); });
    }
    void setStereo(bool on) override
    {
        m_session.useAudioSession(m_holder, [on](AudioSession& holder) { holder.setStereo(on); });
    }
    void setQuality(int quality) override
    {
        m_session.useAudioSession(m_holder, [quality](AudioSession& holder) { holder.setQuality(quality); });
    }

private:
    IReceiverSession& m_session;
    const AudioSession* const m_holder;
};

} // namespace

SessionDeviceSubSessions::SessionDeviceSubSessions(std::function<bool()> audioOutputProbe)
    : m_audioOutputProbe(std::move(audioOutputProbe))
{
}

bool SessionDeviceSubSessions::isAudioOutputDeviceAvailable()
{
    // The first test guards against an empty std::function, which would throw
    // std::bad_function_call when called. The probe is asked anew each time, so the answer may
    // change between calls.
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
    // A null result tells the director that the session made no audio holder, so it must be
    // checked before use.
    return holder ? std::make_shared<SessionAudio>(session, holder) : nullptr;
}

bool SessionDeviceSubSessions::createKeybdMouseSession(IReceiverSession& session)
{
    KeybdMouseSession* holder = session.createKeybdMouseSession();
    if (!holder)
        return false;
    // Switched on right here, because the caller gets only a bool and no adapter to enable it with
    // later.
    holder->enable(true);
    return true;
}

bool SessionDeviceSubSessions::createPenSession(IReceiverSession& session)
{
    // The pointer is reduced to success or failure; the holder stays with the session.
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
    // As with audio, the adapter is shared with the caller while the holder remains the session's,
    // so releasing the adapter does not end the clipboard sub-session.
    return holder ? std::make_shared<SessionClipboard>(session, holder) : nullptr;
}

} // namespace Receiver
