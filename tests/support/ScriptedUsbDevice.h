#pragma once
// The scripted Sender's virtual USB device. It keeps every message the
// receiver's USB device session sends up (SendMsg), in arrival order, and
// sends messages down to the receiver's servant over the connection on which
// that session connected (the peer bound by connectRemoteSession).
//
//   auto usb = QxTest::ScriptedUsbDevice::offer(sender); // createVirtualUsbDevice answers it
//   ... the receiver pairs its USB device session ...
//   usb->receiverDevice()->SendMsg(message);             // two-way
//   usb->waitForMessages(1, 10s);
#include "support/ScriptedDeviceSessionT.h"

#include <KvrUsb/PhysicalUsbDeviceSessionIceIntf.h>
#include <KvrUsb/VirtualUsbDeviceSessionIceIntf.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

class ScriptedSender;

class ScriptedUsbDevice : public ScriptedDeviceSessionT<KvrUsb::VirtualUsbDeviceSessionIceIntf>
{
public:
    // The name the device is served under.
    static const std::string name;

    explicit ScriptedUsbDevice(std::shared_ptr<const SenderScripts> scripts);

    // Serves a new device on the Sender under the name (behind its log and
    // scripts); its createVirtualUsbDevice answers it.
    static IceUtil::Handle<ScriptedUsbDevice> offer(ScriptedSender& sender,
                                                    const std::string& servedAs = name);

    void SendMsg(const Ice::ByteSeq& msg, const Ice::Current& current) override;
    void connectRemoteSession(const Ice::Identity& identity, const Ice::Current& current) override;

    // Blocks until the receiver's session has connected or the time is up.
    bool waitForPeer(std::chrono::milliseconds timeout) const;

    // Whether received messages are kept (true at first); they are counted
    // either way.
    void keepMessages(bool keep);
    // The messages received and kept so far, in arrival order.
    std::vector<Ice::ByteSeq> messages() const;
    // Blocks until at least count messages have arrived or the time is up.
    bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;
    // Forgets the messages and their count.
    void clearMessages();

    // The receiver's USB device session (two-way, over its connection); null
    // until it connected.
    KvrUsb::PhysicalUsbDeviceSessionIceIntfPrx receiverDevice() const;

private:
    mutable std::mutex m_messagesMutex;
    mutable std::condition_variable m_messagesChanged;
    bool m_keep = true;
    std::size_t m_count = 0;
    std::vector<Ice::ByteSeq> m_messages;
};

} // namespace QxTest
