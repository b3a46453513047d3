/*
 * Runs the local end of a session with a peer over Ice: it opens or takes over the connection,
 * registers a servant so the peer can call back, and tears both down again. connect prepares
 * proxies under m_mutex, waits for the connection with no lock held, then locks again to create
 * the servant, announce it and set the connected flags. disconnect does the reverse and bumps a
 * counter by which a connect still waiting learns that it was overtaken. Enable and disable
 * switches are decided under m_mutex but leave through a queue that one thread at a time drains.
 * The process-wide router flag changes how proxies, identities and closes are handled throughout.
 */
#include "session/SessionIce.h"

#include "app/IceConnectionClose.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/AdapterDeactivationThread.h"
#include "session/SenderCallWatch.h"

#include <Ice/Router.h>

#include <algorithm>

namespace KvrCore {

using Lock = IceUtil::RecMutex::Lock;
using Utilities::iceExceptionText;

// Read afresh at each step of a connect, so set it before sessions connect: proxies made earlier
// keep the connection id and time-outs they were given.
std::atomic<bool> SessionIce::s_routerInUse{false};

namespace {

// The session whose switch the peer asked for, while the thread applies it.
thread_local const SessionIce* t_switchFromPeer = nullptr;

// A twoway call that the peer had and that ended unanswered on this side:
// cut or timed out. The peer may still hold it.
bool givenUpUnanswered(const Ice::AsyncResultPtr& call)
{
    // A call that never left this side cannot be held by the peer, however it ended.
    if (!call->isSent())
        return false;
    try {
        // Ice keeps the failure in the result and rethrows it here, so its type tells how the call
        // ended. An answered call throws nothing and falls through to false.
        call->throwLocalException();
    } catch (const Ice::InvocationCanceledException&) {
        return true;
    } catch (const Ice::InvocationTimeoutException&) {
        return true;
    } catch (...) {
    }
    // Answered, or failed in another way, such as a lost connection: this does not count as a call
    // the peer still holds.
    return false;
}

} // namespace

// Ice nests connection information by transport layer. For secure WebSocket the walk goes from
// WebSocket to SSL to TCP, and only the last is IP information, so testing the outermost layer
// alone would find nothing.
Ice::IPConnectionInfoPtr ipConnectionInfo(const Ice::ConnectionPtr& connection)
{
    if (!connection)
        return nullptr;
    for (Ice::ConnectionInfoPtr info = connection->getInfo(); info; info = info->underlying) {
        Ice::IPConnectionInfoPtr ip = Ice::IPConnectionInfoPtr::dynamicCast(info);
        if (ip)
            return ip;
    }
    return nullptr;
}

SessionIce::SessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter)
    : m_sessionId(IceUtil::generateUUID()), m_communicator(communicator), m_adapter(adapter),
      m_statistics(std::make_shared<Utilities::ConnectionStatisticsProvider>())
{
    // Until a call cut is set, one that nothing cancels.
    const Receiver::SenderCallCut cut = Receiver::SenderCallWatch("SessionIce").cut();
    m_callWait = cut.wait;
    m_callSend = cut.send;
}

// disconnect returns early on a session that is not connected and then leaves servant and adapter
// in place, so both are removed here again; after a full disconnect the repeats find nothing to
// do. Nothing may escape, since an exception leaving a destructor ends the process.
SessionIce::~SessionIce()
{
    try {
        SessionIce::disconnect();
        SessionIce::removeServant();
        SessionIce::removeAdaper();
    } catch (...) {
        QX_LOG_ERROR("SessionIce::~SessionIce: unexpected exception");
    }
}

void SessionIce::setRouterInUse()
{
    s_routerInUse = true;
}

bool SessionIce::isRouterInUse()
{
    return s_routerInUse;
}

void SessionIce::resetRouterInUse()
{
    s_routerInUse = false;
}

