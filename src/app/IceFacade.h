#pragma once
// The receiver's one access point to the Ice run time: the communicator, the
// two object adapters on which session and call-back servants live (the plain
// "ssl" adapter and the kelo adapter), the receiver's call-back proxies, the
// way to a Sender's security interface with Ice's connect failures turned
// into the system's own exceptions, and the optional Glacier2 router session.
//
// Start-up, on the GUI thread before any other thread uses it:
//
//   Receiver::IceFacade* facade = Receiver::IceFacade::instance();
//   facade->setCommunicator(communicator);              // creates both adapters
//   facade->createRouterSession(user, password);       // only with a gateway
//
// Afterwards any thread may call the rest; the members are not written again.
//
// A connection attempt to a Sender (prepareSecurityContext, getIdOfSender,
// isSenderAlive) ends in:
//   Utilities::DnsLookupFailureException   the host name does not resolve
//   Utilities::ConnectTimeoutException     connecting timed out
//   Utilities::ConnectionFailureException  the connection was refused, or the
//                                          host is empty
//   Ice's own exception                    any other failure on the way
// The Sender's address is built from the host and port of each call alone
// (IPv6 hosts quoted); the communicator properties "Sender.Proxy" and
// "Sender.Endpoint" only record the last Sender named.
#include "app/SenderCallCut.h"

#include <Glacier2/Router.h>
#include <Ice/Ice.h>
#include <Receiver/IReceiverIntf.h>
#include <SecurityNS/ISenderSecurityIntf.h>

#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Receiver {

class IceFacade
{
public:
    // What a security context for one Sender is made from.
    struct SecurityContextSource
    {
        // Checked, secure, two-way, with the dialog time-out.
        SecurityNS::ISenderSecurityIntfPrx securityProxy;
        // The Sender's methods in the Sender's order.
        SecurityNS::AuthenticationMethodSeq methods;
        // The authenticator plug-in to use (UTF-8); empty when none is wanted.
        std::string authenticatorName;
    };

    // The process-wide facade, made on the first call (safe from any thread)
    // and deleted at process exit.
    static IceFacade* instance();

    // The program uses instance(); tests make their own.
    IceFacade();
    virtual ~IceFacade();

    IceFacade(const IceFacade&) = delete;
    IceFacade& operator=(const IceFacade&) = delete;

    // Stores the communicator and creates both adapters; an exception of the
    // plain adapter's creation passes on and the kelo adapter is then not made.
    void setCommunicator(const Ice::CommunicatorPtr& communicator);
    // Create and activate the plain ("ssl") or the kelo adapter (the transport
    // word of Receiver::KeloTransport), named by a fresh UUID and listening on
    // the communicator's default host. A failed creation is logged and leaves
    // the adapter empty; the activation then raises Ice's null-handle
    // exception, which passes on.
    void createAdapter();
    void createKeloAdapter();
    // The plain adapter; while a router session is active, the adapter that
    // the router passes the Sender's calls to.
    Ice::ObjectAdapterPtr getAdapter() const;
    Ice::ObjectAdapterPtr getKeloAdapter() const;

    // Registers the servant under a fresh UUID (with the router's category
    // while a router session is active) and returns a one-way proxy to it.
    // Socket failures become Utilities::ConnectionFailureException, other Ice
    // failures (an empty adapter among them) Utilities::UnhandledIceException.
    ::Receiver::IReceiverIntfPrx createReceiverProxy(const Ice::ObjectAdapterPtr& adapter,
                                                     const Ice::ObjectPtr& servant);
    // Removes the proxy's servant from the adapter; failures are logged at
    // DEBUG and swallowed.
    void removeReceiverProxy(const Ice::ObjectAdapterPtr& adapter, const ::Receiver::IReceiverIntfPrx& proxy);

    // Everything the security context of a connection needs: reaches the
    // Sender's security interface (the connect failures above; an object that
    // is not a security interface gives Utilities::Exception "Unable to create
    // sender security context proxy"), checks that the Sender offers the
    // authenticator plug-in when one is wanted (a name that is neither empty
    // nor "default" in any letter case; exact match, else
    // Utilities::AuthenticatorNotFoundException; a Sender without the plug-in
    // list gives Utilities::OperationNotSupportedException) and reads the
    // Sender's authentication methods. Later Ice failures: socket failures
    // become Utilities::ConnectionFailureException, others
    // Utilities::UnhandledIceException.
    //
    // Told the connection a call is about to use, before any call goes out on
    // it, so that its caller can close it to cut the call short (never the
    // connection of a router, which every session shares); with a wait, the
    // opening of the connection, the check of the Sender's interface and
    // getId go out asynchronously and are waited for through it, so that
    // the caller's cancel cuts them too, through a router as well.
    using ConnectionWatch = SenderCallCut;

