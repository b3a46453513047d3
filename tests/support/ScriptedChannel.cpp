#include "support/ScriptedChannel.h"

namespace QxTest {

ScriptedChannel::ScriptedChannel(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceSessionT(std::move(scripts), "VirtualChannelSessionIce", "Channel")
{
}

void ScriptedChannel::sendMsgAsync(const Ice::ByteSeq& message, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    m_messages.push_back(message);
}

void ScriptedChannel::sendMsgSync_async(const KvrCore::AMD_VirtualChannelSessionIceIntf_sendMsgSyncPtr& callback,
                                        const Ice::ByteSeq& message, const Ice::Current&)
{
    {
        std::lock_guard<std::mutex> lock(m_messagesMutex);
        m_messages.push_back(message);
    }
    callback->ice_response(message);
}

void ScriptedChannel::readyToSend(const Ice::Current&)
{
    ++m_readyCalls;
}

void ScriptedChannel::isReadyToSend_async(const KvrCore::AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& callback,
                                          const Ice::Current&)
{
    callback->ice_response(m_ready.load());
}

std::vector<Ice::ByteSeq> ScriptedChannel::messages() const
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    return m_messages;
}

} // namespace QxTest
