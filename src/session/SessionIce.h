#pragma once
// Common base of every session the receiver keeps with the Sender: the
// receiver session and each device session. A session has a local end (its
// servant, on an object adapter) and a remote end (the peer session on the
// Sender). Every proxy a session makes carries the session id as its
// connection id, so each actively connecting session gets a connection of its
// own; its servant's adapter is attached to that connection so the Sender
// calls back over it.
//
//   KvrCore::SessionIntfPtr device = KvrCore::NullPhysicalDeviceSessionIce::create(communicator, 0);
//   device->setTimeout(5000);
//   session->connect(peer, 0, "", IceUtil::generateUUID(), IceUtil::generateUUID());
//   ...
//   device->shutdown();   // tells the peer, closes the connection, drops the servant
//
// A peer proxy that is bound to a connection (one the Sender handed over the
// connection of its call) keeps that connection: the session then uses the
// adapter already attached to it and never closes it.
//
// Every call of a session that waits for the peer (the opening of its
// connection in connect, and each twoway call, through callPeer) is waited
// for through the session's call cut (setCallCut): the receiver session
// hands its device sessions the one cut its session's cancel ends, so that a
// peer that holds a call holds up neither a disconnect nor the session's
// end. No session lock is held while the peer answers. A twoway call that
// nothing waits for goes out through sendToPeer: the cut cancels it while in
// flight. The oneway notices a session decides under its lock (enable,
// disable, a device's own) are queued there and sent once the lock is let
// go, in the order decided (queueNotice, sendNotices).
//
// A switch (enable, disable) made on the receiver goes to the peer; one the
// peer asks for (through the servant, switchFromPeer) is applied and not
// sent back: the peer has that state already and waits for no answer, and
// a mirror of it would switch the peer again once the state changed in
// between, without end. At most one switch waits unsent in a session's
// queue: a later one takes its place and value, and one from the peer
// takes it out (the peer's is the later state).
//
// A connection on which the peer holds a twoway call of the session (one in
// flight, or one cut or timed out unanswered) is closed forcefully at the
// disconnect, once the goodbye notice is out: a graceful close would wait
// for the peer's consent, which it gives only once it answers, up to the
// close time-out.
#include "app/SenderCallCut.h"
#include "core/CSignal.h"
#include "session/ConnectionStatisticsProvider.h"
#include "session/SessionIntf.h"

#include <KvrCore/SessionIceIntf.h>

#include <Ice/Ice.h>
#include <IceUtil/RecMutex.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KvrCore {

class SessionIce : public virtual SessionIntf
{
public:
    SessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~SessionIce() override;

    // Process-wide: a router session is active. Set by the Ice facade; never cleared.
    static void setRouterInUse();
    static bool isRouterInUse();
    // Tests only: clears the flag again.
    static void resetRouterInUse();

    // A switch the peer asked for: the session's enable (on) or disable runs
    // as for any caller, but tells the peer nothing. The servant's enable and
    // disable come here.
    static void switchFromPeer(const SessionIntfPtr& session, bool on);

    // SessionIntf
    std::string getSessionId() override;
    std::string getSessionName() override;
    std::string getSessionDescription() override;
    std::string getStatus() override;
    void disconnect() override;
    void setDisconnected() override;
    bool isConnected() override;
    bool isRemoteSessionConnected() override;
    bool getReservedFlag() override;
    int32_t getReservedValue() override;
    Ice::ObjectPrx createServant(const std::string& endpoints, const std::string& adapterName,
                                 const std::string& identity) override;
    void removeServant() override;
    void enable() override;
    void disable() override;
    bool isEnabled() override;
    void setTimeout(int milliseconds) override;
    int getTimeout() override;
    bool isSecure() override;
    uint64_t getBytesSent() override;
    uint64_t getBytesReceived() override;
    void shutdown() override;
    void addFacet(const Ice::ObjectPtr& servant, const std::string& facet) override;

