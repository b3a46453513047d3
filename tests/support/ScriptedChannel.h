#pragma once
// The scripted Sender's end of a virtual channel: keeps the messages it
// receives, answers two-way messages with the message itself, and tells
// whether it is ready (true unless set otherwise).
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
    std::vector<Ice::ByteSeq> messages() const;
    int readyCalls() const { return m_readyCalls; }

private:
    std::atomic<bool> m_ready{true};
    std::atomic<int> m_readyCalls{0};
    mutable std::mutex m_messagesMutex;
    std::vector<Ice::ByteSeq> m_messages;
};

} // namespace QxTest
