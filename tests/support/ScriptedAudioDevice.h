#pragma once
// The scripted Sender's virtual audio device. It records every recording
// format the receiver asks for, in arrival order, and streams sound to the
// receiver's audio device session over the connection on which that session
// connected (the peer bound by connectRemoteSession).
//
//   sender.offerAudio();                              // createVirtualAudioDevice answers it
//   ... the receiver pairs its audio device session ...
//   auto player = sender.audio().receiverPlayer();   // two-way
//   player->openStream(2, 16, 22050);
//   sender.audio().waitForFormats(1, 10s);
#include "support/ScriptedDeviceSessionT.h"

#include <KvrAudio/PhysicalAudioDeviceSessionIceIntf.h>
#include <KvrAudio/VirtualAudioDeviceSessionIceIntf.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace QxTest {

struct RecorderFormat
{
    short channels = 0;
    short bits = 0;
    int sampleRate = 0;
    bool operator==(const RecorderFormat& other) const
    {
        return channels == other.channels && bits == other.bits && sampleRate == other.sampleRate;
    }
};

class ScriptedAudioDevice : public ScriptedDeviceSessionT<KvrAudio::VirtualAudioDeviceSessionIceIntf>
{
public:
    explicit ScriptedAudioDevice(std::shared_ptr<const SenderScripts> scripts);

    void setRecorderFormat(Ice::Short channels, Ice::Short bits, Ice::Int sampleRate,
                           const Ice::Current& current) override;

    // The formats asked for so far, in arrival order.
    std::vector<RecorderFormat> formats() const;
    // Blocks until at least `count` formats have arrived or the time is up.
    bool waitForFormats(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearFormats();

    // The receiver's audio device session (two-way, over its connection);
    // null until it connected.
    KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx receiverPlayer() const;

private:
    mutable std::mutex m_formatsMutex;
    mutable std::condition_variable m_formatsChanged;
    std::vector<RecorderFormat> m_formats;
};

} // namespace QxTest
