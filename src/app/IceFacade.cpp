/*
 * Creates the object adapters, builds and checks proxies to a Sender, and opens and ends the
 * router session. setCommunicator comes first, since the other steps work through the stored
 * communicator or an adapter made from it. A Sender call runs from buildSenderProxyString to
 * createSenderSecurityProxy, which connects and checks the interface, and then to the caller's own
 * remote call. createRouterSession adds a routed adapter that getAdapter then prefers, and new
 * call-back identities take the router's category. The mutex guards the two session flags and the
 * listener list, while the handles are plain members without a lock.
 */
#include "app/IceFacade.h"

#include "app/AuthenticatorNotFoundException.h"
#include "app/ConnectTimeoutException.h"
#include "app/ConnectionFailureException.h"
#include "app/DnsLookupFailureException.h"
#include "app/IceEndpointEditor.h"
#include "app/IceExceptionText.h"
#include "app/InterruptCuts.h"
#include "app/KeloTransport.h"
#include "app/OperationNotSupportedException.h"
#include "app/ProgramEnd.h"
#include "app/PropertyAccessors.h"
#include "app/UnhandledIceException.h"
#include "core/Log.h"

#include <IceUtil/UUID.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace Receiver {

namespace {

const char* const kSenderProxyProperty = "Sender.Proxy";
const char* const kSenderEndpointProperty = "Sender.Endpoint";
const char* const kSenderIdentity = "SenderImpl";
const int kProxyTimeoutMargin = 5000;
// The longest the router session's end waits for the router's answer.
const int kRouterSessionEndMs = 1000;

// Network.Timeout.Dialog plus 5000 ms, kept within an int.
int senderProxyTimeout()
{
    // The sum is made in long long because a property value near INT_MAX would overflow an int.
    // For example, 30000 gives 35000, while 2147483000 gives 2147488000 and is cut to 2147483647.
    const long long timeout =
        static_cast<long long>(getIntProperty("Network.Timeout.Dialog")) + kProxyTimeoutMargin;
    return static_cast<int>(std::min<long long>(timeout, INT_MAX));
}

} // namespace

IceFacade* IceFacade::instance()
{
    static IceFacade facade;
    return &facade;
}

IceFacade::IceFacade() = default;

IceFacade::~IceFacade()
{
    // An exception that left a destructor would end the process, so it stops here. After close(),
    // or when no session was opened, endRouterSession returns at its first check.
    try {
        endRouterSession();
    } catch (...) {
        QX_LOG_ERROR("IceFacade::~IceFacade: unexpected exception");
    }
}

void IceFacade::setCommunicator(const Ice::CommunicatorPtr& communicator)
{
    // Stored before the two calls below, because both creators read the member.
    m_communicator = communicator;
    createAdapter();
    createKeloAdapter();
}

void IceFacade::createAdapter()
{
    // A creation failure does not leave this block. It is logged with its cause, and activating
    // the empty handle below then raises the exception that the caller sees. A failed creation
    // therefore gives two error lines, the first of which tells why.
    try {
        m_adapter = m_communicator->createObjectAdapterWithEndpoints(IceUtil::generateUUID(), "ssl");
        QX_LOG_DEBUG("IceFacade::createAdapter: creating adapter: " << m_adapter->getName());
    } catch (const Ice::Exception& e) {
        m_adapter = nullptr;
        QX_LOG_ERROR("IceFacade::createAdapter: " << Utilities::iceExceptionText(e));
    }
    try {
        // An adapter takes no incoming calls until it is activated, so a failure here is passed on
        // instead of leaving an adapter that stays silent.
        m_adapter->activate();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceFacade::createAdapter: " << Utilities::iceExceptionText(e));
        throw;
    }
}

void IceFacade::createKeloAdapter()
{
    // Same two steps as createAdapter. When this one throws, the plain adapter is already active
    // and stays in its member.
    try {
        m_keloAdapter = m_communicator->createObjectAdapterWithEndpoints(IceUtil::generateUUID(),
                                                                         KeloTransport::getTransportWord());
        QX_LOG_DEBUG("IceFacade::createKeloAdapter: creating kelo adapter: " << m_keloAdapter->getName());
    } catch (const Ice::Exception& e) {
        m_keloAdapter = nullptr;
        QX_LOG_ERROR("IceFacade::createKeloAdapter: " << Utilities::iceExceptionText(e));
    }
    try {
        m_keloAdapter->activate();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceFacade::createKeloAdapter: " << Utilities::iceExceptionText(e));
        throw;
    }
}