    // createSecurityContext(host, port, authenticatorName, reconnectInfo) is
    // this followed by the security context factory; it comes with the
    // receiver security context. watch, when set, is told the connection of
    // each of its calls before the call goes out.
    SecurityContextSource prepareSecurityContext(const std::string& host, unsigned int port,
                                                 const QString& authenticatorName,
                                                 const ConnectionWatch& watch = {});

    // The Sender's id; empty when the Sender lacks getId or the call fails.
    // Failures to reach the Sender pass on as for prepareSecurityContext.
    std::string getIdOfSender(const std::string& host, unsigned int port, const ConnectionWatch& watch = {});
    // Whether the Sender's security interface answers a ping; failures to
    // reach the Sender pass on as for prepareSecurityContext.
    bool isSenderAlive(const std::string& host, unsigned int port);

    // Opens a Glacier2 session on the communicator's default router; the
    // router's exceptions (Glacier2::PermissionDeniedException, Ice's
    // null-handle exception without a default router) pass on. From then on
    // call-back identities take the router's category.
    void createRouterSession(const std::string& user, const std::string& password);
    // Called once a router session is active (at once when one already is):
    // the parts that reach Senders switch to the router's way.
    void addRouterInUseListener(std::function<void()> listener);
    // Ends the router session (the router logs it destroyed) and closes the
    // connection to the router, which ends every call under way through the
    // router at once; nothing once it has ended or without one. Any thread;
    // the process's sessions reach no Sender afterwards. The router's answer
    // is waited for 1 s at most (at the program's end, no longer than the
    // end's budget left: ProgramEnd::callsDeadline), and a termination
    // signal (InterruptCuts) ends the wait at once: a router that holds the
    // call is not waited out.
    void endRouterSession();
    // Ends the router session as above and lets go of
    // the router, the adapters and the communicator. The application object
    // calls it once every session has ended and before it destroys the
    // communicator: the process-wide facade is deleted at exit, when Ice is
    // gone, so its destructor must find nothing left to end or release.
    void close();

    // The Sender proxy with the time-out for its connection and its calls.
    // A routed proxy (behind a Glacier2 router) takes the call time-out
    // only: its calls must travel on the one connection to the router that
    // carries the router session, and a proxy whose connection time-out or
    // connection id differs from that connection's makes Ice open another
    // connection to the router, one without a session, which the router
    // refuses.
    static Ice::ObjectPrx withSenderTimeout(const Ice::ObjectPrx& proxy, int timeoutMs);
    // The proxy on a connection of its own (the connection id given), or
    // unchanged when it is routed (see above).
    static Ice::ObjectPrx onOwnConnection(const Ice::ObjectPrx& proxy, const std::string& connectionId);

private:
    void destroyRouterSession();
    // Closes the router's connection at once; failures are logged.
    static void closeRouterConnection(const Ice::RouterPrx& router);
    // Tells the parts that reach Senders that a router session is active.
    void notifyRouterInUse();
    // "SenderImpl:ssl -h <host> -p <port>"; empty for an empty host.
    std::string buildSenderProxyString(const std::string& host, unsigned int port);
    // Null when the object is not a Sender security interface. With a
    // watch, the proxy is fixed to the connection the watch was told, and
    // `reconnecting`, when given, receives the same proxy unfixed (for a
    // security context, which may connect again); without, both are the same.
    SecurityNS::ISenderSecurityIntfPrx createSenderSecurityProxy(
        const std::string& proxyText, const ConnectionWatch& watch = {},
        SecurityNS::ISenderSecurityIntfPrx* reconnecting = nullptr);

    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    Ice::ObjectAdapterPtr m_keloAdapter;
    Ice::ObjectAdapterPtr m_routedAdapter;
    bool m_routerSession = false;
    bool m_routerSessionEnded = false;
    Ice::RouterPrx m_router;
    std::mutex m_listenerMutex;
    std::vector<std::function<void()>> m_routerListeners;
};

} // namespace Receiver
