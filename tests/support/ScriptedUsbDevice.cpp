/*
 * Plays the Sender's end of a USB device session: it counts incoming messages, keeps them if asked
 * to, and supplies the proxy for sending the other way. One mutex and one condition variable serve
 * both waits, for the peer and for messages, so a woken thread checks its own condition again.
 */
#include "support/ScriptedUsbDevice.h"

#include "support/ScriptedSender.h"

namespace QxTest {

const std::string ScriptedUsbDevice::name = "VirtualUsb";

ScriptedUsbDevice::ScriptedUsbDevice(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceSessionT(std::move(scripts), "VirtualUsbDeviceSessionIce", "Usb")
{
}

IceUtil::Handle<ScriptedUsbDevice> ScriptedUsbDevice::offer(ScriptedSender& sender,
                                                            const std::string& servedAs)
{
    IceUtil::Handle<ScriptedUsbDevice> device = new ScriptedUsbDevice(std::make_shared<SenderScripts>());
    // The device is served first, so the proxy handed to the session names an object that is
    // already registered.
    sender.serve(servedAs, device);
    sender.session().setDevice("createVirtualUsbDevice", sender.proxy(servedAs));
    return device;
}

void ScriptedUsbDevice::SendMsg(const Ice::ByteSeq& msg, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    // The count rises even when the message is dropped: three messages with keeping off satisfy
    // waitForMessages(3) while messages() gains nothing.
    if (m_keep)
        m_messages.push_back(msg);
    ++m_count;
    m_messagesChanged.notify_all();
}

void ScriptedUsbDevice::connectRemoteSession(const Ice::Identity& identity, const Ice::Current& current)
{
    ScriptedDeviceSessionT::connectRemoteSession(identity, current);
    // The mutex is taken after the base call so that a waitForPeer that has just found no peer is
    // asleep before the notification; otherwise it could miss the wake-up.
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    m_messagesChanged.notify_all();
}

bool ScriptedUsbDevice::waitForPeer(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_messagesMutex);
    return m_messagesChanged.wait_for(lock, timeout, [&] { return static_cast<bool>(peer()); });
}

std::vector<Ice::ByteSeq> ScriptedUsbDevice::messages() const
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    return m_messages;
}

bool ScriptedUsbDevice::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_messagesMutex);
    return m_messagesChanged.wait_for(lock, timeout, [&] { return m_count >= count; });
}

void ScriptedUsbDevice::keepMessages(bool keep)
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    m_keep = keep;
}

void ScriptedUsbDevice::clearMessages()
{
    std::lock_guard<std::mutex> lock(m_messagesMutex);
    m_messages.clear();
    // Reset together with the list, so later waits count from here; m_keep stays as it was.
    m_count = 0;
}

KvrUsb::PhysicalUsbDeviceSessionIceIntfPrx ScriptedUsbDevice::receiverDevice() const
{
    KvrCore::SessionIceIntfPrx receiver = peer();
    if (!receiver)
        return nullptr;
    return KvrUsb::PhysicalUsbDeviceSessionIceIntfPrx::uncheckedCast(receiver->ice_twoway());
}

} // namespace QxTest