Ice::ObjectAdapterPtr IceFacade::getAdapter() const
{
    // The choice hangs on the routed adapter's handle, not on the session flag. The handle is
    // empty until createRouterSession fills it, and a failed attempt to create or activate that
    // adapter empties it again.
    return m_routedAdapter ? m_routedAdapter : m_adapter;
}

Ice::ObjectAdapterPtr IceFacade::getKeloAdapter() const
{
    return m_keloAdapter;
}

::Receiver::IReceiverIntfPrx IceFacade::createReceiverProxy(const Ice::ObjectAdapterPtr& adapter,
                                                            const Ice::ObjectPtr& servant)
{
    try {
        QX_LOG_DEBUG("IceFacade::createReceiverProxy: using adapter: " << adapter->getName());
        // The fresh UUID becomes the identity's name, so adding the same servant twice gives two
        // separate registrations instead of a duplicate error.
        Ice::Identity identity = Ice::stringToIdentity(IceUtil::generateUUID());
        // Glacier2 finds the client session for a call-back by the identity's category. Without
        // the router's category the Sender's calls would not reach this servant through the
        // router.
        if (m_routerSession)
            identity.category = m_router->getServerProxy()->ice_getIdentity().category;
        // The adapter keeps the servant from here until removeReceiverProxy is called with the
        // returned proxy. The cast below is unchecked because a checked one asks the object for
        // its type, which needs an answer that a one-way proxy cannot receive.
        adapter->add(servant, identity);
        ::Receiver::IReceiverIntfPrx proxy =
            ::Receiver::IReceiverIntfPrx::uncheckedCast(adapter->createProxy(identity)->ice_oneway());
        if (!proxy)
            QX_LOG_ERROR("IceFacade::createReceiverProxy: invalid proxy");
        return proxy;
    } catch (const Ice::SocketException& e) {
        // This handler has to stand before the general one, which would otherwise take socket
        // failures too and turn them into UnhandledIceException.
        QX_LOG_ERROR("IceFacade::createReceiverProxy: " << Utilities::iceExceptionText(e));
        throw Utilities::ConnectionFailureException();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceFacade::createReceiverProxy: " << Utilities::iceExceptionText(e));
        throw Utilities::UnhandledIceException();
    }
}

void IceFacade::removeReceiverProxy(const Ice::ObjectAdapterPtr& adapter,
                                    const ::Receiver::IReceiverIntfPrx& proxy)
{
    try {
        // The identity inside the proxy is the key of the registration. Removing the same proxy a
        // second time makes Ice throw, which ends in the log line below and not at the caller.
        adapter->remove(proxy->ice_getIdentity());
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("IceFacade::removeReceiverProxy() " << Utilities::iceExceptionText(e));
    }
}

