#pragma once
// A receiver communicator beside a scripted Sender, and a receiver session
// object connected to the Sender's session object, as a connection has it
// once the device factory is connected.
#include "session/ReceiverSessionIce.h"
#include "session/IVirtualChannelHost.h"

#include <KvrCore/ReceiverSessionIceIntf.h>
#include "session/VirtualChannelSession.h"
#include "support/ScriptedSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace QxSessionTest {

using namespace std::chrono_literals;

// The owner of a receiver session object: keeps the channels the Sender opens.
class RecordingReceiverSession : public Receiver::IVirtualChannelHost
{
public:
    KvrCore::ReceiverSessionIcePtr getReceiverSessionIce() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_object;
    }
    void addVirtualChannelSession(std::unique_ptr<Receiver::VirtualChannelSession> channel) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels.push_back(std::move(channel));
    }
    void setObject(const KvrCore::ReceiverSessionIcePtr& object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_object = object;
    }
    std::size_t channelCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_channels.size();
    }
    Receiver::VirtualChannelSession* channel(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return index < m_channels.size() ? m_channels[index].get() : nullptr;
    }
    void clearChannels()
    {
        std::vector<std::unique_ptr<Receiver::VirtualChannelSession>> channels;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            channels.swap(m_channels);
        }
    }

private:
    std::mutex m_mutex;
    KvrCore::ReceiverSessionIcePtr m_object;
    std::vector<std::unique_ptr<Receiver::VirtualChannelSession>> m_channels;
};

class ReceiverSessionFixture : public ::testing::Test
{
protected:
    ReceiverSessionFixture() : receiverCommunicator(QxTest::makeIceCommunicator()) {}

    ~ReceiverSessionFixture() override
    {
        owner.clearChannels();
        if (object)
            object->shutdown();
        owner.setObject(nullptr);
        object = nullptr;
        sender.shutdown();
        receiverCommunicator->destroy();
    }

    KvrCore::SessionIceIntfPrx senderSessionProxy()
    {
        return sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator,
                                                          QxTest::ScriptedSender::sessionName);
    }

    // Creates the receiver session object (not connected).
    void createObject()
    {
        object = KvrCore::ReceiverSessionIce::create(&owner, receiverCommunicator, nullptr);
        object->setTimeout(10000);
        owner.setObject(object);
    }

    // Creates and connects it; waits until the Sender knows its peer.
    void connectObject()
    {
        createObject();
        object->connect(senderSessionProxy(), nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        ASSERT_TRUE(sender.log().waitFor(QxTest::ScriptedSender::sessionName, "connectRemoteSession", 1, 60s));
        ASSERT_TRUE(waitUntil([this] { return sender.session().peer(); }));
    }

    template <class Condition> static bool waitUntil(Condition condition)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The receiver session object as the Sender reaches it over the session's connection.
    KvrCore::ReceiverSessionIceIntfPrx receiverAtSender()
    {
        return KvrCore::ReceiverSessionIceIntfPrx::uncheckedCast(sender.session().peer()->ice_twoway());
    }

    QxTest::ScriptedSender sender;
    Ice::CommunicatorPtr receiverCommunicator;
    RecordingReceiverSession owner;
    KvrCore::ReceiverSessionIcePtr object;
};

} // namespace QxSessionTest
