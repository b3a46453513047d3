/*
 * Joins an Ice session to one local player: stream calls are handed to the player, and the
 * recorder format is sent to the remote peer. The stream methods hold m_mutex and do nothing to
 * the player when there is none, as after a failed device probe. Outgoing calls are queued as
 * notices under the lock and sent once that lock scope has ended; their failures come back through
 * recorderFormatFailed, which clears the connected state and so stops further sends.
 */
#include "devices/PhysicalAudioDeviceSessionIce.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "devices/IMixer.h"
#include "devices/PhysicalAudioDeviceSessionIceImpl.h"
#include "devices/Player.h"
#include "devices/SystemVolume.h"

#include <KvrAudio/VirtualAudioDeviceSessionIceIntf.h>

namespace KvrAudio {

using Lock = IceUtil::RecMutex::Lock;
using Utilities::iceExceptionText;

PhysicalAudioDeviceSessionIcePtr
createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                 const Ice::ObjectAdapterPtr& adapter, int mode,
                                 PhysicalAudioDeviceSessionIce::PlayerFactory makePlayer)
{
    PhysicalAudioDeviceSessionIcePtr session =
        new PhysicalAudioDeviceSessionIce(communicator, adapter, mode, std::move(makePlayer));
    // The servant is built from the session, so this waits until the handle above owns it. A
    // temporary handle made inside the constructor could drop the reference count back to 0 and
    // delete the object.
    session->setServant(new PhysicalAudioDeviceSessionIceImpl(session));
    return session;
}

PhysicalAudioDeviceSessionIce::PhysicalAudioDeviceSessionIce(const Ice::CommunicatorPtr& communicator,
                                                             const Ice::ObjectAdapterPtr& adapter, int mode,
                                                             PlayerFactory makePlayer)
    : KvrCore::DeviceSessionIce(communicator, adapter), m_makePlayer(std::move(makePlayer))
{
    setSessionName("PhysicalAudioDeviceSessionIce");
    setEnabledFlag(false);
    setMode(mode);
}

PhysicalAudioDeviceSessionIce::~PhysicalAudioDeviceSessionIce()
{
    // Each step has its own try, so a failed disable does not skip the disconnect and an Ice
    // exception does not leave the destructor.
    try {
        KvrCore::SessionIce::disable();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG(
            "PhysicalAudioDeviceSessionIce::~PhysicalAudioDeviceSessionIce: " << iceExceptionText(e));
    }
    try {
        KvrCore::SessionIce::disconnect();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG(
            "PhysicalAudioDeviceSessionIce::~PhysicalAudioDeviceSessionIce: " << iceExceptionText(e));
    }
    // Closes the output device.
    Lock lock(m_mutex);
    m_player.reset();
}

// Replaces the player with one from the factory, or with a Player on the default device when no
// factory was given. If making it throws, the previous player stays and the device is not probed.
// Mode 0 probes the device and drops the player when none opens; other modes keep the player
// without a probe.
void PhysicalAudioDeviceSessionIce::setMode(int mode)
{
    Lock lock(m_mutex);
    try {
        std::shared_ptr<IPlayer> player =
            m_makePlayer ? m_makePlayer() : std::make_shared<Player>(Player::DefaultDevice);
        // A factory that returns null is turned into an exception, so it ends in the same handler
        // as a failed allocation.
        if (!player)
            throw std::bad_alloc();
        m_player = std::move(player);
        if (std::shared_ptr<IMixer> mixer = systemMixer())
            mixer->attachPlayer(m_player.get());
    } catch (...) {
        QX_LOG_ERROR("PhysicalAudioDeviceSessionIce::setMode: Memory allocation failed");
        return;
    }
    if (mode != 0)
        return;
    if (!m_player->initDevice(false))
        m_player.reset();
}

std::shared_ptr<IPlayer> PhysicalAudioDeviceSessionIce::player()
{
    Lock lock(m_mutex);
    // The returned copy shares ownership, so the caller's player stays alive even if setMode
    // replaces it afterwards.
    return m_player;
}