IceFacade::SecurityContextSource IceFacade::prepareSecurityContext(const std::string& host, unsigned int port,
                                                                   const QString& authenticatorName,
                                                                   const ConnectionWatch& watch)
{
    // Filled step by step and returned only at the end, so a caller gets either a complete source
    // or an exception.
    SecurityContextSource source;
    // The calls here go through `security`, which stays on the watched
    // connection; the context gets the proxy that may connect again.
    const SecurityNS::ISenderSecurityIntfPrx security =
        createSenderSecurityProxy(buildSenderProxyString(host, port), watch, &source.securityProxy);
    // Null means that the object answered but is not a security interface. Failures to connect
    // have already left createSenderSecurityProxy as exceptions.
    if (!security) {
        QX_LOG_ERROR("IceFacade::createSecurityContext: Unable to create sender security context proxy");
        throw Utilities::Exception("Unable to create sender security context proxy");
    }

    // Letter case is ignored only in this test: "Default" asks for no plug-in. Another name keeps
    // its case for the search below, so "Abc" does not match an offered "abc".
    const bool pluginWanted =
        !authenticatorName.isEmpty() && authenticatorName.toLower() != QLatin1String("default");
    if (pluginWanted) {
        Ice::StringSeq offered;
        try {
            // The call is given as a begin and an end part so that the watch can run it. The end
            // part fills the list through its out parameter, and the list is read only after that.
            watch.call(
                security,
                [&](const Ice::CallbackPtr& done) { return security->begin_getAvailableAuthenticatorPlugins(done); },
                [&](const Ice::AsyncResultPtr& call) { security->end_getAvailableAuthenticatorPlugins(offered, call); });
        } catch (const Ice::OperationNotExistException& e) {
            // The Sender was reached but has no such operation. Caught ahead of the general
            // handler so that the caller can tell this case from a failed call.
            QX_LOG_ERROR(
                "IceFacade::createSecurityContext(): Plugin authentication not supported by QXS sender. "
                << Utilities::iceExceptionText(e));
            throw Utilities::OperationNotSupportedException();
        } catch (const Ice::SocketException& e) {
            QX_LOG_ERROR(
                "IceFacade::createSecurityContext: Ice::SocketException: " << Utilities::iceExceptionText(e));
            throw Utilities::ConnectionFailureException();
        } catch (const Ice::Exception& e) {
            QX_LOG_ERROR("IceFacade::createSecurityContext: Unknown ice exception: "
                         << Utilities::iceExceptionText(e));
            throw Utilities::UnhandledIceException();
        }
        // Names are compared as QString, which decodes the Sender's bytes as UTF-8, so names
        // outside ASCII compare correctly as well.
        const auto match = std::find_if(offered.begin(), offered.end(), [&](const std::string& name) {
            return QString::fromStdString(name) == authenticatorName;
        });
        if (match == offered.end()) {
            QX_LOG_ERROR("IceFacade::createSecurityContext: Authenticator unavailable with the sender.");
            throw Utilities::AuthenticatorNotFoundException();
        }
        // Set only after a match, so a name in the source is one that the Sender has offered. It
        // stays empty when no plug-in is wanted.
        source.authenticatorName = authenticatorName.toStdString();
    }

    try {
        // Runs with or without a plug-in. A missing operation has no handler of its own here and
        // ends as UnhandledIceException.
        source.methods = watch.call(
            security,
            [&](const Ice::CallbackPtr& done) { return security->begin_getSupportedAuthenticationMethods(done); },
            [&](const Ice::AsyncResultPtr& call) { return security->end_getSupportedAuthenticationMethods(call); });
    } catch (const Ice::SocketException& e) {
        QX_LOG_ERROR(
            "IceFacade::createSecurityContext: Ice::SocketException: " << Utilities::iceExceptionText(e));
        throw Utilities::ConnectionFailureException();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR(
            "IceFacade::createSecurityContext: Unknown ice exception: " << Utilities::iceExceptionText(e));
        throw Utilities::UnhandledIceException();
    }
    return source;
}

std::string IceFacade::getIdOfSender(const std::string& host, unsigned int port, const ConnectionWatch& watch)
{
    // Stands outside the try block on purpose of the contract: failures to reach the Sender pass
    // on, while failures of getId itself end as an empty id.
    SecurityNS::ISenderSecurityIntfPrx proxy = createSenderSecurityProxy(buildSenderProxyString(host, port), watch);
    try {
        // Both branches make the same call. The end function rethrows a failure of the
        // asynchronous call, so the handlers below serve both.
        if (watch.wait) {
            const Ice::AsyncResultPtr call =
                watch.wait([&proxy](const Ice::CallbackPtr& done) { return proxy->begin_getId(done); });
            return proxy->end_getId(call);
        }
        return proxy->getId();
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_DEBUG("IceFacade::getIdOfSender: getId does not exist");
    } catch (const Ice::Exception&) {
        QX_LOG_DEBUG("IceFacade::getIdOfSender: Ice Exception");
    }
    return std::string();
}

bool IceFacade::isSenderAlive(const std::string& host, unsigned int port)
{
    // No watch is given, so the connection and the interface check run synchronously and cannot be
    // cut by the caller.
    SecurityNS::ISenderSecurityIntfPrx proxy = createSenderSecurityProxy(buildSenderProxyString(host, port));
    try {
        // This is a second round trip, since the interface check has already reached the Sender
        // once. A failure from here on gives false instead of an exception.
        proxy->ice_ping();
        return true;
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_DEBUG("IceFacade::isSenderAlive: ice_ping() does not exist");
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("IceFacade::isSenderAlive: ice_ping() failed: " << Utilities::iceExceptionText(e));
    }
    return false;
}

