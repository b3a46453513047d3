#pragma once
// The receiver's session object for one connection to a Sender. It is a
// device factory: each create operation makes the local device session,
// asks the Sender's session object for the peer, points the peer's proxy at
// the address the session's own connection reached, and connects the two.
// The Sender itself asks only for virtual channels (doCreateVirtualChannel,
// reached through the servant's asynchronous createVirtualChannel).
//
//   KvrCore::ReceiverSessionIcePtr session = KvrCore::ReceiverSessionIce::create(owner, communicator, 0);
//   session->setTimeout(timeoutMs);
//   session->connect(senderDeviceFactory, 0, "", IceUtil::generateUUID(), IceUtil::generateUUID());
//   KvrCore::SessionIntfPtr clipboard = session->createClipboardDevice();
//   ...
//   session->shutdown();
#include "session/DeviceFactoryIce.h"
#include "session/IDeviceSessionFactory.h"
#include "session/ReceiverSessionIntf.h"

#include <KvrCore/SenderSessionIceIntf.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace Receiver {
class IVirtualChannelHost;
class SessionCallGate;
}

namespace KvrCore {

class ReceiverSessionIce : public virtual ReceiverSessionIntf, public DeviceFactoryIce
{
public:
    // The device-type value this session supports (the Sender sees 10).
    static constexpr int32_t supportedDeviceType = 9;
    // A Sender's channel request is refused (by exception) once the session
    // holds this many virtual channels, or when the channel type is longer
    // than this many bytes: plug-ins open a handful of channels with short
    // type names, so the limits only stop a Sender that floods the receiver.
    static constexpr std::size_t maxVirtualChannels = 64;
    static constexpr std::size_t maxVirtualChannelTypeLength = 256;

    // The session with its servant. The device factory defaults to the
    // process-wide one. A channel the Sender opens is handed to the owner on
    // the servant's worker thread, which nothing joins: with the owner's
    // gate given, the worker reaches the owner only through a pass of it, so
    // that once the owner has closed the gate (it is going) the channel is
    // refused and removed instead. Without a gate the owner must outlive
    // this object and its workers.
    static IceUtil::Handle<ReceiverSessionIce>
    create(Receiver::IVirtualChannelHost* owner, const Ice::CommunicatorPtr& communicator,
           const Ice::ObjectAdapterPtr& adapter,
           const std::shared_ptr<IDeviceSessionFactory>& devices = std::shared_ptr<IDeviceSessionFactory>(),
           std::shared_ptr<Receiver::SessionCallGate> ownerGate = nullptr);

    ReceiverSessionIce(Receiver::IVirtualChannelHost* owner, const Ice::CommunicatorPtr& communicator,
                       const Ice::ObjectAdapterPtr& adapter,
                       const std::shared_ptr<IDeviceSessionFactory>& devices,
                       std::shared_ptr<Receiver::SessionCallGate> ownerGate = nullptr);
    ~ReceiverSessionIce() override;

    SessionIntfPtr createPhysicalNullDevice() override;
    SessionIntfPtr createPhysicalAudioDevice() override;
    SessionIntfPtr createKeybdMouseDevice() override;
    SessionIntfPtr createPenDevice() override;
    SessionIntfPtr createPhysicalUsbDevice() override;
    SessionIntfPtr createClipboardDevice() override;
    VirtualChannelSessionIntfPtr createVirtualChannel(const std::string& type) override;
    SessionIntfPtr createSmartcardDeviceTransport() override;
    VirtualChannelSessionIntfPtr doCreateVirtualChannel(const VirtualChannelSessionIceIntfPrx& remoteChannel,
                                                        const std::string& type) override;

    // The proxy with the host and port of the remote end of this session's
    // connection. A proxy bound to a connection stays as it is.
    Ice::ObjectPrx redirectProxy(const Ice::ObjectPrx& proxy);

    // The proxy the device creations call the Sender's session on (null
    // before the connect): its connection is the one to close to fail them.
    Ice::ObjectPrx senderSessionProxy() { return getTwowayRemoteProxy(); }

private:
    using Factory = std::function<SessionIcePtr(const Ice::ObjectAdapterPtr&)>;
    using SenderCall = std::function<Ice::ObjectPrx(const SenderSessionIceIntfPrx&)>;

    Ice::ObjectAdapterPtr deviceAdapter();
    SenderSessionIceIntfPrx senderSession();
    // Connects the listed device with its peer, with no lock held; throws
    // Ice::InvocationCanceledException when the device was removed or this
    // session disconnected meanwhile (the device is then shut down).
    void pairWithPeer(const SessionIcePtr& device, const Ice::ObjectAdapterPtr& adapter, const Ice::ObjectPrx& peer);
    // Under m_mutex: the device is in the list.
    bool isListed(const SessionIcePtr& device);
    // Takes a device session that is not to be kept out of the list and shuts it down.
    void discardDevice(const SessionIcePtr& device);
    // The Sender call and the pairing go out with no lock held and through
    // the session's call cut (setCallCut), which the devices share: a cancel
    // of it ends them, and a disconnect meanwhile ends the creation.
    // Makes the device session with the factory and, while connected, pairs
    // it with the peer that the Sender call answers. A device is not
    // available, and the answer null, when the factory makes none (the Sender
    // is then not asked) or when the Sender offers none (the local session is
    // then shut down again); with emptyPeerError given, a Sender that offers
    // none raises ReceiverSessionException with that text instead.
    SessionIcePtr createDevice(const char* operation, const Factory& factory, const SenderCall& senderCall,
                               const char* emptyPeerError);
    // Tells the paired channel the Sender opened whether the Sender's side
    // takes messages (asking the Sender, with no pass held), then hands it to
    // the owner through a pass of its gate; a closed gate removes the channel
    // and raises ReceiverSessionException.
    void handOver(const VirtualChannelSessionIntfPtr& channel);

    Receiver::IVirtualChannelHost* m_owner;
    const std::shared_ptr<Receiver::SessionCallGate> m_ownerGate;
    Ice::CommunicatorPtr m_communicator;
    std::shared_ptr<IDeviceSessionFactory> m_devices;
};

typedef IceUtil::Handle<ReceiverSessionIce> ReceiverSessionIcePtr;

} // namespace KvrCore
