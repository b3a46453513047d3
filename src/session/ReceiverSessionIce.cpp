/*
 * Makes device sessions and pairs them with their peers on the Sender. A create operation gives
 * createDevice two callbacks, one that makes the local session and one that asks the Sender for
 * the peer; the answered proxy goes through redirectProxy to pairWithPeer, which connects the two.
 * Channels opened by the Sender come in through doCreateVirtualChannel instead and end in
 * handOver. These paths share m_deviceSessions, guarded by m_mutex: a device is listed before it
 * is paired, and the lock is dropped while the Sender is called, so a teardown can get in and
 * pairWithPeer can notice it.
 */
#include "session/ReceiverSessionIce.h"

#include "app/IceExceptionText.h"
#include "app/IceProxyBuilder.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/PeerText.h"
#include "session/IVirtualChannelHost.h"
#include "session/NullPhysicalDeviceSessionIce.h"
#include "session/ReceiverSessionException.h"
#include "session/ReceiverSessionIceImpl.h"
#include "session/SessionCallGate.h"
#include "session/VirtualChannelSession.h"
#include "session/VirtualChannelSessionIceImpl.h"

#include <algorithm>
#include <string>

namespace KvrCore {

using Lock = IceUtil::RecMutex::Lock;
using Utilities::iceExceptionText;

ReceiverSessionIcePtr ReceiverSessionIce::create(Receiver::IVirtualChannelHost* owner,
                                                 const Ice::CommunicatorPtr& communicator,
                                                 const Ice::ObjectAdapterPtr& adapter,
                                                 const std::shared_ptr<IDeviceSessionFactory>& devices,
                                                 std::shared_ptr<Receiver::SessionCallGate> ownerGate)
{
    // The session must be in a handle before the servant is built. The servant keeps a counted
    // handle to it, so doing this in the constructor, with the count still at zero, could delete
    // the session as soon as a temporary handle went away.
    ReceiverSessionIcePtr session =
        new ReceiverSessionIce(owner, communicator, adapter, devices, std::move(ownerGate));
    session->setServant(new ReceiverSessionIceImpl(session));
    return session;
}

ReceiverSessionIce::ReceiverSessionIce(Receiver::IVirtualChannelHost* owner, const Ice::CommunicatorPtr& communicator,
                                       const Ice::ObjectAdapterPtr& adapter,
                                       const std::shared_ptr<IDeviceSessionFactory>& devices,
                                       std::shared_ptr<Receiver::SessionCallGate> ownerGate)
    : DeviceFactoryIce(communicator, adapter), m_owner(owner), m_ownerGate(std::move(ownerGate)),
      m_communicator(communicator),
      m_devices(devices ? devices : IDeviceSessionFactory::instance())
{
    setSessionName("ReceiverSessionIce");
    m_supportedDeviceTypes.push_back(supportedDeviceType);
}

ReceiverSessionIce::~ReceiverSessionIce() = default;

// Null when the session has an adapter of its own, otherwise the adapter it was given. Callers
// pass the same answer to the factory and to pairWithPeer, so both steps of one creation work with
// the same choice.
Ice::ObjectAdapterPtr ReceiverSessionIce::deviceAdapter()
{
    if (hasOwnAdapter())
        return nullptr;
    return getAdapter();
}

SenderSessionIceIntfPrx ReceiverSessionIce::senderSession()
{
    // An unchecked cast sends nothing to the Sender, so createDevice can call this with m_mutex
    // held. A null proxy, as before the connect, stays null through the cast and is turned into an
    // exception here.
    SenderSessionIceIntfPrx sender = SenderSessionIceIntfPrx::uncheckedCast(getTwowayRemoteProxy());
    if (!sender)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return sender;
}

Ice::ObjectPrx ReceiverSessionIce::redirectProxy(const Ice::ObjectPrx& proxy)
{
    if (!proxy)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // A fixed proxy is tied to its connection and has no endpoints to rewrite, so this test comes
    // before the address lookup. Channels from ReceiverSessionIceImpl arrive in this form.
    if (proxy->ice_isFixed())
        return proxy;
    std::string host;
    int port = 0;
    // With no known peer address the proxy goes back unchanged. Otherwise, if the session's
    // connection reached port 4000 and the proxy names port 9000, the result names port 4000 and
    // the connection's host.
    if (!getPeerAddress(host, port))
        return proxy;
    return Utilities::IceProxyBuilder::replaceHostAndPort(proxy, host, port);
}

bool ReceiverSessionIce::isListed(const SessionIcePtr& device)
{
    // Both sides are brought to the same base type and compared by raw pointer, which tests for
    // the same object. The == of Ice handles would compare the objects pointed to instead.
    const SessionIntfPtr listed = device;
    return std::any_of(m_deviceSessions.begin(), m_deviceSessions.end(),
                       [&](const SessionIntfPtr& other) { return other.get() == listed.get(); });
}

// Works in three steps: check and prepare under the lock, connect without it, then check again
// under it. The device must already be in m_deviceSessions, or the first check cancels the
// pairing.
void ReceiverSessionIce::pairWithPeer(const SessionIcePtr& device, const Ice::ObjectAdapterPtr& adapter,
                                      const Ice::ObjectPrx& peer)
{
    {
        Lock lock(m_mutex);
        // A disconnect or a removal since the device was listed ends its
        // creation: the device is shut down already.
        if (!isConnected() || !isListed(device))
            throw Ice::InvocationCanceledException(__FILE__, __LINE__);
        m_peerConnectedDeviceSessions.push_back(device);
        // The timeout and the call cut have to be in place before connect, so that the calls made
        // while connecting are already bound by them and a cancel of the session's cut can end
        // them.
        device->setTimeout(getTimeout());
        device->setCallCut(Receiver::SenderCallCut({}, callWait(), callSend()));
    }
    // May wait for the Sender, hence no lock. Both UUIDs are new for each connect, so no two
    // pairings share them.
    device->connect(SessionIceIntfPrx::uncheckedCast(peer), adapter, std::string(), IceUtil::generateUUID(),
                    IceUtil::generateUUID());
    Lock lock(m_mutex);
    if (!isListed(device)) {
        // Removed while it connected, after its shutdown had nothing to end.
        device->shutdown();
        throw Ice::InvocationCanceledException(__FILE__, __LINE__);
    }
}

void ReceiverSessionIce::discardDevice(const SessionIcePtr& device)
{
    {
        // The lock covers only the list change; the shutdown follows outside it. A device that is
        // no longer listed leaves the list as it is and is still shut down.
        Lock lock(m_mutex);
        const SessionIntfPtr listed = device;
        m_deviceSessions.erase(std::remove_if(m_deviceSessions.begin(), m_deviceSessions.end(),
                                              [&](const SessionIntfPtr& other) { return other.get() == listed.get(); }),
                               m_deviceSessions.end());
    }
    device->shutdown();
}

SessionIcePtr ReceiverSessionIce::createDevice(const char* operation, const Factory& factory,
                                               const SenderCall& senderCall, const char* emptyPeerError)
{
    // The lock guards the device lists only: the Sender call and the pairing
    // go out with no lock held, through the session's call cut.
    const Ice::ObjectAdapterPtr adapter = deviceAdapter();
    // The local session is made first. If the factory has none, nothing has been listed yet and
    // there is nothing to undo.
    SessionIcePtr device = factory(adapter);
    if (!device) {
        QX_LOG_DEBUG("ReceiverSessionIce::" << operation << ": device not available here");
        return nullptr;
    }
    SenderSessionIceIntfPrx sender;
    {
        // Listing the device, testing the connection and taking the Sender's proxy happen under
        // one lock, so a teardown that takes the same lock cannot fall between them. Without a
        // connection the device is returned listed but unpaired.
        Lock lock(m_mutex);
        m_deviceSessions.push_back(device);
        if (!isConnected())
            return device;
        sender = senderSession();
    }
    try {
        Ice::ObjectPrx remote;
        try {
            remote = senderCall(sender);
        } catch (const Ice::OperationNotExistException&) {
            // A Sender that does not know the operation counts as one that offers no device:
            // remote stays null and the creation answers null. When emptyPeerError is given the
            // device is required, so the exception goes on to the handlers below, which log and
            // rethrow it.
            if (emptyPeerError)
                throw;
        }
        if (!remote && emptyPeerError)
            throw ReceiverSessionException(emptyPeerError);
        if (!remote) {
            QX_LOG_DEBUG("ReceiverSessionIce::" << operation << ": device not offered by the Sender");
            // The device was listed above, so it has to leave the list as well as be shut down.
            discardDevice(device);
            return nullptr;
        }
        pairWithPeer(device, adapter, redirectProxy(remote));
    } catch (const Ice::RequestFailedException& e) {
        // This handler must stand before the one for IceUtil::Exception, its base, which would
        // otherwise catch these errors and lose the id, operation and facet. Those three can come
        // from the peer's reply, so they are logged through PeerText.
        const std::string name = std::string("ReceiverSessionIce::") + operation + "() ";
        QX_LOG_ERROR(name << iceExceptionText(e));
        QX_LOG_ERROR(name << "exception id " << Utilities::PeerText(e.id.name));
        QX_LOG_ERROR(name << "exception operation " << Utilities::PeerText(e.operation));
        QX_LOG_ERROR(name << "exception facet " << Utilities::PeerText(e.facet));
        throw;
    } catch (const KvrCore::SessionAuthorizeException& e) {
        // The comparison goes through std::string because == on two char pointers would compare
        // addresses. A refused USB session is logged at debug level, a refusal of another device
        // as an error; both are rethrown to the caller.
        if (std::string(operation) == "createPhysicalUsbDevice")
            QX_LOG_DEBUG("ReceiverSessionIce::createPhysicalUsbDevice() USB session not authorized!");
        else
            QX_LOG_ERROR("ReceiverSessionIce::" << operation << "() " << iceExceptionText(e));
        throw;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSessionIce::" << operation << "() " << iceExceptionText(e));
        throw;
    }
    return device;
}

// A twoway operation of the Sender's session object, for createDevice.
#define QX_SENDER_DEVICE(operation)                                                                                    \
    [this](const SenderSessionIceIntfPrx& sender) -> Ice::ObjectPrx {                                                   \
        return callPeer(QX_PEER_OPERATION(sender, operation));                                                          \
    }

// The local session comes from NullPhysicalDeviceSessionIce itself, not from m_devices, so a
// replaced device factory has no effect on it.
SessionIntfPtr ReceiverSessionIce::createPhysicalNullDevice()
{
    return createDevice(
        "createPhysicalNullDevice",
        [this](const Ice::ObjectAdapterPtr& adapter) -> SessionIcePtr {
            return NullPhysicalDeviceSessionIce::create(m_communicator, adapter);
        },
        QX_SENDER_DEVICE(createVirtualNullDevice),
        nullptr);
}

SessionIntfPtr ReceiverSessionIce::createPhysicalAudioDevice()
{
    // Audio passes an error text as the last argument, so a connected Sender that answers no peer
    // raises an exception. A null result is still possible when the local factory makes no
    // session.
    return createDevice(
        "createPhysicalAudioDevice",
        [this](const Ice::ObjectAdapterPtr& adapter) {
            return m_devices->createPhysicalAudioDeviceSession(m_communicator, adapter);
        },
        [this](const SenderSessionIceIntfPrx& sender) -> Ice::ObjectPrx {
            QX_LOG_DEBUG("ReceiverSessionIce::createPhysicalAudioDevice: m_twowayRemotePrx: " << sender);
            Ice::ObjectPrx remote = callPeer(QX_PEER_OPERATION(sender, createVirtualAudioDevice));
            if (remote)
                QX_LOG_DEBUG("ReceiverSessionIce::createPhysicalAudioDevice: remoteDevicePrx: " << remote);
            return remote;
        },
        "unable to create virtual audio device");
}

SessionIntfPtr ReceiverSessionIce::createKeybdMouseDevice()
{
    // The last argument is null, so a Sender without this device gives a null result, not an
    // exception. The pen, USB and clipboard creations do the same.
    return createDevice(
        "createKeybdMouseDevice",
        [this](const Ice::ObjectAdapterPtr& adapter) {
            return m_devices->createKeybdMouseSession(m_communicator, adapter);
        },
        [this](const SenderSessionIceIntfPrx& sender) -> Ice::ObjectPrx {
            QX_LOG_DEBUG("ReceiverSessionIce::createKeybdMouseDevice - m_twowayRemotePrx " << sender);
            return callPeer(QX_PEER_OPERATION(sender, createKeybdMouseDevice));
        },
        nullptr);
}

SessionIntfPtr ReceiverSessionIce::createPenDevice()
{
    return createDevice(
        "createPenDevice",
        [this](const Ice::ObjectAdapterPtr& adapter) { return m_devices->createPenSession(m_communicator, adapter); },
        [this](const SenderSessionIceIntfPrx& sender) -> Ice::ObjectPrx {
            QX_LOG_DEBUG("ReceiverSessionIce::createPenDevice - m_twowayRemotePrx " << sender);
            return callPeer(QX_PEER_OPERATION(sender, createPenDevice));
        },
        nullptr);
}

SessionIntfPtr ReceiverSessionIce::createPhysicalUsbDevice()
{
    // The operation name is more than log text here: createDevice compares it with this exact
    // spelling to choose the log level for an unauthorized session. Renaming it in one place only
    // would change that level.
    return createDevice(
        "createPhysicalUsbDevice",
        [this](const Ice::ObjectAdapterPtr& adapter) {
            return m_devices->createPhysicalUsbDeviceSession(m_communicator, adapter);
        },
        QX_SENDER_DEVICE(createVirtualUsbDevice),
        nullptr);
}

SessionIntfPtr ReceiverSessionIce::createClipboardDevice()
{
    return createDevice(
        "createClipboardDevice",
        [this](const Ice::ObjectAdapterPtr& adapter) {
            return m_devices->createClipboardDeviceSession(m_communicator, adapter);
        },
        QX_SENDER_DEVICE(createClipboardDevice),
        nullptr);
}

VirtualChannelSessionIntfPtr ReceiverSessionIce::createVirtualChannel(const std::string& type)
{
    // The size and count limits of doCreateVirtualChannel are not applied on this path, but a
    // channel made here is listed with the others and so counts towards the limit there.
    SessionIcePtr channel = createDevice(
        "createVirtualChannel",
        [this, type](const Ice::ObjectAdapterPtr& adapter) -> SessionIcePtr {
            return SessionIcePtr::dynamicCast(VirtualChannelSessionIceImpl::create(type, m_communicator, adapter));
        },
        [this, type](const SenderSessionIceIntfPrx& sender) -> Ice::ObjectPrx {
            // The begin and end calls are written out because the channel type has to travel with
            // the request. The type is captured by value, so the callback holds its own copy.
            return callPeer([&](const Ice::CallbackPtr& done) { return sender->begin_createVirtualChannel(type, done); },
                            [&](const Ice::AsyncResultPtr& call) { return sender->end_createVirtualChannel(call); });
        },
        "ReceiverSessionIce::createVirtualChannel: Unable to create virtual channel.");
    // createDevice deals in the general session type, so the channel interface is recovered by a
    // cast; a null answer stays null.
    return VirtualChannelSessionIntfPtr::dynamicCast(channel);
}

// Unlike createDevice, this asks the Sender before listing the session, and without a connection
// it answers null instead of an unpaired session.
SessionIntfPtr ReceiverSessionIce::createSmartcardDeviceTransport()
{
    const Ice::ObjectAdapterPtr adapter = deviceAdapter();
    SessionIcePtr smartcard = m_devices->createSmartcardReceiverSession(m_communicator, adapter);
    try {
        // This test is made without the lock; pairWithPeer repeats it under the lock before it
        // connects.
        if (isConnected() && smartcard) {
            const SenderSessionIceIntfPrx sender = senderSession();
            Ice::ObjectPrx transport = callPeer(QX_PEER_OPERATION(sender, createSmartcardBusTransport));
            if (transport) {
                {
                    // Listed before the pairing, so that a teardown meanwhile
                    // ends it.
                    Lock lock(m_mutex);
                    m_deviceSessions.push_back(smartcard);
                }
                try {
                    pairWithPeer(smartcard, adapter, redirectProxy(transport));
                } catch (...) {
                    // The session is already listed here, so a failed pairing takes it out of the
                    // list and shuts it down before the error goes on.
                    discardDevice(smartcard);
                    throw;
                }
                return smartcard;
            }
        }
    } catch (const Ice::OperationNotExistException&) {
    } catch (const KvrCore::SessionAuthorizeException&) {
        QX_LOG_DEBUG("ReceiverSessionIce::createSmartcardDeviceTransport: smartcard session not authorized");
        throw;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSessionIce::createSmartcardDeviceTransport: " << iceExceptionText(e));
        throw;
    }
    // Reached when there is no local session, no connection, no transport in the answer, or when
    // the Sender does not know the operation. The local session, if one was made, is shut down so
    // that it does not stay behind unused.
    QX_LOG_DEBUG("ReceiverSessionIce::createSmartcardDeviceTransport: smartcard transport unavailable");
    if (smartcard)
        smartcard->shutdown();
    return nullptr;
}

VirtualChannelSessionIntfPtr
ReceiverSessionIce::doCreateVirtualChannel(const VirtualChannelSessionIceIntfPrx& remoteChannel,
                                           const std::string& type)
{
    // The count and the listing under the lock; the pairing, which waits
    // for the Sender, outside it.
    Lock lock(m_mutex);
    // The length is tested before anything is created or listed, so a refusal leaves no trace in
    // the session. A type of 256 bytes passes, one of 257 is refused.
    if (type.size() > maxVirtualChannelTypeLength) {
        QX_LOG_REPEATED(TRACE_WARN, "ReceiverSessionIce::doCreateVirtualChannel: channel types refused",
                        "ReceiverSessionIce::doCreateVirtualChannel: refused a channel type of "
                            << type.size() << " bytes: " << Utilities::PeerText(type, 64));
        throw ReceiverSessionException("virtual channel type longer than " +
                                       std::to_string(maxVirtualChannelTypeLength) + " bytes");
    }
    // The list mixes all kinds of devices, so channels are told apart by a cast. Counting and
    // listing share one lock: with 63 channels and two requests at once, the first becomes the
    // 64th and the second then counts 64 and is refused.
    const std::size_t channels =
        std::count_if(m_deviceSessions.begin(), m_deviceSessions.end(), [](const SessionIntfPtr& device) {
            return VirtualChannelSessionIntfPtr::dynamicCast(device).get() != nullptr;
        });
    if (channels >= maxVirtualChannels) {
        QX_LOG_REPEATED(TRACE_WARN, "ReceiverSessionIce::doCreateVirtualChannel: channels refused",
                        "ReceiverSessionIce::doCreateVirtualChannel: refused channel \""
                            << Utilities::PeerText(type) << "\": the session has " << channels
                            << " channels");
        throw ReceiverSessionException("more than " + std::to_string(maxVirtualChannels) +
                                       " virtual channels in one session");
    }
    const Ice::ObjectAdapterPtr adapter = deviceAdapter();
    VirtualChannelSessionIntfPtr channel = VirtualChannelSessionIceImpl::create(type, m_communicator, adapter);
    SessionIcePtr device = SessionIcePtr::dynamicCast(channel);
    // Listed before the lock is released, both to hold its place in the count and because
    // pairWithPeer refuses an unlisted device. If the session is not connected, the channel is
    // returned unpaired and the owner is not told.
    m_deviceSessions.push_back(device);
    if (!isConnected())
        return channel;
    // m_mutex is recursive, so pairWithPeer could lock it again even if it were still held here,
    // but its connect would then run under this outer lock and block every other thread that needs
    // the list.
    lock.release();
    try {
        // The owner gets the channel only after the pairing has succeeded. With a null owner the
        // channel is paired and returned without being handed over.
        pairWithPeer(device, adapter, redirectProxy(remoteChannel));
        if (m_owner)
            handOver(channel);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSessionIce::doCreateVirtualChannel() " << iceExceptionText(e));
        throw;
    }
    return channel;
}

void ReceiverSessionIce::handOver(const VirtualChannelSessionIntfPtr& channel)
{
    // Asked before the gate is entered, so a slow Sender cannot keep a pass occupied while the
    // owner waits to close the gate.
    if (channel->isReadyToSend())
        channel->doReadyToSend();
    const auto add = [&] {
        // Readiness told above: the handle does not ask again.
        m_owner->addVirtualChannelSession(
            std::make_unique<Receiver::VirtualChannelSession>(m_owner, channel, false));
    };
    if (!m_ownerGate) {
        add();
        return;
    }
    // The pass lives until the end of this if statement, so it is held for the whole of add() and
    // given back on return or on an exception.
    if (const Receiver::SessionCallGate::Pass owner = m_ownerGate->enter()) {
        add();
        return;
    }
    QX_LOG_DEBUG("ReceiverSessionIce::doCreateVirtualChannel: the session is ending; channel \""
                 << Utilities::PeerText(channel->getType()) << "\" refused");
    // The channel is already paired and listed, so it must be removed before the throw; the
    // exception then makes the worker answer the Sender with a failure.
    removeDeviceSession(channel->getSessionId());
    throw ReceiverSessionException("the receiver session is ending");
}

} // namespace KvrCore
