#pragma once
// A receiver-side audio device session paired with the scripted Sender's
// virtual audio device, playing into the in-memory output device. The
// receiver's communicator counts its traffic into the process-wide byte
// counters, and both sides take messages of up to 2 MB.
#include "ModelWaveOut.h"

#include "app/IceConnectionStatistics.h"
#include "devices/PhysicalAudioDeviceSessionIce.h"
#include "devices/Player.h"
#include "support/AudioTone.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace QxDevicesTest {

using namespace std::chrono_literals;

inline Ice::CommunicatorPtr makeCountingCommunicator()
{
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    init.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
    init.properties->setProperty("Ice.Default.Host", "127.0.0.1");
    init.properties->setProperty("Ice.Default.InvocationTimeout", "60000");
    init.properties->setProperty("Ice.MessageSizeMax", "2048");
    init.properties->setProperty("Ice.Warn.Dispatch", "0");
    init.observer = new Utilities::IceConnectionStatistics();
    return Ice::initialize(init);
}

template <class Condition> bool waitUntil(Condition condition, std::chrono::milliseconds limit = 60s)
{
    return QxTest::waitUntil(condition, limit);
}

class AudioDeviceFixture : public ::testing::Test
{
protected:
    AudioDeviceFixture()
        : sender(QxTest::IceProperties{{"Ice.MessageSizeMax", "2048"}}),
          communicator(makeCountingCommunicator()),
          adapter(communicator->createObjectAdapterWithEndpoints("ReceiverAudio", "tcp -h 127.0.0.1 -p 0"))
    {
        adapter->activate();
    }

    ~AudioDeviceFixture() override
    {
        if (device)
            device->shutdown();
        device = nullptr;
        sender.shutdown();
        communicator->destroy();
    }

    // The session with a player on the in-memory device.
    KvrAudio::PhysicalAudioDeviceSessionIcePtr makeDevice(int mode = 0)
    {
        std::shared_ptr<ModelWaveOut::Shared> shared = output;
        device = KvrAudio::createPhysicalAudioDeviceSession(communicator, adapter, mode, [shared] {
            return std::make_shared<KvrAudio::Player>(
                KvrAudio::Player::DefaultDevice, [shared] { return std::make_unique<ModelWaveOut>(shared); });
        });
        return device;
    }

    // Pairs the session with the Sender's virtual audio device, as the
    // receiver session does, and waits until the Sender knows its peer.
    void pair()
    {
        device->setTimeout(10000);
        device->connect(
            sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, QxTest::ScriptedSender::audioName),
            adapter, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        ASSERT_TRUE(waitUntil([this] { return sender.audio().peer(); }));
    }

    // The receiver's servant as the Sender calls it.
    KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx stream() { return sender.audio().receiverPlayer(); }

    std::shared_ptr<KvrAudio::Player> player()
    {
        return std::dynamic_pointer_cast<KvrAudio::Player>(device->player());
    }

    QxTest::ScriptedSender sender;
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    std::shared_ptr<ModelWaveOut::Shared> output = std::make_shared<ModelWaveOut::Shared>();
    KvrAudio::PhysicalAudioDeviceSessionIcePtr device;
};

using QxTest::tone;

} // namespace QxDevicesTest