    // Own operations
    virtual void connect(const SessionIceIntfPrx& peer, const Ice::ObjectAdapterPtr& adapter,
                         const std::string& endpoints, const std::string& adapterName,
                         const std::string& identity);
    virtual void connect(const std::string& peerEndpoints, const std::string& peerIdentity,
                         const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                         const std::string& adapterName, const std::string& identity);
    virtual void connectRemoteSession(const Ice::Identity& identity, const Ice::Current& current);
    virtual void connectRemoteSessionAsProxy(const SessionIceIntfPrx& peer, const Ice::Current& current);
    virtual Ice::ObjectPrx createServant(const Ice::ConnectionPtr& connection, const std::string& adapterName,
                                         const std::string& identity);
    virtual Ice::ObjectPrx createServant(const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                                         const std::string& adapterName, const std::string& identity);
    virtual void removeAdaper();
    virtual uint64_t getSentByteTotal();
    virtual void collectReceivedBytes();

    // The servant object of this session (set by the concrete class's create).
    void setServant(const Ice::ObjectPtr& servant);
    Ice::ObjectPtr getServant();
    Ice::ObjectAdapterPtr getAdapter();
    bool hasOwnAdapter();
    // The own oneway proxy; null until createServant succeeded.
    SessionIceIntfPrx getOwnProxy();
    std::shared_ptr<Utilities::ConnectionStatisticsProvider> getStatisticsProvider() const
    {
        return m_statistics;
    }
    // The host and port of the remote end of the peer connection (behind a
    // router, of the peer proxy's endpoint); false when there is no
    // connection with IP addresses.
    bool getPeerAddress(std::string& host, int& port);

    // What this session's waits for the peer go through from now on (its
    // wait; the connections are not watched, so that the goodbye notices of
    // a disconnect still go out after a cancel). An empty one waits as Ice
    // lets it.
    void setCallCut(const Receiver::SenderCallCut& cut);
    Receiver::SenderCallCut::Wait callWait();
    Receiver::SenderCallCut::Send callSend();

    // Emitted, with the session mutex held, each time the peer connects.
    KvrUtils::CSignal<> m_remoteConnectedSignal;

protected:
    void setSessionName(const std::string& name);
    void setEnabledFlag(bool enabled);
    SessionIceIntfPrx getOnewayRemoteProxy();
    SessionIceIntfPrx getTwowayRemoteProxy();

    // Connected, enabled and remote-connected, read without the session lock
    // (a connect in progress holds it for as long as the network takes).
    bool canSend() const { return m_connected && m_enabled && m_remoteSessionConnected; }
    // The enabled flag, read without the session lock.
    bool enabledFlag() const { return m_enabled; }
    // A call to the peer failed: stop sending until the peer connects again.
    // True when this cleared it (the first of failures coming together).
    bool clearRemoteSessionConnected() { return m_remoteSessionConnected.exchange(false); }

    // A twoway call to the peer through the session's call cut: begin(done)
    // starts it, end(call) takes its outcome; a cancel of the cut first
    // throws Ice::InvocationCanceledException. Call with no lock held.
    //   const int version = callPeer(
    //       [&](const Ice::CallbackPtr& done) { return pen->begin_getPenInterfaceVersion(done); },
    //       [&](const Ice::AsyncResultPtr& call) { return pen->end_getPenInterfaceVersion(call); });
    template <class Begin, class End>
    auto callPeer(Begin begin, End end) -> decltype(end(Ice::AsyncResultPtr()))
    {
        return end(callWait()([&](const Ice::CallbackPtr& done) { return keepPeerCall(begin(done)); }));
    }

    // A twoway call to the peer that nothing waits for: begin(completion)
    // starts it asynchronously, and completed takes its outcome. The
    // session's call cut cancels it while in flight; once cut this throws
    // Ice::InvocationCanceledException and starts nothing. Call with no lock
    // held.
    void sendToPeer(const Receiver::SenderCallCut::Begin& begin, const Ice::CallbackPtr& completed)
    {
        callSend()([&](const Ice::CallbackPtr& done) { return keepPeerCall(begin(done)); }, completed);
    }

    // A oneway notice to the peer, decided with m_mutex held and queued
    // there, so that notices go out in the order decided; send must not
    // throw, nor be empty (which stands for the switch). sendNotices, called once no lock is held, sends what is queued,
    // unless another thread is at it already (which then sends it too).
    void queueNotice(std::function<void()> send);
    void sendNotices();

    // Applies the session's time-outs (connection and invocation) to a proxy.
    Ice::ObjectPrx withTimeout(const Ice::ObjectPrx& proxy) const;