// Marks the session for the current thread, so that switchEnabled, which runs further down the
// same call, can tell the peer's switch from a local one without an extra parameter. Other threads
// switching the same session are unaffected.
void SessionIce::switchFromPeer(const SessionIntfPtr& session, bool on)
{
    if (!session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // Kept so that nested calls work: if one switch triggers another session's on this thread, the
    // outer mark is back once the inner one ends.
    const SessionIce* const outer = t_switchFromPeer;
    // Null for a session of another class; then no SessionIce matches the mark and a switch made
    // meanwhile counts as local.
    t_switchFromPeer = dynamic_cast<SessionIce*>(session.get());
    try {
        if (on)
            session->enable();
        else
            session->disable();
    } catch (...) {
        // The thread outlives this call. A mark left behind after a failure would make a later
        // local switch of the same session on this thread go untold to the peer.
        t_switchFromPeer = outer;
        throw;
    }
    t_switchFromPeer = outer;
}

Ice::ObjectPrx SessionIce::withTimeout(const Ice::ObjectPrx& proxy) const
{
    // Behind a router a changed connection time-out would open a second
    // connection to the router, one without the router session.
    if (s_routerInUse)
        return proxy->ice_invocationTimeout(m_timeout);
    // The default of -1 means no time-out to Ice in both places. Proxies are immutable, so each
    // keeps the value m_timeout had when it was made.
    return proxy->ice_timeout(m_timeout)->ice_invocationTimeout(m_timeout);
}

// Derives the three call modes from one base so that they share its connection settings. The base
// is stored as the oneway proxy in whatever mode it has, so callers pass one that is oneway
// already. The unchecked casts do not contact the peer.
void SessionIce::setPeerProxies(const Ice::ObjectPrx& base)
{
    m_onewayRemotePrx = SessionIceIntfPrx::uncheckedCast(base);
    m_twowayRemotePrx = SessionIceIntfPrx::uncheckedCast(m_onewayRemotePrx->ice_twoway());
    m_batchRemotePrx = SessionIceIntfPrx::uncheckedCast(m_onewayRemotePrx->ice_batchOneway());
}

// Leaves m_enabled alone, so the enabled state outlasts a disconnect and applies again after the
// next connect. canSend turns false at once, even for threads that do not take the lock.
void SessionIce::clearConnectedFlags()
{
    m_connected = false;
    m_remoteSessionConnected = false;
}

// Failures are logged and rethrown, and the flags are set as the very last step, so a connect that
// throws has not marked the session connected.
void SessionIce::connect(const SessionIceIntfPrx& peer, const Ice::ObjectAdapterPtr& adapter,
                         const std::string& endpoints, const std::string& adapterName, const std::string& identity)
{
    try {
        SessionIceIntfPrx remote;
        Receiver::SenderCallCut::Wait wait;
        uint64_t disconnects = 0;
        {
            Lock lock(m_mutex);
            if (adapter != m_adapter)
                m_adapter = adapter;
            m_adapterName = adapterName;
            m_endpoints = endpoints;
            m_identityText = identity;

            Ice::ObjectPrx base = peer->ice_oneway();
            // True for a proxy that is tied to an existing connection. The answer also decides
            // later which adapter the servant joins and whether a disconnect may close the
            // connection.
            m_borrowedConnection = base->ice_isFixed();
            if (m_borrowedConnection) {
                // Bound to the connection it came over: time-out and connection id
                // belong to that connection.
                base = base->ice_invocationTimeout(m_timeout);
            } else {
                // Clearing the secure flag lets Ice choose plain endpoints as well as SSL ones; it
                // does not rule SSL out.
                base = withTimeout(base)->ice_secure(false);
                // Behind a router every call must use the one connection that
                // carries the router session.
                if (!s_routerInUse)
                    base = base->ice_connectionId(m_sessionId);
            }
            setPeerProxies(base);
            // Copies to compare and use once the lock is gone. If m_disconnects is 3 here and a
            // disconnect runs during the opening, it is 4 afterwards, and this connect gives up.
            remote = m_onewayRemotePrx;
            wait = m_callWait;
            disconnects = m_disconnects;
        }

        // The opening waits for the peer: through the cut, with no lock held.
        const Ice::ConnectionPtr connection = Receiver::SenderCallCut({}, wait).open(remote);

        // m_mutex is recursive, so createServant below can take it again. Holding it to the end
        // keeps a disconnect from slipping in between the check and the flags.
        Lock lock(m_mutex);
        // The counter catches a disconnect; the proxy comparison catches another connect that has
        // set a different peer meanwhile.
        if (disconnects != m_disconnects || m_onewayRemotePrx != remote) {
            // Disconnected or shut down (or connected anew) meanwhile: this
            // connect leaves nothing behind.
            QX_LOG_DEBUG("SessionIce::connect: " << m_sessionName << " was disconnected while connecting");
            // Only a connection opened under this session's own id is closed here. One that leads
            // to the router or was borrowed also serves others.
            if (!s_routerInUse && !m_borrowedConnection)
                connection->close(Ice::ConnectionCloseGracefully);
            throw Ice::ConnectionManuallyClosedException(__FILE__, __LINE__, true);
        }
        // A new connection: no call of the peer's is held on it yet.
        forgetPeerCalls();
        Ice::IPConnectionInfoPtr info = ipConnectionInfo(connection);
        const std::string adapterText = m_adapter ? m_adapter->getName() : std::string("(none)");
        if (info) {
            QX_LOG_DEBUG("SessionIce::connect: " << m_sessionName << " port: " << info->localPort
                                                  << " adapter: " << adapterText);
        } else {
            QX_LOG_DEBUG("SessionIce::connect: " << m_sessionName << " adapter: " << adapterText);
        }

        // The servant has to be registered before the peer is told about it, because the peer may
        // call back as soon as the announcement arrives. A fresh UUID keeps its identity from
        // clashing with another servant on a shared adapter.
        createServant(connection, m_adapterName, IceUtil::generateUUID());

        // Without a router the identity is enough: the receiving end builds a proxy on the
        // connection the call came over, as connectRemoteSession below does. Behind a router that
        // connection is not the direct one, so the whole proxy is handed over.
        if (s_routerInUse)
            m_onewayRemotePrx->connectRemoteSessionAsProxy(m_onewayPrx);
        else
            m_onewayRemotePrx->connectRemoteSession(m_identity);

        m_status = connection->toString();
        m_connected = true;
        m_remoteSessionConnected = true;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("SessionIce::connect(): " << iceExceptionText(e));
        throw;
    }
}

// Turns text into a peer proxy of the form identity:endpoints and passes it to the other connect.
// The lock ends before that call: m_mutex is recursive, so a lock still held here would stay held
// while the other connect waits for the peer.
void SessionIce::connect(const std::string& peerEndpoints, const std::string& peerIdentity,
                         const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                         const std::string& adapterName, const std::string& identity)
{
    try {
        Ice::ObjectPrx base;
        {
            Lock lock(m_mutex);
            m_peerIdentityText = peerIdentity;
            m_peerEndpoints = peerEndpoints;
            if (!m_communicator)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            base = m_communicator->stringToProxy(peerIdentity + ":" + peerEndpoints);
            base = withTimeout(base->ice_oneway())->ice_secure(false);
            if (!s_routerInUse)
                base = base->ice_connectionId(m_sessionId);
        }
        connect(SessionIceIntfPrx::uncheckedCast(base), adapter, endpoints, adapterName, identity);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("SessionIce::connect(): " << iceExceptionText(e));
        throw;
    }
}

// The passive way to become connected: the peer opened the connection and names its own servant,
// and no servant is created here.
void SessionIce::connectRemoteSession(const Ice::Identity& identity, const Ice::Current& current)
{
    Lock lock(m_mutex);
    try {
        // Ice leaves the connection null for a collocated call, and there would then be nothing to
        // call back over.
        if (!current.con)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // A proxy made by the connection is fixed to it, so calls to the peer travel back over the
        // incoming connection and no new one is opened.
        setPeerProxies(current.con->createProxy(identity)->ice_oneway());
        m_status = m_onewayRemotePrx->ice_getConnection()->toString();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("SessionIce::connectRemoteSession(): " << iceExceptionText(e));
        throw;
    }
    m_connected = true;
    m_remoteSessionConnected = true;
    // Emitted after the flags are set, so a slot that asks finds the session connected. A slot
    // must not wait for another thread that needs m_mutex.
    m_remoteConnectedSignal.emit();
}

// The receiving side of connect's router branch: the peer's proxy brings its own addressing, so
// the connection of the call is not used.
void SessionIce::connectRemoteSessionAsProxy(const SessionIceIntfPrx& peer, const Ice::Current&)
{
    Lock lock(m_mutex);
    try {
        setPeerProxies(peer);
        m_status = m_onewayRemotePrx->ice_getConnection()->toString();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("SessionIce::connectRemoteSessionAsProxy(): " << iceExceptionText(e));
        throw;
    }
    m_connected = true;
    m_remoteSessionConnected = true;
    m_remoteConnectedSignal.emit();
}

// Passes m_endpoints back in unchanged, since a servant on an existing connection needs none of
// its own.
Ice::ObjectPrx SessionIce::createServant(const Ice::ConnectionPtr& connection, const std::string& adapterName,
                                         const std::string& identity)
{
    return createServantOn(ServantForm::Connection, connection, m_endpoints, adapterName, identity);
}

// The adapter is set under the same lock that covers the registration, so no other thread can swap
// it in between. A null adapter makes createServantOn throw.
Ice::ObjectPrx SessionIce::createServant(const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                                         const std::string& adapterName, const std::string& identity)
{
    Lock lock(m_mutex);
    m_adapter = adapter;
    return createServantOn(ServantForm::Adapter, nullptr, endpoints, adapterName, identity);
}

Ice::ObjectPrx SessionIce::createServant(const std::string& endpoints, const std::string& adapterName,
                                         const std::string& identity)
{
    return createServantOn(ServantForm::OwnEndpoints, nullptr, endpoints, adapterName, identity);
}

// Settles the identity, finds or creates the adapter, registers servant and facets, then builds
// the own proxies. setServant must have been called since the last removeServant, which drops the
// servant: Ice refuses to register a null one.
Ice::ObjectPrx SessionIce::createServantOn(ServantForm form, const Ice::ConnectionPtr& connection,
                                           const std::string& endpoints, const std::string& adapterName,
                                           const std::string& identityText)
{
    Lock lock(m_mutex);
    try {
        m_adapterName = adapterName;
        m_endpoints = endpoints;
        m_identityText = identityText;
        if (!m_communicator)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);

        // Parses category/name; a plain UUID has no slash and yields an empty category.
        Ice::Identity identity = Ice::stringToIdentity(identityText);
        if (s_routerInUse) {
            Ice::RouterPrx router = Ice::RouterPrx::checkedCast(m_communicator->getDefaultRouter());
            if (!router)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            Ice::ObjectPrx server = router->getServerProxy();
            if (!server)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            // The router forwards callbacks by category, so an identity without the category it
            // assigned to this client would never be reached.
            identity.category = server->ice_getIdentity().category;
        }
        // Remembered because removeServant needs the exact identity, including the router's
        // category, to unregister.
        m_identity = identity;

        switch (form) {
        case ServantForm::Connection:
            if (!connection)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            // With an adapter of its own, the session goes to the other branch and attaches that
            // one instead.
            if (m_borrowedConnection && connection->getAdapter() && !m_ownAdapter) {
                // A borrowed connection keeps the adapter it already serves:
                // the servant joins it.
                m_adapter = connection->getAdapter();
            } else {
                if (!m_adapter) {
                    // Has to be set before the adapter is created, which reads it then. A pool of
                    // one thread dispatches the peer's calls one at a time, and Ice refuses to
                    // create a named adapter that has no configuration at all.
                    m_communicator->getProperties()->setProperty(m_adapterName + ".ThreadPool.Size", "1");
                    m_adapter = m_communicator->createObjectAdapter(m_adapterName);
                    // Marks the adapter as the session's to deactivate; removeAdaper leaves one
                    // that was passed in or borrowed alone.
                    m_ownAdapter = true;
                    m_adapter->activate();
                }
                // Without an attached adapter the connection could not dispatch calls coming from
                // the peer.
                if (!s_routerInUse && connection->getAdapter() != m_adapter)
                    connection->setAdapter(m_adapter);
            }
            break;
        case ServantForm::Adapter:
            break;
        case ServantForm::OwnEndpoints:
            // An adapter already present is kept, and the endpoints given are then only stored.
            if (!m_adapter) {
                Ice::PropertiesPtr properties = m_communicator->getProperties();
                properties->setProperty(m_adapterName + ".ThreadPool.Size", "1");
                // Ice takes no negative time-out here: "infinite" means none.
                const std::string timeout = m_timeout < 0 ? std::string("infinite") : std::to_string(m_timeout);
                // With endpoints "tcp" and a time-out of 5000 the property becomes "tcp -t 5000";
                // with the default of -1 it becomes "tcp -t infinite".
                properties->setProperty(m_adapterName + ".Endpoints", m_endpoints + " -t " + timeout);
                m_adapter = m_communicator->createObjectAdapter(m_adapterName);
                m_ownAdapter = true;
                m_adapter->activate();
            }
            break;
        }
        if (!m_adapter)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);

        m_adapter->add(m_servant, m_identity);
        // The list is kept after a removal, so a servant created again gets the same facets.
        for (const auto& facet : m_facets)
            m_adapter->addFacet(facet.first, m_identity, facet.second);

        Ice::ObjectPrx own = withTimeout(m_adapter->createProxy(m_identity)->ice_oneway());
        if (!s_routerInUse)
            own = own->ice_connectionId(m_sessionId);
        // Unlike the peer proxies, the session's own proxy demands a secure endpoint.
        own = withTimeout(own->ice_oneway())->ice_secure(true);
        // A non-null m_onewayPrx is what removeServant takes as the sign that a servant is
        // registered.
        m_onewayPrx = SessionIceIntfPrx::uncheckedCast(own);
        m_twowayPrx = SessionIceIntfPrx::uncheckedCast(m_onewayPrx->ice_twoway());
        m_batchPrx = SessionIceIntfPrx::uncheckedCast(m_onewayPrx->ice_batchOneway());
        return m_onewayPrx;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("SessionIce::createServant(): " << iceExceptionText(e));
        removeServant();
        // Puts away an adapter created above, so that a further attempt creates a new one.
        removeAdaper();
        throw;
    }
}

