#pragma once
// The receiver's end of audio redirection: the Sender streams the remote
// computer's sound to this session's servant, and the session plays it on
// the local output device through a player. In the other direction it asks
// the Sender's virtual audio device for the recording format the user chose.
// Every stream operation runs under the session mutex, so the player is used
// by one thread at a time; without an output device the session has no
// player and the stream operations do nothing (the received bytes are still
// counted). The recording format goes out as a notice of the session's, in
// order with enable and disable, with no lock held.
//
//   KvrAudio::PhysicalAudioDeviceSessionIcePtr audio =
//       KvrAudio::createPhysicalAudioDeviceSession(communicator, adapter, 0);
//   audio->connect(peer, adapter, "", adapterName, identity);
//   audio->setRecorderFormat(2, 16, 22050);
#include "devices/IPlayer.h"
#include "session/DeviceSessionIce.h"
#include "session/PhysicalAudioDeviceSessionIntf.h"

#include <functional>
#include <memory>

namespace KvrAudio {

class PhysicalAudioDeviceSessionIce : public virtual PhysicalAudioDeviceSessionIntf,
                                      public KvrCore::DeviceSessionIce
{
public:
    // Makes the player of setMode; by default one on the default output device.
    using PlayerFactory = std::function<std::shared_ptr<IPlayer>()>;

    // Mode 0 checks for an output device and goes without a player when there
    // is none; other modes keep the player unchecked.
    PhysicalAudioDeviceSessionIce(const Ice::CommunicatorPtr& communicator,
                                  const Ice::ObjectAdapterPtr& adapter, int mode,
                                  PlayerFactory makePlayer = nullptr);
    ~PhysicalAudioDeviceSessionIce() override;

    // Makes a new player (handing it to the process-wide mixer when there is
    // one); see the constructor for the mode.
    void setMode(int mode);
    // The player in use; null without an output device.
    std::shared_ptr<IPlayer> player();

    // KvrCore::SessionIntf.
    void enable() override;
    void disable() override;

    // PhysicalAudioDeviceSessionIntf
    void setRecorderFormat(short channels, short bits, int sampleRate) override;
    void openStream(short channels, short bits, int sampleRate) override;
    void startStream() override;
    void appendToStream(const Ice::ByteSeq& data) override;
    void setStreamFormat(short channels, short bits, int sampleRate) override;
    void pauseStream() override;
    void closeStream() override;
    void setStreamVolume(double volume) override;

private:
    void recorderFormatSent(const Ice::AsyncResultPtr& call);
    void recorderFormatFailed(const IceUtil::Exception& e);

    const PlayerFactory m_makePlayer;
    std::shared_ptr<IPlayer> m_player;
};

typedef IceUtil::Handle<PhysicalAudioDeviceSessionIce> PhysicalAudioDeviceSessionIcePtr;

// The session with its servant, ready to be paired with the Sender's virtual
// audio device. The adapter may be null. The receiver passes mode 0.
PhysicalAudioDeviceSessionIcePtr
createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                 const Ice::ObjectAdapterPtr& adapter, int mode,
                                 PhysicalAudioDeviceSessionIce::PlayerFactory makePlayer = nullptr);

} // namespace KvrAudio