void IceFacade::createRouterSession(const std::string& user, const std::string& password)
{
    try {
        // Reads the communicator's setting and contacts no one yet. It may give a null router,
        // which shows only when the session is created below.
        m_router = m_communicator->getDefaultRouter();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceFacade::createRouterSession: " << Utilities::iceExceptionText(e)
                                                        << " getting default router!");
        m_router = nullptr;
        throw;
    }
    try {
        // The checked cast asks the remote object for its type. It gives null for something other
        // than a Glacier2 router, and the next line then throws on the null handle.
        Glacier2::RouterPrx router = Glacier2::RouterPrx::checkedCast(m_router);
        router->createSession(user, password);
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceFacade::createRouterSession: " << Utilities::iceExceptionText(e)
                                                        << " creating session!");
        throw;
    }
    // The Sender calls the receiver back through the router: the router
    // passes the calls to the servants of this adapter over the session's
    // connection, and the adapter's proxies name the router's server side.
    try {
        // Made only after the session exists, because the router refuses calls on a connection
        // without one.
        m_routedAdapter = m_communicator->createObjectAdapterWithRouter(IceUtil::generateUUID(), m_router);
        m_routedAdapter->activate();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceFacade::createRouterSession: " << Utilities::iceExceptionText(e)
                                                        << " creating the routed adapter!");
        // Emptied so that getAdapter goes on returning the plain adapter after a failure.
        m_routedAdapter = nullptr;
        throw;
    }
    {
        // Set last, when session and adapter are both ready, because other threads act on this
        // flag. A listener added before it is in the list that is told next, and one added later
        // is called at once, so none is missed.
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        m_routerSession = true;
    }
    // Called after the lock is released: it takes the same mutex, which cannot be locked twice by
    // one thread.
    notifyRouterInUse();
}

void IceFacade::close()
{
    // Has to come first, since ending the session still uses the router handle that the next line
    // drops.
    endRouterSession();
    m_router = nullptr;
    m_routedAdapter = nullptr;
    m_keloAdapter = nullptr;
    m_adapter = nullptr;
    m_communicator = nullptr;
}

void IceFacade::endRouterSession()
{
    {
        // Check and set happen under one lock, so of several callers only one goes on and the
        // others return without waiting for it. The slow work below runs unlocked, so that adding
        // a listener need not wait for the router.
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        if (!m_routerSession || m_routerSessionEnded)
            return;
        m_routerSessionEnded = true;
    }
    // The destroy call must travel on the session's own connection, so that connection is closed
    // only afterwards.
    destroyRouterSession();
    // The connection carried nothing but the router session's calls: closing
    // it ends every call still under way through the router at once, one
    // that a Sender holds included.
    closeRouterConnection(m_router);
}

void IceFacade::closeRouterConnection(const Ice::RouterPrx& router)
{
    try {
        // Asks only for a connection that already exists and opens none, so there is nothing to
        // close when it is null.
        if (const Ice::ConnectionPtr connection = router->ice_getCachedConnection())
            connection->close(Ice::ConnectionCloseForcefully);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("IceFacade::endRouterSession: " << Utilities::iceExceptionText(e));
    }
}