// Only notes the facet; it reaches the adapter at the next createServant, so add facets before
// that.
void SessionIce::addFacet(const Ice::ObjectPtr& servant, const std::string& facet)
{
    Lock lock(m_mutex);
    m_facets.emplace_back(servant, facet);
}

void SessionIce::removeServant()
{
    Lock lock(m_mutex);
    if (!m_onewayPrx)
        return;
    // Cleared first, so a repeated call returns at the check above.
    m_onewayPrx = nullptr;
    clearConnectedFlags();
    try {
        if (!m_adapter)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // Removes the main servant and its facets in one step.
        m_adapter->removeAllFacets(m_identity);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("SessionIce::removeServant(): " << iceExceptionText(e));
    }
    // Done even if unregistering failed: servant and session refer to each other, and this breaks
    // the cycle.
    m_servant = nullptr;
}

void SessionIce::removeAdaper()
{
    Lock lock(m_mutex);
    try {
        if (m_ownAdapter && m_adapter) {
            // The adapter is handed to a detached thread, so the caller, which holds m_mutex, does
            // not wait for the deactivation.
            IceUtil::ThreadPtr thread = new AdapterDeactivationThread(m_adapter);
            thread->start().detach();
            m_adapter = nullptr;
            m_ownAdapter = false;
        }
        clearConnectedFlags();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("SessionIce::removeAdaper(): " << iceExceptionText(e));
    }
}

