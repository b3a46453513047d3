#pragma once
// The proxies of one connection to the Sender and the receiver's call-back
// registration on it. init (on the authentication thread) registers the
// call-back servant, authenticates through the security context and fetches
// the Sender's main, display, codec, stream-control and lens interfaces; each
// is pointed at the host and port the receiver reached (its connection id
// kept; the display, codec and lens share one of the container's own, so
// that no two sessions share a connection to the Sender) and gets the "Network.Timeout.Error" time-out for connecting and for
// every call. initKelo moves the registration and the proxies to the UDP
// transport. Deleting the container closes the Sender connections and takes
// the servant off the adapters without waiting for it: a call the servant
// still dispatches keeps it until that call ends, and its destructor then
// marks the container's end notice (servantEndNotice), which may outlive the
// container.
#include "session/IProxyContainer.h"
#include "session/ServantEndNotice.h"

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>
#include <Receiver/IReceiverIntf.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace SecurityNS {
class ReceiverSecurityContext;
}

namespace Receiver {

class IceFacade;

class ProxyContainer : public IProxyContainer
{
public:
    // Uses the process-wide Ice facade.
    ProxyContainer();
    explicit ProxyContainer(IceFacade& facade);
    ProxyContainer(const ProxyContainer&) = delete;
    ProxyContainer& operator=(const ProxyContainer&) = delete;
    ~ProxyContainer() override;

    virtual void receiverImplDestroyed();
    // What the call-back servant marks when it is destroyed (in place of
    // calling receiverImplDestroyed on a container that may have gone).
    std::shared_ptr<ServantEndNotice> servantEndNotice() const { return m_servantEnd; }

    void setHostAndPort(const std::string& host, int port);
    void setReceiverImpl(const Ice::ObjectPtr& servant);
    static void setRouterInUse();
    static bool isRouterInUse();
    // Tests only: a fresh process has no router session.
    static void resetRouterInUse();

    // What init's calls to the Sender go out through, so that a cancel cuts
    // a call the Sender holds, on the container's own connection or through
    // a router; empty (the default): the calls wait as Ice lets them.
    void setCallCut(SenderCallCut cut) { m_cut = std::move(cut); }
    void init(SecurityNS::ReceiverSecurityContext& securityContext);
    void initKelo(const SenderCallCut& cut) override;

    Sender::ISenderIntfPrx getTwowaySenderPrx() override { return m_twowaySenderPrx; }
    Sender::ISenderIntfPrx getOnewaySenderPrx() override { return m_onewaySenderPrx; }
    Sender::ISenderDisplayIntfPrx getTwowaySenderDisplayPrx() override { return m_twowaySenderDisplayPrx; }
    Sender::ISenderDisplayIntfPrx getOnewaySenderDisplayPrx() override { return m_onewaySenderDisplayPrx; }
    KvrCodec::ICodecIntfPrx getCodecPrx() override { return m_twowayCodecPrx; }
    Sender::IIceSenderLensPrx getLensPrx() override { return m_lensPrx; }
    MediaStream::IStreamControlPrx getStreamControlPrx() override { return m_streamControlPrx; }
    IReceiverIntfPrx getTwowayReceiverPrx() const { return m_twowayReceiverPrx; }
    int timeout() const { return m_timeout; }

    void initSenderIntf();
    void initSenderKeloIntf();
    void initSenderDisplay();
    void initCodec();
    void initLens();
    void initStreamControl();
    // Never throw.
    void closeSenderConnections();
    void removeReceiverImplSync();

private:
    // The proxy at the Sender's host and port, with the time-out.
    Ice::ObjectPrx redirect(const Ice::ObjectPrx& proxy) const;
    Ice::ObjectPrx withTimeout(const Ice::ObjectPrx& proxy) const;
    void registerWithSender(const Ice::ObjectAdapterPtr& adapter, bool kelo, const char* name);
    void registerServant(const Ice::ObjectAdapterPtr& adapter);
    // A twoway call on the Sender's main interface, through the cut.
    template <class Start, class Finish>
    auto callSender(Start begin, Finish end) -> decltype(end(Ice::AsyncResultPtr()));
    static void closeConnectionOf(const Ice::ObjectPrx& proxy, bool force);
    // Display, codec, stream control and lens, in this order.
    void initSenderInterfaces();
    template <class Steps> void afterRegistration(const char* operation, Steps steps);

    IceFacade& m_facade;
    IReceiverIntfPrx m_twowayReceiverPrx;
    IReceiverIntfPrx m_onewayReceiverPrx;
    IReceiverIntfPrx m_tcpReceiverPrx;
    Sender::ISenderIntfPrx m_twowaySenderPrx;
    Sender::ISenderIntfPrx m_onewaySenderPrx;
    Sender::ISenderDisplayIntfPrx m_twowaySenderDisplayPrx;
    Sender::ISenderDisplayIntfPrx m_onewaySenderDisplayPrx;
    KvrCodec::ICodecIntfPrx m_onewayCodecPrx;
    KvrCodec::ICodecIntfPrx m_twowayCodecPrx;
    Sender::IIceSenderLensPrx m_lensPrx;
    MediaStream::IStreamControlPrx m_streamControlPrx;
    Ice::ObjectAdapterPtr m_adapter;
    Ice::ObjectAdapterPtr m_keloAdapter;
    Ice::ObjectPtr m_receiverImpl;
    std::string m_senderHost;
    int m_senderPort = 0;
    int m_timeout = 30000;
    SenderCallCut m_cut;
    // The connection of the display, codec and lens proxies, this
    // container's alone.
    const std::string m_connectionId = IceUtil::generateUUID();

    // Marked when the call-back servant is gone; the servant may keep it
    // beyond the container.
    const std::shared_ptr<ServantEndNotice> m_servantEnd = std::make_shared<ServantEndNotice>();

    static std::atomic<bool> s_routerInUse;
};

} // namespace Receiver