void IceFacade::destroyRouterSession()
{
    // The router answers within the bound, or the session is left to end
    // with its connection, which endRouterSession closes next; a termination
    // signal meanwhile closes it at once. At the program's end the bound is
    // also what is left of the end's budget, which the enterprise
    // directory's calls after it share.
    long long boundMs = kRouterSessionEndMs;
    if (ProgramEnd::started()) {
        // The smaller bound wins: with 300 ms left the wait is 300 ms, with 5000 ms left it stays
        // 1000 ms.
        boundMs = std::min<long long>(
            boundMs, std::chrono::duration_cast<std::chrono::milliseconds>(ProgramEnd::callsDeadline() -
                                                                           std::chrono::steady_clock::now())
                         .count());
        // Part milliseconds are cut off, so 0.4 ms left counts as 0 and no call is made. This also
        // keeps a negative rest away from Ice, which reads an invocation time-out of -1 as no
        // limit.
        if (boundMs <= 0) {
            QX_LOG_DEBUG("IceFacade::destroyRouterSession: the end's time is spent; the session ends with its "
                         "connection");
            return;
        }
    }
    // The callback captures this copy by value, so it holds the router proxy itself and does not
    // depend on the member.
    const Ice::RouterPrx routerProxy = m_router;
    struct Cut
    {
        const int id;
        // Takes the callback out again however the function is left. It is registered before the
        // call starts, so the whole wait is covered.
        ~Cut() { InterruptCuts::remove(id); }
    } cut{InterruptCuts::add([routerProxy] { closeRouterConnection(routerProxy); })};
    try {
        // The router was checked to be one when the session was made.
        const Glacier2::RouterPrx router =
            Glacier2::RouterPrx::uncheckedCast(m_router->ice_invocationTimeout(static_cast<int>(boundMs)));
        // When the bound runs out Ice throws a time-out exception, which the last handler logs.
        // Nothing passes on, so endRouterSession still gets to close the connection.
        router->destroySession();
        QX_LOG_DEBUG("IceFacade::destroyRouterSession: session ended");
    } catch (const Ice::ConnectionLostException&) {
        // The router closes the session's connection once it has ended the
        // session, at times before its answer has gone out; a session whose
        // connection goes ends too.
        QX_LOG_DEBUG("IceFacade::destroyRouterSession: session ended with its connection");
    } catch (const Ice::CloseConnectionException&) {
        // Ice reports an orderly close by the other side with this exception and an abrupt one
        // with the exception above. Both count as a normal end here.
        QX_LOG_DEBUG("IceFacade::destroyRouterSession: session ended with its connection");
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceFacade::destroyRouterSession: " << Utilities::iceExceptionText(e)
                                                         << " invoking destroySession!");
    }
}

void IceFacade::notifyRouterInUse()
{
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        // The listeners run from a copy, outside the lock, so a listener may itself call
        // addRouterInUseListener without blocking on the mutex.
        listeners = m_routerListeners;
    }
    for (const auto& listener : listeners)
        listener();
}

void IceFacade::addRouterInUseListener(std::function<void()> listener)
{
    bool inUse = false;
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        // Adding the listener and reading the flag share one lock, so the session cannot become
        // active unnoticed between the two.
        m_routerListeners.push_back(listener);
        inUse = m_routerSession;
    }
    if (inUse)
        listener();
}

Ice::ObjectPrx IceFacade::withSenderTimeout(const Ice::ObjectPrx& proxy, int timeoutMs)
{
    // Ice proxies do not change: each of these calls returns a new proxy, and the one passed in
    // keeps its old time-outs.
    if (proxy->ice_getRouter())
        return proxy->ice_invocationTimeout(timeoutMs);
    return proxy->ice_timeout(timeoutMs)->ice_invocationTimeout(timeoutMs);
}

Ice::ObjectPrx IceFacade::onOwnConnection(const Ice::ObjectPrx& proxy, const std::string& connectionId)
{
    if (proxy->ice_getRouter())
        return proxy;
    // Ice shares a connection between proxies with the same endpoint and settings. Different ids
    // keep them apart, while proxies given the same id can still share one.
    return proxy->ice_connectionId(connectionId);
}

std::string IceFacade::buildSenderProxyString(const std::string& host, unsigned int port)
{
    // An empty host names no Sender: the empty text gives no proxy.
    if (host.empty())
        return std::string();
    const std::string portText = std::to_string(port);
    // Host "sender1" and port 4000 give "SenderImpl:ssl -h sender1 -p 4000". A host with a colon
    // is quoted, because a bare colon would start another endpoint. A host that cannot be quoted
    // throws here, before the properties below are touched.
    const std::string proxyText = std::string(kSenderIdentity) + ":ssl -h " +
                                  Utilities::IceEndpointEditor::quoteOptionValue(host) + " -p " + portText;
    // A record of the last Sender named; never read back for a connection.
    Ice::PropertiesPtr properties = m_communicator->getProperties();
    properties->setProperty(kSenderProxyProperty, proxyText);
    properties->setProperty(kSenderEndpointProperty, "ssl -p " + portText);
    return proxyText;
}