// Tells the peer, closes the connection if it is this session's own, and removes servant and
// adapter. Errors on the way are logged, and the local teardown still runs.
void SessionIce::disconnect()
{
    {
        Lock lock(m_mutex);
        // Counted before the early return, because a connect still waiting has not set m_connected
        // yet and would otherwise go unnoticed.
        ++m_disconnects;
        // The calls kept go here, whatever else the disconnect finds to do:
        // their completions may hold this session.
        const bool peerHolds = peerHoldsCall();
        forgetPeerCalls();
        if (!m_connected)
            return;
        QX_LOG_DEBUG("SessionIce::disconnect: " << m_sessionName);
        clearConnectedFlags();
        m_status = "disconnected";
        try {
            if (!m_onewayRemotePrx)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            // Asynchronous, so that the disconnecting thread (the GUI thread
            // at a disconnect) never waits for the Sender: the notice is
            // queued on the peer's connection, or goes out once a connection
            // that is gone has been opened again, which nothing waits for.
            const Ice::AsyncResultPtr notice = m_onewayRemotePrx->begin_disconnectRemoteSession();
            // A oneway call names no connection: the proxy's is the one.
            Ice::ConnectionPtr connection = notice->getConnection();
            // The cached connection is only looked up, never opened, so this cannot wait.
            if (!connection)
                connection = m_onewayRemotePrx->ice_getCachedConnection();
            if (connection && !s_routerInUse && !m_borrowedConnection) {
                if (peerHolds && notice->isSent()) {
                    // The peer would consent to a graceful close only once it
                    // answered: the close does not wait for it. Only once the
                    // goodbye is out, since what Ice still queues on the
                    // connection goes with a forceful close.
                    QX_LOG_DEBUG("SessionIce::disconnect: " << m_sessionName
                                                            << ": the peer holds a call, closing forcefully");
                    Utilities::closeConnectionForcefully(connection, "SessionIce::disconnect");
                } else {
                    // Graceful: the disconnect notice queued before still goes out.
                    connection->close(Ice::ConnectionCloseGracefully);
                }
            }
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("SessionIce::disconnect(): " << iceExceptionText(e) << " disconnecting and closing connection!");
        }
    }
    removeServant();
    removeAdaper();
}