    // Keeps a twoway call to the peer, begun, among those the peer may hold
    // (peerHoldsCall); returns it.
    Ice::AsyncResultPtr keepPeerCall(const Ice::AsyncResultPtr& call);

    IceUtil::RecMutex m_mutex;

private:
    enum class ServantForm { Connection, Adapter, OwnEndpoints };
    Ice::ObjectPrx createServantOn(ServantForm form, const Ice::ConnectionPtr& connection,
                                   const std::string& endpoints, const std::string& adapterName,
                                   const std::string& identity);
    void setPeerProxies(const Ice::ObjectPrx& base);
    void clearConnectedFlags();
    // Switches this end while both ends are connected, and tells the peer
    // unless the switch came from it.
    void switchEnabled(bool on, const char* failureText);
    // Queues the switch to the peer, in place of one still queued (with
    // m_mutex held).
    void queueSwitch(const SessionIceIntfPrx& peer, bool on, const char* failureText);
    // Takes the switch still queued out of the queue, unsent (with m_mutex
    // held): the peer's own switch came after it.
    void dropQueuedSwitch();
    // Whether the peer holds a twoway call of this session: one in flight,
    // or one given up unanswered (cut or timed out) since the last connect.
    bool peerHoldsCall();
    // Forgets the calls kept, at a connect (a new connection) and a disconnect.
    void forgetPeerCalls();

    static std::atomic<bool> s_routerInUse;

    std::string m_sessionId;
    std::string m_sessionName = "Unknown";
    std::string m_description;
    std::string m_status = "disconnected";
    // Written under m_mutex; atomic so that input code may test them without it.
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_remoteSessionConnected{false};
    const bool m_reservedFlag = false;
    const int32_t m_reservedValue = 0;
    int m_timeout = -1;
    bool m_ownAdapter = false;
    // The peer proxy is bound to a connection this session did not open.
    bool m_borrowedConnection = false;
    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    std::string m_adapterName;
    std::string m_endpoints;
    std::list<std::pair<Ice::ObjectPtr, std::string>> m_facets;
    Ice::ObjectPtr m_servant;
    std::string m_identityText;
    Ice::Identity m_identity;
    SessionIceIntfPrx m_onewayPrx;
    SessionIceIntfPrx m_twowayPrx;
    SessionIceIntfPrx m_batchPrx;
    std::string m_peerIdentityText;
    std::string m_peerEndpoints;
    SessionIceIntfPrx m_onewayRemotePrx;
    SessionIceIntfPrx m_twowayRemotePrx;
    SessionIceIntfPrx m_batchRemotePrx;
    std::shared_ptr<Utilities::ConnectionStatisticsProvider> m_statistics;
    Receiver::SenderCallCut::Wait m_callWait;
    Receiver::SenderCallCut::Send m_callSend;
    // A leaf lock: the notices queued and whether a thread sends them.
    std::mutex m_noticeMutex;
    // An empty entry stands for the switch queued: its value and peer below.
    std::deque<std::function<void()>> m_notices;
    bool m_sendingNotices = false;
    bool m_switchQueued = false;
    bool m_switchOn = false;
    SessionIceIntfPrx m_switchPeer;
    const char* m_switchFailureText = "";
    // A leaf lock: the twoway calls to the peer kept (keepPeerCall) and
    // whether one was given up unanswered.
    std::mutex m_peerCallMutex;
    std::vector<Ice::AsyncResultPtr> m_peerCalls;
    std::size_t m_peerCallsPruneAt = 16;
    bool m_peerCallGivenUp = false;
    // Counts the disconnects: a connect that a disconnect or shutdown
    // overtook while it waited for the peer leaves nothing connected.
    uint64_t m_disconnects = 0;
};

// A twoway operation without arguments on a proxy as its begin and its end,
// for callPeer.
#define QX_PEER_OPERATION(proxy, operation)                                                                           \
    [&](const Ice::CallbackPtr& done) { return (proxy)->begin_##operation(done); },                                    \
        [&](const Ice::AsyncResultPtr& call) { return (proxy)->end_##operation(call); }

typedef IceUtil::Handle<SessionIce> SessionIcePtr;

// The IP information of a connection, also under SSL (the TCP information
// underneath); null when it has none.
Ice::IPConnectionInfoPtr ipConnectionInfo(const Ice::ConnectionPtr& connection);

} // namespace KvrCore
