/*
 * Builds the proxies one session uses to talk to the Sender, moves them to another transport on
 * request, and takes them down again. The call-back servant is registered first, because the
 * security context and the registration with the Sender both need its proxy. After that the main
 * Sender proxy is given its address, connection and time-out, and the other interfaces are fetched
 * through it. Calls go out through m_cut, so a cancel can end them. The process-wide router flag
 * decides whether connections are the container's own, with call-backs arriving on them, or belong
 * to the router and must be left open.
 */
#include "session/ProxyContainer.h"

#include "app/IceExceptionText.h"
#include "app/IceFacade.h"
#include "app/IceProxyBuilder.h"
#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "session/ReceiverSecurityContext.h"

#include <IceUtil/UUID.h>

namespace Receiver {

// Shared by the containers of the whole process and read on several paths without a lock, hence
// atomic. It should be settled before init, because redirect, registerWithSender and
// closeSenderConnections each read it afresh.
std::atomic<bool> ProxyContainer::s_routerInUse{false};

ProxyContainer::ProxyContainer() : ProxyContainer(*IceFacade::instance()) {}

ProxyContainer::ProxyContainer(IceFacade& facade) : m_facade(facade) {}

// Connections go first, so calls in flight are cut before the servant leaves its adapters. Both
// steps do nothing when init did not get far enough to give them work.
ProxyContainer::~ProxyContainer()
{
    QX_LOG_DEBUG("ProxyContainer::dtor");
    closeSenderConnections();
    removeReceiverImplSync();
}

void ProxyContainer::receiverImplDestroyed()
{
    m_servantEnd->ended();
}

// Must come before init: redirect and registerWithSender write this address into the proxies the
// Sender hands out.
void ProxyContainer::setHostAndPort(const std::string& host, int port)
{
    m_senderHost = host;
    m_senderPort = port;
}

// Must come before init, which registers this servant. The reference held here is dropped by
// removeReceiverImplSync, or by init when the registration gave no proxy.
void ProxyContainer::setReceiverImpl(const Ice::ObjectPtr& servant)
{
    m_receiverImpl = servant;
}

void ProxyContainer::setRouterInUse()
{
    s_routerInUse = true;
}

bool ProxyContainer::isRouterInUse()
{
    return s_routerInUse;
}

void ProxyContainer::resetRouterInUse()
{
    s_routerInUse = false;
}

// Until init has read the property, m_timeout is the 30000 it starts with.
Ice::ObjectPrx ProxyContainer::withTimeout(const Ice::ObjectPrx& proxy) const
{
    return IceFacade::withSenderTimeout(proxy, m_timeout);
}

Ice::ObjectPrx ProxyContainer::redirect(const Ice::ObjectPrx& proxy) const
{
    // A Sender without the interface hands out a null proxy.
    if (!proxy)
        return proxy;
    // Ice proxies are immutable, so each step yields a new one and the result must be carried on.
    // A connection id already on the proxy is kept: the display, codec and lens proxies normally
    // arrive without one and get m_connectionId, while the stream control is given its own
    // beforehand.
    Ice::ObjectPrx redirected = Utilities::IceProxyBuilder::replaceHostAndPort(proxy, m_senderHost, m_senderPort);
    // The container's own connection, which no other session's proxies
    // share: closing it (a cancel, the container's end) cuts this session's
    // calls only. Behind a router every call uses the router's connection.
    if (!s_routerInUse && redirected->ice_getConnectionId().empty())
        redirected = redirected->ice_connectionId(m_connectionId);
    return withTimeout(redirected);
}

void ProxyContainer::registerServant(const Ice::ObjectAdapterPtr& adapter)
{
    // Callers test the member for null afterwards instead of relying on an exception alone.
    m_twowayReceiverPrx = m_facade.createReceiverProxy(adapter, m_receiverImpl);
}

// Runs the steps that follow a successful registration and undoes the registration if one throws.
// The original exception still reaches the caller, because removeReceiverImplSync handles Ice
// exceptions itself.
template <class Steps> void ProxyContainer::afterRegistration(const char* operation, Steps steps)
{
    // A failure once the servant is registered takes it off again.
    try {
        steps();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("ProxyContainer::" << operation << ": removing receiver: " << Utilities::iceExceptionText(e));
        removeReceiverImplSync();
        throw;
    } catch (...) {
        removeReceiverImplSync();
        throw;
    }
}

// Works in two stages with different clean-up. Until registerServant has returned there is nothing
// on an adapter, so a failure only lets go of the servant. From then on afterRegistration takes
// the servant off again. The host, port and servant must have been set before.
void ProxyContainer::init(SecurityNS::ReceiverSecurityContext& securityContext)
{
    m_timeout = getIntProperty("Network.Timeout.Error");
    try {
        m_adapter = m_facade.getAdapter();
        // Without a router the Sender calls back over the connection this side opened. Such a
        // connection dispatches incoming requests only once it has an adapter.
        if (!s_routerInUse)
            securityContext.getSenderSecurityProxy()->ice_getConnection()->setAdapter(m_adapter);
        registerServant(m_adapter);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ProxyContainer::init: deleting receiver: " << Utilities::iceExceptionText(e));
        // With a proxy in hand the servant may be registered, so its reference is left for
        // removeReceiverImplSync, which needs that proxy to remove it.
        if (!m_twowayReceiverPrx)
            m_receiverImpl = nullptr;
        throw;
    } catch (...) {
        if (!m_twowayReceiverPrx)
            m_receiverImpl = nullptr;
        throw;
    }

    afterRegistration("init", [&] {
        if (!m_twowayReceiverPrx)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_twowayReceiverPrx = m_twowayReceiverPrx->ice_twoway();
        // Derived from the twoway proxy just stored, so both name the same servant.
        m_onewayReceiverPrx = m_twowayReceiverPrx->ice_oneway();
        // The security context gets the call-back proxy and returns the main Sender proxy, which
        // the next two calls depend on.
        m_twowaySenderPrx = securityContext.CreateSenderProxy(m_twowayReceiverPrx);
        QX_LOG_DEBUG("ProxyContainer::init: Creating sender proxy)");
        // Must precede initSenderInterfaces: it rewrites m_twowaySenderPrx to the reachable
        // address and opens its connection, and the fetches below go through that proxy.
        initSenderIntf();
        initSenderInterfaces();
    });
}

// The display and codec are required: a null proxy for either fails at ice_oneway and ends the
// whole sequence. For stream control and lens, a Sender that lacks the operation is accepted.
void ProxyContainer::initSenderInterfaces()
{
    initSenderDisplay();
    initCodec();
    initStreamControl();
    initLens();
}

// Prepares the main Sender proxy (address, connection, time-out, in that order) and announces the
// call-back servant on it. Used for both transports; kelo picks the operation, and adapter must be
// the one the servant was registered on for that transport.
void ProxyContainer::registerWithSender(const Ice::ObjectAdapterPtr& adapter, bool kelo, const char* name)
{
    QX_LOG_DEBUG("ProxyContainer::" << name);
    m_twowaySenderPrx = Sender::ISenderIntfPrx::uncheckedCast(
        Utilities::IceProxyBuilder::replaceHostAndPort(m_twowaySenderPrx, m_senderHost, m_senderPort));
    // A fresh UUID for each registration, so the one made by initKelo does not name the connection
    // that init used.
    m_twowaySenderPrx = Sender::ISenderIntfPrx::uncheckedCast(
        IceFacade::onOwnConnection(m_twowaySenderPrx, IceUtil::generateUUID()));
    m_twowaySenderPrx = Sender::ISenderIntfPrx::uncheckedCast(withTimeout(m_twowaySenderPrx));
    // Taken only after the rewrites above; an earlier copy would keep the old address and
    // connection.
    m_onewaySenderPrx = m_twowaySenderPrx->ice_oneway();
    // A routed Sender is given the full proxy to call. On a direct connection the identity is
    // enough, because the Sender calls back over the connection the request came in on.
    if (s_routerInUse) {
        m_onewaySenderPrx->registerReceiverAsProxy(m_twowayReceiverPrx);
    } else {
        // Opened through the cut so that a cancel can end a connection attempt that hangs. The
        // adapter is attached before the registration is sent, since the Sender may call back as
        // soon as it receives it.
        const Ice::ConnectionPtr connection = m_cut.open(m_twowaySenderPrx);
        connection->setAdapter(adapter);
        const Ice::Identity identity = m_twowayReceiverPrx->ice_getIdentity();
        QX_LOG_DEBUG("ProxyContainer::" << name << ": receiver id " << identity.name);
        if (kelo)
            m_onewaySenderPrx->registerReceiverForKeloUdp(identity);
        else
            m_onewaySenderPrx->registerReceiver(identity);
    }
    QX_LOG_DEBUG("ProxyContainer::" << name << ": m_twowaySenderPrx " << m_twowaySenderPrx->ice_toString());
    QX_LOG_DEBUG("ProxyContainer::" << name << ": m_onewaySenderPrx " << m_onewaySenderPrx->ice_toString());
}

void ProxyContainer::initSenderIntf()
{
    registerWithSender(m_adapter, false, "initSenderIntf");
}

void ProxyContainer::initSenderKeloIntf()
{
    registerWithSender(m_keloAdapter, true, "initSenderKeloIntf");
}

// Takes the begin and end halves of an operation, normally both supplied by QX_MAIN_OPERATION, and
// returns what the end half returns. The halves read m_twowaySenderPrx when they run, so after
// initKelo has replaced it the same code asks the new proxy.
template <class Start, class Finish>
auto ProxyContainer::callSender(Start begin, Finish end) -> decltype(end(Ice::AsyncResultPtr()))
{
    if (!m_twowaySenderPrx)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return m_cut.call(m_twowaySenderPrx, begin, end);
}

// The begin and end of one operation on the Sender's main interface, for
// callSender.
#define QX_MAIN_OPERATION(operation)                                                                                  \
    [this](const Ice::CallbackPtr& done) { return m_twowaySenderPrx->begin_##operation(done); },                       \
        [this](const Ice::AsyncResultPtr& call) { return m_twowaySenderPrx->end_##operation(call); }

void ProxyContainer::initSenderDisplay()
{
    QX_LOG_DEBUG("ProxyContainer::initSenderDisplay");
    // Stored as received only for the log line; it becomes usable once redirect has rewritten it
    // below.
    m_twowaySenderDisplayPrx = callSender(QX_MAIN_OPERATION(getDisplayIntf));
    QX_LOG_DEBUG("ProxyContainer::initSenderDisplay: m_twowaySenderDisplayPrx "
                 << (m_twowaySenderDisplayPrx ? m_twowaySenderDisplayPrx->ice_toString() : std::string()));
    m_twowaySenderDisplayPrx = Sender::ISenderDisplayIntfPrx::uncheckedCast(redirect(m_twowaySenderDisplayPrx));
    m_onewaySenderDisplayPrx = m_twowaySenderDisplayPrx->ice_oneway();
    // ice_getConnection connects if needed, so an unreachable display address shows up here as an
    // exception. It also leaves a cached connection for closeConnectionOf to find.
    const Ice::ConnectionInfoPtr info = m_twowaySenderDisplayPrx->ice_getConnection()->getInfo();
    // The cast gives null for a connection that is not IP based; then the port is simply not
    // logged.
    const Ice::IPConnectionInfoPtr ipInfo = Ice::IPConnectionInfoPtr::dynamicCast(info);
    if (ipInfo)
        QX_LOG_DEBUG("ProxyContainer::initSenderDisplay: display localPort: " << ipInfo->localPort);
}

void ProxyContainer::initCodec()
{
    QX_LOG_DEBUG("ProxyContainer::initCodec");
    m_twowayCodecPrx = KvrCodec::ICodecIntfPrx::uncheckedCast(redirect(callSender(QX_MAIN_OPERATION(getCodecIntf))));
    m_onewayCodecPrx = m_twowayCodecPrx->ice_oneway();
}

// Only a missing operation is tolerated. A time-out or lost connection still propagates and fails
// the sequence. A Sender that returns a null lens leaves m_lensPrx null, so users of getLensPrx
// must test it.
void ProxyContainer::initLens()
{
    QX_LOG_DEBUG("ProxyContainer::initLens");
    try {
        m_lensPrx = Sender::IIceSenderLensPrx::uncheckedCast(redirect(callSender(QX_MAIN_OPERATION(getLens))));
    } catch (const Ice::OperationNotExistException& e) {
        QX_LOG_DEBUG("ProxyContainer::initLens: Sender lens is not supported." << Utilities::iceExceptionText(e));
    }
}

void ProxyContainer::initStreamControl()
{
    QX_LOG_DEBUG("ProxyContainer::initStreamControl");
    try {
        MediaStream::IStreamControlPrx control = callSender(QX_MAIN_OPERATION(createStreamControl));
        // The separate connection is chosen before redirect, which would otherwise put the proxy
        // on the connection shared by display, codec and lens.
        if (control)
            control = MediaStream::IStreamControlPrx::uncheckedCast(
                IceFacade::onOwnConnection(control, "StreamControlConnection"));
        m_streamControlPrx = MediaStream::IStreamControlPrx::uncheckedCast(redirect(control));
    } catch (const Ice::OperationNotExistException& e) {
        QX_LOG_DEBUG("ProxyContainer::initStreamControl: Sender does not support MediaStream connections. "
                     << Utilities::iceExceptionText(e));
    }
}

void ProxyContainer::closeConnectionOf(const Ice::ObjectPrx& proxy, bool force)
{
    // A routed proxy's connection is the router's, which every session
    // shares: closing it would end the router session and the others' calls.
    if (!proxy || proxy->ice_getRouter())
        return;
    // Asks for the cached connection because ice_getConnection would open a new one just to close
    // it. A proxy that has not been used yet gives null.
    const Ice::ConnectionPtr connection = proxy->ice_getCachedConnection();
    if (connection)
        connection->close(force ? Ice::ConnectionCloseForcefully : Ice::ConnectionCloseGracefully);
}

// Needs a completed init: it asks the existing main proxy for the other transport's proxy and
// keeps the first registration alongside the new one.
void ProxyContainer::initKelo(const SenderCallCut& cut)
{
    // Empties m_cut on every way out, including exceptions, so the caller's cut is not used after
    // this call.
    struct CutFor
    {
        ProxyContainer& container;
        ~CutFor() { container.m_cut = SenderCallCut(); }
    } cutFor{*this};
    m_cut = cut;
    // Asked before anything is closed, because the question travels over the old connection. If it
    // throws, the existing proxies and registration are unchanged.
    const Sender::ISenderIntfPrx keloSender = callSender(QX_MAIN_OPERATION(getKeloSenderIntf));
    m_keloAdapter = m_facade.getKeloAdapter();
    // A Sender without a lens (or a proxy never connected) has nothing to close.
    closeConnectionOf(m_twowayCodecPrx, false);
    closeConnectionOf(m_twowaySenderDisplayPrx, false);
    closeConnectionOf(m_lensPrx, false);
    closeConnectionOf(m_twowaySenderPrx, false);
    // Kept because the servant is now to be on two adapters, and removeReceiverImplSync needs this
    // proxy to take it off the ordinary one.
    m_tcpReceiverPrx = m_twowayReceiverPrx;

    try {
        m_twowayReceiverPrx = nullptr;
        registerServant(m_keloAdapter);
        if (!m_twowayReceiverPrx)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_twowayReceiverPrx = m_twowayReceiverPrx->ice_twoway();
        m_onewayReceiverPrx = m_twowayReceiverPrx->ice_oneway();
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ProxyContainer::initKelo: deleting receiver: " << Utilities::iceExceptionText(e));
        // The servant stays registered on the ordinary adapter.
        m_twowayReceiverPrx = m_tcpReceiverPrx;
        m_tcpReceiverPrx = nullptr;
        // A null adapter sends removeReceiverImplSync down its ordinary branch, matching the
        // single registration that is left.
        m_keloAdapter = nullptr;
        throw;
    }

    afterRegistration("initKelo", [&] {
        // From here callSender reaches the new transport, so initSenderInterfaces replaces the
        // display, codec, stream-control and lens proxies with ones fetched there.
        m_twowaySenderPrx = keloSender;
        QX_LOG_DEBUG("ProxyContainer::initKelo: SenderImpl proxy getKeloSenderIntf m_twowaySenderPrx "
                     << (m_twowaySenderPrx ? m_twowaySenderPrx->ice_toString() : std::string()));
        initSenderKeloIntf();
        initSenderInterfaces();
    });
}

void ProxyContainer::closeSenderConnections()
{
    if (s_routerInUse || !m_onewaySenderPrx)
        return;
    try {
        if (m_twowaySenderDisplayPrx) {
            QX_LOG_DEBUG("ProxyContainer::closeSenderConnections: closing display connection: "
                         << m_twowaySenderDisplayPrx->ice_getIdentity().name);
            // The codec and lens proxies share this connection, so they need no closing of their
            // own.
            closeConnectionOf(m_twowaySenderDisplayPrx, true);
        }
        QX_LOG_DEBUG("ProxyContainer::closeSenderConnections[" << m_onewaySenderPrx->ice_getIdentity().name << "]");
        closeConnectionOf(m_onewaySenderPrx, true);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ProxyContainer::closeSenderConnections() " << Utilities::iceExceptionText(e));
    }
}

// Safe to repeat: success clears m_twowayReceiverPrx, and a further call then returns at once.
// After initKelo the servant is on two adapters and is removed from both.
void ProxyContainer::removeReceiverImplSync()
{
    if (!m_twowayReceiverPrx)
        return;
    try {
        const auto adapterName = [](const Ice::ObjectAdapterPtr& adapter) {
            return adapter ? adapter->getName() : std::string();
        };
        if (m_keloAdapter) {
            QX_LOG_DEBUG("ProxyContainer::removeReceiverImplSync: removing ["
                         << m_twowayReceiverPrx->ice_getIdentity().name
                         << "] from (kelo) adapter: " << adapterName(m_keloAdapter));
            m_facade.removeReceiverProxy(m_keloAdapter, m_twowayReceiverPrx);
            if (m_tcpReceiverPrx) {
                QX_LOG_DEBUG("ProxyContainer::removeReceiverImplSync: removing ["
                             << m_tcpReceiverPrx->ice_getIdentity().name
                             << "] from adapter: " << adapterName(m_adapter));
                m_facade.removeReceiverProxy(m_adapter, m_tcpReceiverPrx);
            }
        } else {
            QX_LOG_DEBUG("ProxyContainer::removeReceiverImplSync: removing ["
                         << m_twowayReceiverPrx->ice_getIdentity().name
                         << "] from adapter: " << adapterName(m_adapter));
            m_facade.removeReceiverProxy(m_adapter, m_twowayReceiverPrx);
        }
        m_twowayReceiverPrx = nullptr;
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ProxyContainer::removeReceiverImplSync(): " << Utilities::iceExceptionText(e));
        // The proxy and the servant reference are kept on failure, so a later call, such as the
        // destructor's, can try again.
        return;
    }
    // The container's own reference must not keep the servant alive. A call
    // the servant still dispatches holds it; the servant then ends with that
    // call, on the Ice thread, and marks the notice it shares. Nothing waits
    // for it here: the caller may be the GUI thread.
    m_receiverImpl = nullptr;
}

} // namespace Receiver