// Each half is replaced only if given; an empty one keeps the cut in use, so the calls made
// through it need no null check.
void SessionIce::setCallCut(const Receiver::SenderCallCut& cut)
{
    Lock lock(m_mutex);
    if (cut.wait)
        m_callWait = cut.wait;
    if (cut.send)
        m_callSend = cut.send;
}

// Returns a copy, so the wait itself runs without m_mutex.
Receiver::SenderCallCut::Wait SessionIce::callWait()
{
    Lock lock(m_mutex);
    return m_callWait;
}

Receiver::SenderCallCut::Send SessionIce::callSend()
{
    Lock lock(m_mutex);
    return m_callSend;
}

void SessionIce::queueNotice(std::function<void()> send)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    m_notices.push_back(std::move(send));
}

void SessionIce::sendNotices()
{
    {
        std::lock_guard<std::mutex> lock(m_noticeMutex);
        // The thread already sending picks up whatever was queued meanwhile, which keeps a single
        // order and avoids two senders overtaking each other.
        if (m_sendingNotices)
            return;
        m_sendingNotices = true;
    }
    for (;;) {
        std::function<void()> send;
        {
            std::lock_guard<std::mutex> lock(m_noticeMutex);
            // The check and the flag change share one lock. A notice queued just before is seen
            // here; one queued just after finds the flag down, and its own sendNotices call sends
            // it.
            if (m_notices.empty()) {
                m_sendingNotices = false;
                return;
            }
            send = std::move(m_notices.front());
            m_notices.pop_front();
            if (!send) {
                // The switch, with the latest value queued.
                const SessionIceIntfPrx peer = m_switchPeer;
                // Copied out while locked: once m_switchQueued is false, the next queueSwitch may
                // overwrite these fields.
                const bool on = m_switchOn;
                const char* const failureText = m_switchFailureText;
                m_switchQueued = false;
                m_switchPeer = nullptr;
                send = [this, peer, on, failureText] {
                    try {
                        if (!peer)
                            throw IceUtil::NullHandleException(__FILE__, __LINE__);
                        // Asynchronous, like the disconnect notice: no caller
                        // waits for the Sender's connection (a failure that
                        // comes later goes unreported).
                        if (on)
                            peer->begin_enable();
                        else
                            peer->begin_disable();
                    } catch (const IceUtil::Exception& e) {
                        QX_LOG_ERROR(failureText << iceExceptionText(e));
                        // Stops canSend until the peer connects again. Atomic, so it needs no
                        // m_mutex here.
                        m_remoteSessionConnected = false;
                    }
                };
            }
        }
        // Runs with m_noticeMutex released, so a notice may queue another. Were it to throw,
        // m_sendingNotices would stay true and nothing would be sent any more.
        send();
    }
}