SecurityNS::ISenderSecurityIntfPrx IceFacade::createSenderSecurityProxy(const std::string& proxyText,
                                                                    const ConnectionWatch& watch,
                                                                    SecurityNS::ISenderSecurityIntfPrx* reconnecting)
{
    // Outside the try block, so Ice's parse exceptions pass on as they are and without a log line
    // here.
    Ice::ObjectPrx base = m_communicator->stringToProxy(proxyText);
    if (!base) {
        // An empty host gives the empty text, which Ice turns into no proxy.
        QX_LOG_ERROR("IceFacade::createSenderSecurityProxy: no Sender host given");
        throw Utilities::ConnectionFailureException();
    }
    try {
        const int timeout = senderProxyTimeout();
        // Two-way is needed because the interface check waits for an answer, and secure limits Ice
        // to secure endpoints.
        const Ice::ObjectPrx prepared = withSenderTimeout(base->ice_twoway()->ice_secure(true), timeout);
        Ice::ObjectPrx target = prepared;
        // A routed proxy's connection is the router's, which every session
        // shares: it is neither told nor fixed.
        if (watch && !prepared->ice_getRouter()) {
            // Ice sends a call that has not gone out yet when its connection
            // closes over a new one, except through a proxy fixed to that
            // connection: closing the watched connection then cuts every
            // call made here, whenever the close comes.
            const Ice::ConnectionPtr connection = watch.open(prepared);
            // The fixed proxy takes over only the identity from the prepared one, so the
            // invocation time-out has to be set again. The connection itself was opened with the
            // prepared proxy's settings.
            target = connection->createProxy(prepared->ice_getIdentity())->ice_invocationTimeout(timeout);
        }
        SecurityNS::ISenderSecurityIntfPrx proxy;
        if (watch.wait) {
            // Does by hand what checkedCast does in the other branch: ask for the type, then cast
            // without a further call. An answer of false leaves the proxy null, and a failed call
            // is rethrown by the end function.
            const Ice::AsyncResultPtr check = watch.wait([&target](const Ice::CallbackPtr& done) {
                return target->begin_ice_isA(SecurityNS::ISenderSecurityIntf::ice_staticId(), done);
            });
            if (target->end_ice_isA(check))
                proxy = SecurityNS::ISenderSecurityIntfPrx::uncheckedCast(target);
        } else {
            proxy = SecurityNS::ISenderSecurityIntfPrx::checkedCast(target);
        }
        // A wrong type is logged and returned as null, not thrown, so each caller decides what it
        // means. The proxy behind `reconnecting` is then left untouched.
        if (!proxy)
            QX_LOG_ERROR("IceFacade::createSecurityContext: invalid proxy");
        else if (reconnecting)
            *reconnecting = SecurityNS::ISenderSecurityIntfPrx::uncheckedCast(prepared);
        // With a watch this is the fixed proxy, which is of no use once its connection has closed.
        return proxy;
    } catch (const Ice::DNSException& e) {
        QX_LOG_ERROR("DNS Error looking up host " << Utilities::iceExceptionText(e));
        throw Utilities::DnsLookupFailureException();
    } catch (const Ice::ConnectTimeoutException& e) {
        QX_LOG_ERROR("Connect timed out to host " << Utilities::iceExceptionText(e));
        throw Utilities::ConnectTimeoutException();
    } catch (const Ice::ConnectionRefusedException& e) {
        // A refused connection is a kind of SocketException in Ice, so this handler must stay
        // above the next one to be reached.
        QX_LOG_ERROR("Connection refused from sender " << Utilities::iceExceptionText(e));
        throw Utilities::ConnectionFailureException();
    } catch (const Ice::SocketException& e) {
        QX_LOG_ERROR("SocketException trying to create the proxy " << Utilities::iceExceptionText(e));
        // Rethrown with its own type. prepareSecurityContext calls this method outside its try
        // blocks, so its callers get the same exception.
        throw;
    } catch (const Ice::RequestFailedException& e) {
        QX_LOG_ERROR("RequestFailedException trying to create the proxy " << Utilities::iceExceptionText(e));
        throw;
    } catch (const Ice::LocalException& e) {
        // Takes the local Ice failures that no handler above has named. The bare rethrow keeps the
        // exact type, as the handlers around it do.
        QX_LOG_ERROR("LocalException trying to create the proxy " << Utilities::iceExceptionText(e));
        throw;
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("Exception trying to create the proxy " << Utilities::iceExceptionText(e));
        throw;
    }
}

} // namespace Receiver
