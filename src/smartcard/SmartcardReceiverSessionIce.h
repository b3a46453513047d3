#pragma once
// The receiver's end of smart-card redirection. Started, it connects the
// device client to the smart-card filter's control device and sends the
// 104-byte reader description to the Sender's bus transport (connect); the
// Sender's reader requests go down unchanged, and every response record the
// worker collects goes up unchanged (deviceResponse). Stopping closes the
// control device and tells the Sender (disconnect, once after each start that
// sent the handshake). Calls to
// the Sender go through the current oneway peer proxy under the session
// mutex, only
// while connected and the peer is reachable; the first failing call is
// logged and marks the peer unreachable until it connects again.
//
//   Smartcard::SmartcardReceiverSessionIcePtr session =
//       Smartcard::createSmartcardReceiverSession(communicator, adapter);
//   ... the receiver session pairs it with the Sender's bus transport ...
//   session->start();
//   session->stop();
#include "session/DeviceSessionIce.h"
#include "smartcard/DeviceWorker.h"
#include "smartcard/IResponseHandler.h"
#include "smartcard/ISmartcardDevice.h"
#include "smartcard/SmartcardReceiverSessionIntf.h"

#include <Smartcard/ISmartcardBusTransport.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Smartcard {

class SmartcardReceiverSessionIce : public IResponseHandler,
                                    public virtual SmartcardReceiverSessionIntf,
                                    public KvrCore::DeviceSessionIce
{
public:
    SmartcardReceiverSessionIce(std::shared_ptr<DeviceWorker> worker,
                                const Ice::CommunicatorPtr& communicator,
                                const Ice::ObjectAdapterPtr& adapter);
    ~SmartcardReceiverSessionIce() override;

    // Whether smart cards can be redirected here: the smart-card service
    // answers. No ERROR line either way.
    static bool isSupported();
    // Bytes of all handshakes and responses handed to smart-card sessions.
    static uint32_t responseTotal() { return s_responseCounter.load(); }

    void start();
    void stop();

    // SmartcardReceiverSessionIntf
    void deviceRequest(const Ice::ByteSeq& request) override;

    // IResponseHandler
    void onDeviceResponse(const std::vector<uint8_t>& response) override;
    void onHandshakeRequest(const std::vector<uint8_t>& handshake) override;
    void onDeviceError() override;

private:
    void send(bool handshake, const std::vector<uint8_t>& data);
    // The Sender's bus transport: the peer proxy as it is now (oneway).
    ISmartcardBusTransportPrx busTransport();

    static std::atomic<uint32_t> s_responseCounter;

    std::shared_ptr<DeviceWorker> m_worker;
    // Under the session mutex: a start was not yet followed by a disconnect.
    bool m_disconnectDue = false;
};

typedef IceUtil::Handle<SmartcardReceiverSessionIce> SmartcardReceiverSessionIcePtr;

// The session with its worker, device client and servant, ready to be paired
// with the Sender's bus transport. Either argument may be null. The device
// client opens the control device in the process-wide device namespace
// unless another client is given.
SmartcardReceiverSessionIcePtr
createSmartcardReceiverSession(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter,
                               std::shared_ptr<ISmartcardDevice> device = nullptr);

} // namespace Smartcard