// An enable followed by a disable before anything is sent leaves one entry, and the peer receives
// only the disable, at the place the enable had in the queue.
void SessionIce::queueSwitch(const SessionIceIntfPrx& peer, bool on, const char* failureText)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    m_switchOn = on;
    m_switchPeer = peer;
    m_switchFailureText = failureText;
    if (m_switchQueued)
        return;
    m_switchQueued = true;
    // An empty function marks the place; sendNotices fills in the value when its turn comes.
    m_notices.emplace_back();
}

// A switch that sendNotices has already taken out is past recall: m_switchQueued is false by then
// and this does nothing.
void SessionIce::dropQueuedSwitch()
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    if (!m_switchQueued)
        return;
    // The switch stands in the queue as the one empty notice.
    for (auto notice = m_notices.begin(); notice != m_notices.end(); ++notice) {
        if (!*notice) {
            m_notices.erase(notice);
            break;
        }
    }
    m_switchQueued = false;
    m_switchPeer = nullptr;
}

Ice::AsyncResultPtr SessionIce::keepPeerCall(const Ice::AsyncResultPtr& call)
{
    std::lock_guard<std::mutex> lock(m_peerCallMutex);
    if (m_peerCalls.size() >= m_peerCallsPruneAt) {
        // The calls that ended are let go; one given up unanswered leaves its
        // mark. Pruned when the list doubled, so each call costs little.
        std::vector<Ice::AsyncResultPtr> open;
        for (const Ice::AsyncResultPtr& kept : m_peerCalls) {
            if (!kept->isCompleted())
                open.push_back(kept);
            else if (givenUpUnanswered(kept))
                m_peerCallGivenUp = true;
        }
        m_peerCalls.swap(open);
        // With 12 calls still open the next pruning comes at 24; with 3 it stays at 16, the
        // minimum.
        m_peerCallsPruneAt = std::max<std::size_t>(16, 2 * m_peerCalls.size());
    }
    // A null call is passed through without being kept.
    if (call)
        m_peerCalls.push_back(call);
    return call;
}

