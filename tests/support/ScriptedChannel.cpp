/*
 * Plays one end of a message channel. Incoming messages are stored under a mutex before any reply
 * goes out, and readiness is kept in atomics. Calls the other way start from receiverEnd(), which
 * turns the connected peer into a typed proxy, so the receiver has to connect first.
 */
#include "support/ScriptedChannel.h"

#include <stdexcept>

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
                                        const Ice::ByteSeq& message, const Ice::Current& current)
{
    {
        // Both lists grow under one lock and before the reply, so whoever has the reply already
        // finds the message in them.
        std::lock_guard<std::mutex> lock(m_messagesMutex);
        m_messages.push_back(message);
        m_twoWayMessages.push_back(message);
    }
    callback->ice_response(scripts()->answer(current, message));
}

void ScriptedChannel::readyToSend(const Ice::Current&)
{
    ++m_readyCalls;
}

void ScriptedChannel::isReadyToSend_async(const KvrCore::AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& callback,
                                          const Ice::Current& current)
{
    callback->ice_response(scripts()->answer(current, m_ready.load()));
}

std::vector<Ice::ByteSeq> ScriptedChannel::messages() const
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    return m_messages;
}

std::vector<Ice::ByteSeq> ScriptedChannel::twoWayMessages() const
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    return m_twoWayMessages;
}

KvrCore::VirtualChannelSessionIceIntfPrx ScriptedChannel::receiverEnd() const
{
    // Throwing here, instead of answering null, lets the senders below chain their calls without a
    // check.
    const KvrCore::SessionIceIntfPrx end = peer();
    if (!end)
        throw std::runtime_error("the receiver's end of the channel has not connected");
    return KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(end->ice_twoway());
}

void ScriptedChannel::sendMsgAsyncToReceiver(const Ice::ByteSeq& message)
{
    // One-way: this returns without waiting for the receiver to handle the message, so a test must
    // wait for the effect itself.
    KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(receiverEnd()->ice_oneway())->sendMsgAsync(message);
}

Ice::ByteSeq ScriptedChannel::sendMsgSyncToReceiver(const Ice::ByteSeq& message)
{
    Ice::ByteSeq reply;
    // Two-way: blocks until the receiver replies, and its exceptions reach the caller.
    receiverEnd()->sendMsgSync(message, reply);
    return reply;
}

void ScriptedChannel::readyToSendToReceiver()
{
    KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(receiverEnd()->ice_oneway())->readyToSend();
}

bool ScriptedChannel::isReceiverReadyToSend()
{
    return receiverEnd()->isReadyToSend();
}

} // namespace QxTest
