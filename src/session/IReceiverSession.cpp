/*
 * Supplies the session interface's fallback behaviour, which derived sessions may override: work
 * runs directly on the caller's thread, and optional features answer false, zero or null. The
 * shared-pointer channel calls wrap the raw-pointer ones, so a session that implements just those
 * still serves both.
 */
#include "session/IReceiverSession.h"

#include "session/AuthenticationRunner.h"
#include "session/SessionCallGate.h"
#include "session/VirtualChannelOpener.h"

#include <Ice/AsyncResult.h>

namespace Receiver {

IReceiverSession::IReceiverSession(QObject* parent)
    : QObject(parent), m_callGate(std::make_shared<SessionCallGate>(*this))
{
}

IReceiverSession::~IReceiverSession() = default;

void IReceiverSession::retire()
{
    // The gate is held by shared pointer, so a holder of a copy can still reach it after the
    // session has gone.
    m_callGate->close();
}

namespace {

std::shared_ptr<VirtualChannelSession> unowned(VirtualChannelSession* channel)
{
    // The empty deleter leaves ownership where it was: holding this pointer does not keep the
    // channel alive.
    return std::shared_ptr<VirtualChannelSession>(channel, [](VirtualChannelSession*) {});
}

} // namespace

bool IReceiverSession::isAuthenticationCancelled()
{
    const std::shared_ptr<AuthenticationRunner> runner = getAuthenticationProvider();
    // No runner counts as not cancelled.
    return runner && runner->isCancelled();
}

SenderCallCut IReceiverSession::streamEndCut()
{
    return SenderCallCut();
}

void IReceiverSession::postDeviceCall(DeviceCall, std::function<void()> job)
{
    job();
}

bool IReceiverSession::useAudioSession(const AudioSession*, const std::function<void(AudioSession&)>&)
{
    // False means the callback was not run.
    return false;
}

bool IReceiverSession::useClipboardSession(const ClipboardSession*, const std::function<void(ClipboardSession&)>&)
{
    return false;
}

std::shared_ptr<VirtualChannelSession> IReceiverSession::createSharedVirtualChannelSession(const std::string& type)
{
    VirtualChannelSession* channel = createVirtualChannelSession(type);
    return channel ? unowned(channel) : nullptr;
}

std::shared_ptr<VirtualChannelOpener> IReceiverSession::virtualChannelOpener()
{
    return nullptr;
}

std::shared_ptr<VirtualChannelSession>
IReceiverSession::adoptVirtualChannel(VirtualChannelOpener&, const KvrCore::VirtualChannelSessionIntfPtr&)
{
    return nullptr;
}

std::shared_ptr<VirtualChannelSession> IReceiverSession::shareVirtualChannelSession(const std::string& sessionId)
{
    // A null channel still gives a shared pointer that tests as null.
    return unowned(getVirtualChannelSession(sessionId));
}

std::vector<std::shared_ptr<VirtualChannelSession>> IReceiverSession::shareVirtualChannelSessions()
{
    std::vector<std::shared_ptr<VirtualChannelSession>> channels;
    for (VirtualChannelSession* channel : getVirtualChannelSessions())
        channels.push_back(unowned(channel));
    return channels;
}

void IReceiverSession::askDevice(DeviceQuestion, std::function<Ice::AsyncResultPtr()> begin,
                                 std::function<bool(const Ice::AsyncResultPtr&)> end,
                                 std::function<void(bool answer)> answered)
{
    // Begin, end and answer all happen before this returns. A null call skips end and gives the
    // answer false; an exception from begin or end goes to the caller, and answered is then not
    // called.
    const Ice::AsyncResultPtr call = begin();
    answered(call ? end(call) : false);
}

int IReceiverSession::displayX()
{
    return 0;
}

int IReceiverSession::displayY()
{
    return 0;
}

} // namespace Receiver

#include "moc_IReceiverSession.cpp"