// Also looks at calls that ended since the last pruning; those pruned earlier are remembered by
// the flag alone. disconnect must ask before forgetPeerCalls wipes both.
bool SessionIce::peerHoldsCall()
{
    std::lock_guard<std::mutex> lock(m_peerCallMutex);
    for (const Ice::AsyncResultPtr& kept : m_peerCalls) {
        if (!kept->isCompleted() || givenUpUnanswered(kept))
            return true;
    }
    return m_peerCallGivenUp;
}

void SessionIce::forgetPeerCalls()
{
    std::lock_guard<std::mutex> lock(m_peerCallMutex);
    m_peerCalls.clear();
    m_peerCallsPruneAt = 16;
    m_peerCallGivenUp = false;
}

// Only changes what the session reports: no goodbye, no close, and the servant stays. A disconnect
// afterwards finds m_connected false and returns early.
void SessionIce::setDisconnected()
{
    Lock lock(m_mutex);
    clearConnectedFlags();
    m_status = "disconnected";
}

void SessionIce::enable()
{
    switchEnabled(true, "SessionIce::enable(): ");
}

void SessionIce::disable()
{
    switchEnabled(false, "SessionIce::disable(): ");
}

// Call without holding m_mutex: the notice is sent at the end, after the lock here is released,
// and an outer hold would still be in force then.
void SessionIce::switchEnabled(bool on, const char* failureText)
{
    const bool fromPeer = t_switchFromPeer == this;
    {
        Lock lock(m_mutex);
        // A switch to the present state or without a connected peer is dropped, not remembered for
        // the next connect.
        if (m_enabled == on || !m_connected || !m_remoteSessionConnected)
            return;
        m_enabled = on;
        // The peer has the state it asked for: a mirror would only switch it
        // again once this end changed in between. A switch of this end's
        // still unsent is older than the peer's and goes unsent: sent after
        // it, it would switch the peer back.
        if (fromPeer) {
            dropQueuedSwitch();
            return;
        }
        // Queued under the same lock that changed m_enabled, so two threads switching at once
        // reach the peer in the order their changes took effect.
        queueSwitch(m_onewayRemotePrx, on, failureText);
    }
    sendNotices();
}

bool SessionIce::isSecure()
{
    try {
        SessionIceIntfPrx peer = getOnewayRemoteProxy();
        if (!peer)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // May open a connection if there is none, and so can wait; hence the proxy was fetched
        // first and no lock is held. A failure counts as not secure.
        return peer->ice_getConnection()->type() == "ssl";
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("SessionIce::isSecure " << iceExceptionText(e));
        return false;
    }
}

void SessionIce::shutdown()
{
    disconnect();
    // disconnect skips this for a session that is not connected but may still have a servant
    // registered.
    removeServant();
    // The servant holds this session: a session that never served lets go
    // of it here, so neither keeps the other alive.
    Lock lock(m_mutex);
    m_servant = nullptr;
}