void PhysicalAudioDeviceSessionIce::enable()
{
    KvrCore::DeviceSessionIce::enable();
}

void PhysicalAudioDeviceSessionIce::disable()
{
    KvrCore::DeviceSessionIce::disable();
}

void PhysicalAudioDeviceSessionIce::setRecorderFormat(short channels, short bits, int sampleRate)
{
    {
        Lock lock(m_mutex);
        if (!isConnected() || !isRemoteSessionConnected())
            return;
        const VirtualAudioDeviceSessionIceIntfPrx peer =
            VirtualAudioDeviceSessionIceIntfPrx::uncheckedCast(getOnewayRemoteProxy());
        // The notice and its completion callback can run after this call has returned; holding a
        // handle keeps the session alive for both.
        PhysicalAudioDeviceSessionIcePtr self(this);
        queueNotice([self, peer, channels, bits, sampleRate] {
            try {
                // uncheckedCast passes a null proxy through as null. Throwing here sends that case
                // down the same path as a failed call.
                if (!peer)
                    throw IceUtil::NullHandleException(__FILE__, __LINE__);
                // Asynchronous: a Sender that reads nothing holds up no one.
                peer->begin_setRecorderFormat(
                    channels, bits, sampleRate,
                    Ice::newCallback(self, &PhysicalAudioDeviceSessionIce::recorderFormatSent));
            } catch (const IceUtil::Exception& e) {
                self->recorderFormatFailed(e);
            }
        });
    }
    // Placed after the inner block so that this method's own lock is released before anything is
    // sent.
    sendNotices();
}

void PhysicalAudioDeviceSessionIce::recorderFormatSent(const Ice::AsyncResultPtr& call)
{
    try {
        // Rethrows the local exception the call ended with, and does nothing if it went through,
        // so only failures need handling.
        call->throwLocalException();
    } catch (const IceUtil::Exception& e) {
        recorderFormatFailed(e);
    }
}

void PhysicalAudioDeviceSessionIce::recorderFormatFailed(const IceUtil::Exception& e)
{
    // Logged once, before the flag shows it: the first failure stops the
    // sending until the peer connects again.
    Lock lock(m_mutex);
    if (!isRemoteSessionConnected())
        return;
    QX_LOG_DEBUG("PhysicalAudioDeviceSessionIce::setRecorderFormat: " << iceExceptionText(e));
    clearRemoteSessionConnected();
}

void PhysicalAudioDeviceSessionIce::openStream(short channels, short bits, int sampleRate)
{
    // The lock is held through the player call, so setMode cannot replace the player halfway; the
    // stream methods below do the same.
    Lock lock(m_mutex);
    if (m_player)
        m_player->open(channels, bits, sampleRate);
}

void PhysicalAudioDeviceSessionIce::startStream()
{
    Lock lock(m_mutex);
    if (m_player)
        m_player->start();
}

void PhysicalAudioDeviceSessionIce::appendToStream(const Ice::ByteSeq& data)
{
    Lock lock(m_mutex);
    // Runs before the player test, so it also happens for data that is dropped for want of a
    // player.
    collectReceivedBytes();
    if (m_player)
        m_player->write(data);
}

void PhysicalAudioDeviceSessionIce::setStreamFormat(short channels, short bits, int sampleRate)
{
    Lock lock(m_mutex);
    if (m_player)
        m_player->setFormat(channels, bits, sampleRate);
}

void PhysicalAudioDeviceSessionIce::pauseStream()
{
    Lock lock(m_mutex);
    if (m_player)
        m_player->pause();
}

void PhysicalAudioDeviceSessionIce::closeStream()
{
    Lock lock(m_mutex);
    if (m_player)
        m_player->close();
}

void PhysicalAudioDeviceSessionIce::setStreamVolume(double volume)
{
    Lock lock(m_mutex);
    if (m_player)
        m_player->setVolume(volume);
}

} // namespace KvrAudio
