#pragma once
// The scripted Sender's end of a virtual channel: keeps the messages it
// receives, answers two-way messages with the message itself (or with the
// answer scripted for "sendMsgSync"), and tells whether it is ready (true
// unless set otherwise or scripted for "isReadyToSend"). Towards the
// receiver's end it sends one-way and two-way messages and readiness over the
// connection on which that end connected; with several channels open, to the
// one that connected last.
//
//   sender.createVirtualChannel("printer");                 // the Sender opens a channel
//   sender.channel().sendMsgAsyncToReceiver({1, 2, 3});
//   Ice::ByteSeq reply = sender.channel().sendMsgSyncToReceiver({4, 5});
#include "support/ScriptedDeviceSessionT.h"

#include <KvrCore/VirtualChannelSessionIceIntf.h>

#include <atomic>
#include <vector>

namespace QxTest {

class ScriptedChannel : public ScriptedDeviceSessionT<KvrCore::VirtualChannelSessionIceIntf>
{
public:
    explicit ScriptedChannel(std::shared_ptr<const SenderScripts> scripts);

    void sendMsgAsync(const Ice::ByteSeq& message, const Ice::Current& current) override;
    void sendMsgSync_async(const KvrCore::AMD_VirtualChannelSessionIceIntf_sendMsgSyncPtr& callback,
                           const Ice::ByteSeq& message, const Ice::Current& current) override;
    void readyToSend(const Ice::Current& current) override;
    void isReadyToSend_async(const KvrCore::AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& callback,
                             const Ice::Current& current) override;

    void setReady(bool ready) { m_ready = ready; }
    // Every message received, one-way and two-way, in arrival order.
    std::vector<Ice::ByteSeq> messages() const;
    // The two-way messages received, in arrival order.
    std::vector<Ice::ByteSeq> twoWayMessages() const;
    int readyCalls() const { return m_readyCalls; }

    // Towards the receiver's end. Each throws std::runtime_error while no
    // receiver end has connected, and passes on what the call raises.
    void sendMsgAsyncToReceiver(const Ice::ByteSeq& message);
    Ice::ByteSeq sendMsgSyncToReceiver(const Ice::ByteSeq& message);
    void readyToSendToReceiver();
    bool isReceiverReadyToSend();
    // The receiver's end as a two-way proxy on its connection.
    KvrCore::VirtualChannelSessionIceIntfPrx receiverEnd() const;

private:
    std::atomic<bool> m_ready{true};
    std::atomic<int> m_readyCalls{0};
    mutable std::mutex m_messagesMutex;
    std::vector<Ice::ByteSeq> m_messages;
    std::vector<Ice::ByteSeq> m_twoWayMessages;
};

} // namespace QxTest