// Writes host and port only when it returns true. Exceptions from obtaining the connection pass to
// the caller.
bool SessionIce::getPeerAddress(std::string& host, int& port)
{
    SessionIceIntfPrx peer = getOnewayRemoteProxy();
    if (!peer)
        return false;
    // Behind a router the connection leads to the router: the peer's own
    // endpoint names the peer.
    if (peer->ice_getRouter()) {
        for (const Ice::EndpointPtr& endpoint : peer->ice_getEndpoints())
            for (Ice::EndpointInfoPtr info = endpoint->getInfo(); info; info = info->underlying)
                if (Ice::IPEndpointInfoPtr ip = Ice::IPEndpointInfoPtr::dynamicCast(info)) {
                    // Moves on to the layer beneath, then to the next endpoint, until one names a
                    // host.
                    if (ip->host.empty())
                        continue;
                    host = ip->host;
                    port = ip->port;
                    return true;
                }
        return false;
    }
    Ice::IPConnectionInfoPtr info = ipConnectionInfo(peer->ice_getConnection());
    if (!info || info->remoteAddress.empty())
        return false;
    host = info->remoteAddress;
    port = info->remotePort;
    return true;
}

std::string SessionIce::getSessionId()
{
    Lock lock(m_mutex);
    return m_sessionId;
}

std::string SessionIce::getSessionName()
{
    Lock lock(m_mutex);
    return m_sessionName;
}

std::string SessionIce::getSessionDescription()
{
    Lock lock(m_mutex);
    return m_description;
}

std::string SessionIce::getStatus()
{
    Lock lock(m_mutex);
    return m_status;
}

bool SessionIce::isConnected()
{
    Lock lock(m_mutex);
    return m_connected;
}

bool SessionIce::isRemoteSessionConnected()
{
    Lock lock(m_mutex);
    return m_remoteSessionConnected;
}

bool SessionIce::getReservedFlag()
{
    return m_reservedFlag;
}

int32_t SessionIce::getReservedValue()
{
    return m_reservedValue;
}

bool SessionIce::isEnabled()
{
    Lock lock(m_mutex);
    return m_enabled;
}

void SessionIce::setTimeout(int milliseconds)
{
    Lock lock(m_mutex);
    // Affects only proxies made from now on, so set it before connect or createServant.
    m_timeout = milliseconds;
}

int SessionIce::getTimeout()
{
    Lock lock(m_mutex);
    return m_timeout;
}

uint64_t SessionIce::getBytesSent()
{
    return static_cast<uint64_t>(m_statistics->getBytesSent());
}

uint64_t SessionIce::getBytesReceived()
{
    return static_cast<uint64_t>(m_statistics->getBytesReceived());
}

uint64_t SessionIce::getSentByteTotal()
{
    return static_cast<uint64_t>(m_statistics->getBytesSent());
}

void SessionIce::collectReceivedBytes()
{
    m_statistics->updateBytesReceived();
}

void SessionIce::setServant(const Ice::ObjectPtr& servant)
{
    Lock lock(m_mutex);
    // Call before createServant: a servant already registered on the adapter is not exchanged.
    m_servant = servant;
}

Ice::ObjectPtr SessionIce::getServant()
{
    Lock lock(m_mutex);
    return m_servant;
}

Ice::ObjectAdapterPtr SessionIce::getAdapter()
{
    Lock lock(m_mutex);
    return m_adapter;
}

bool SessionIce::hasOwnAdapter()
{
    Lock lock(m_mutex);
    return m_ownAdapter;
}

SessionIceIntfPrx SessionIce::getOwnProxy()
{
    Lock lock(m_mutex);
    return m_onewayPrx;
}

void SessionIce::setSessionName(const std::string& name)
{
    Lock lock(m_mutex);
    m_sessionName = name;
}

void SessionIce::setEnabledFlag(bool enabled)
{
    Lock lock(m_mutex);
    // Sets the state directly, with no check for a connection and no notice to the peer, unlike
    // enable and disable.
    m_enabled = enabled;
}

SessionIceIntfPrx SessionIce::getOnewayRemoteProxy()
{
    Lock lock(m_mutex);
    // Null before the first connect, but kept after a disconnect, so a non-null proxy does not
    // mean the session is connected.
    return m_onewayRemotePrx;
}

SessionIceIntfPrx SessionIce::getTwowayRemoteProxy()
{
    Lock lock(m_mutex);
    return m_twowayRemotePrx;
}

} // namespace KvrCore
