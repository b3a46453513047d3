/*
 * Drives a facade over real SSL connections on the loopback interface and checks what it returns,
 * throws and logs. The fixture owns a receiver communicator and a facade, and start() joins them,
 * which creates the two adapters. Later calls build a proxy from a host and a port, record it in
 * the communicator's Sender.Proxy property and contact a fake Sender or a bare socket. The tests
 * read that property and the captured log to see steps that a return value hides. A call to a
 * Sender needs start() first, and a log count covers the lines since the last clear().
 */
#include "IceAppTestSupport.h"
#include "SettingsTestSupport.h"

#include "app/AuthenticatorNotFoundException.h"
#include "app/ConnectTimeoutException.h"
#include "app/ConnectionFailureException.h"
#include "app/DnsLookupFailureException.h"
#include "app/IceFacade.h"
#include "app/OperationNotSupportedException.h"
#include "app/PropertyAccessors.h"
#include "app/UnhandledIceException.h"
#include "core/LogCapture.h"

#include <IceSSL/IceSSL.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Receiver::IceFacade;

// An Ice object that is no Sender security interface.
class PlainObject : public Ice::Object
{
};

class IceFacadeTest : public ::testing::Test
{
protected:
    IceFacadeTest() : receiver(QxTest::makeIceCommunicator(QxAppTest::sslProperties())) {}
    // Releases the facade while its communicator still exists, then destroys the communicator,
    // which Ice requires before the last reference to it goes.
    ~IceFacadeTest() override
    {
        facade.reset();
        receiver->destroy();
    }

    // Kept out of the constructor so that a test can replace the receiver communicator before the
    // facade sees it.
    void start() { facade->setCommunicator(receiver); }
    // Reads from the communicator the facade was given, so values the facade records there show up
    // here. Ice returns an empty string for a property that is not set.
    std::string property(const std::string& name) { return receiver->getProperties()->getProperty(name); }

    // Members are built in this order and destroyed in reverse: the home, the store and the log
    // capture are in place before the communicator and the facade exist, and outlive both.
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxTest::LogCapture log;
    Ice::CommunicatorPtr receiver;
    std::unique_ptr<IceFacade> facade = std::make_unique<IceFacade>();
};

TEST_F(IceFacadeTest, BothAdaptersListenOverSslOnLoopback)
{
    start();
    for (const Ice::ObjectAdapterPtr& adapter : {facade->getAdapter(), facade->getKeloAdapter()}) {
        ASSERT_TRUE(adapter);
        // 32 hexadecimal digits and 4 hyphens make the 36 characters.
        EXPECT_EQ(36u, adapter->getName().size()); // a UUID
        const Ice::EndpointSeq endpoints = adapter->getEndpoints();
        ASSERT_EQ(1u, endpoints.size());
        const Ice::EndpointInfoPtr info = endpoints.front()->getInfo();
        EXPECT_EQ(Ice::SSLEndpointType, info->type());
        // An SSL endpoint wraps the transport below it, so the host and the port are found in the
        // underlying info and not in the SSL info itself.
        const Ice::IPEndpointInfoPtr ip = Ice::IPEndpointInfoPtr::dynamicCast(info->underlying);
        ASSERT_TRUE(ip);
        EXPECT_EQ("127.0.0.1", ip->host);
        // Ice reports the port really bound, so zero would mean that the endpoint has none.
        EXPECT_NE(0, ip->port);
    }
    // Two names from one generator must differ, since a communicator refuses a second adapter of
    // the same name.
    EXPECT_NE(facade->getAdapter()->getName(), facade->getKeloAdapter()->getName());
    EXPECT_EQ(1u, log.count("DEBUG - IceFacade::createAdapter: creating adapter: " +
                            facade->getAdapter()->getName()));
    EXPECT_EQ(1u, log.count("DEBUG - IceFacade::createKeloAdapter: creating kelo adapter: " +
                            facade->getKeloAdapter()->getName()));
}

TEST_F(IceFacadeTest, FailedAdapterCreationStopsBeforeTheKeloAdapter)
{
    // Without the SSL plug-in the "ssl" endpoints do not parse.
    const Ice::CommunicatorPtr plain = QxTest::makeIceCommunicator();
    // A facade of its own with a plain communicator; the fixture's facade is never started in this
    // test.
    IceFacade plainFacade;
    EXPECT_THROW(plainFacade.setCommunicator(plain), IceUtil::NullHandleException);
    EXPECT_FALSE(plainFacade.getAdapter());
    EXPECT_FALSE(plainFacade.getKeloAdapter());
    // The creation, then the activation of the empty adapter.
    EXPECT_EQ(2u, log.count("ERROR - IceFacade::createAdapter: "));
    // One parse failure and one null handle make up the two lines counted above. The parse failure
    // is logged and swallowed; the null handle is logged and also reaches the caller.
    EXPECT_EQ(1u, log.count(": Ice::EndpointParseException\n"));
    EXPECT_EQ(1u, log.count(": IceUtil::NullHandleException\n"));
    // The exception leaves setCommunicator before the second adapter is tried, so not even its
    // first log line appears.
    EXPECT_EQ(0u, log.count("createKeloAdapter"));
    // This communicator is local to the test, so the fixture's destructor does not destroy it.
    plain->destroy();
}

// One way of reaching a Sender, each of which maps connect failures the same way.
struct Attempt
{
    const char* name;
    // Takes the facade as an argument because the table of attempts is static and outlives the
    // facade of a single test. Return values are dropped; only the exception matters.
    std::function<void(IceFacade&, const std::string&, unsigned int)> call;
};

const std::vector<Attempt>& attempts()
{
    static const std::vector<Attempt> all = {
        {"getIdOfSender", [](IceFacade& f, const std::string& h, unsigned int p) { f.getIdOfSender(h, p); }},
        {"isSenderAlive", [](IceFacade& f, const std::string& h, unsigned int p) { f.isSenderAlive(h, p); }},
        {"prepareSecurityContext", [](IceFacade& f, const std::string& h,
                                      unsigned int p) { f.prepareSecurityContext(h, p, QString()); }},
    };
    return all;
}

TEST_F(IceFacadeTest, ConnectFailuresBecomeTheSystemsOwnExceptions)
{
    // No attempt here reaches a real Sender: the silent listener's handshake
    // times out after 500 ms instead of the usual hang guard.
    receiver->destroy();
    // Must happen before start(), because the facade creates its adapters on the communicator it
    // is given there.
    receiver = QxTest::makeIceCommunicator(QxAppTest::sslPropertiesForSilentPeers());
    start();
    QxAppTest::LoopbackSocket closed(false);
    QxAppTest::LoopbackSocket silent(true);
    struct Case
    {
        const char* name;
        std::string host;
        unsigned int port;
        // A reference, since type_info cannot be copied; the objects that typeid yields live until
        // the program ends.
        const std::type_info& type;
        const char* message;
        // Only the fixed start of the line: the Ice exception text follows it and begins with a
        // source path, whose file and line number are left out.
        const char* logLine;
    };
    // Three cases times three attempts give nine calls. The last host ends in .invalid, a domain
    // reserved so that it never resolves.
    const std::vector<Case> cases = {
        {"closed port", "127.0.0.1", closed.port(), typeid(Utilities::ConnectionFailureException),
         "Connection failed.", "ERROR - Connection refused from sender src/Ice/"},
        {"no handshake", "127.0.0.1", silent.port(), typeid(Utilities::ConnectTimeoutException),
         "Connection timed out.", "ERROR - Connect timed out to host src/Ice/"},
        {"unresolvable host", "qx-no-such-sender.invalid", 42966,
         typeid(Utilities::DnsLookupFailureException), "DNS Lookup failed.",
         "ERROR - DNS Error looking up host src/Ice/"},
    };
    for (const Case& c : cases) {
        for (const Attempt& attempt : attempts()) {
            SCOPED_TRACE(std::string(c.name) + " / " + attempt.name);
            // Cleared for each attempt, so that the count of one below belongs to this call and
            // not to the one before.
            QxTest::LogCapture::clear();
            try {
                attempt.call(*facade, c.host, c.port);
                // A call that returns normally would otherwise skip the type and message checks in
                // the handler.
                ADD_FAILURE() << "no exception";
            } catch (const Utilities::Exception& e) {
                // Through a reference to a polymorphic class, typeid gives the type really thrown,
                // so a base class or another subclass does not pass.
                EXPECT_EQ(c.type, typeid(e));
                EXPECT_STREQ(c.message, e.what());
            }
            EXPECT_EQ(1u, log.count(c.logLine));
        }
    }
}

TEST_F(IceFacadeTest, ReachesTheSenderAndRecordsItsAddress)
{
    start();
    // The typed handle keeps the fake's fields within reach after the servant has been handed to
    // the Sender.
    IceUtil::Handle<QxAppTest::FakeSenderSecurity> security = new QxAppTest::FakeSenderSecurity();
    security->id = "sender-A";
    QxAppTest::SslSender sender(security);
    const std::string port = std::to_string(sender.port());

    EXPECT_EQ("sender-A", facade->getIdOfSender("127.0.0.1", sender.port()));
    EXPECT_TRUE(facade->isSenderAlive("127.0.0.1", sender.port()));
    EXPECT_EQ("SenderImpl:ssl -h 127.0.0.1 -p " + port, property("Sender.Proxy"));
    EXPECT_EQ("ssl -p " + port, property("Sender.Endpoint"));
}

TEST_F(IceFacadeTest, LocalhostAndEmptyHostNeverReachThePreviousSender)
{
    start();
    // Two Senders with different ids: the id that comes back tells which of them answered.
    IceUtil::Handle<QxAppTest::FakeSenderSecurity> first = new QxAppTest::FakeSenderSecurity();
    first->id = "sender-A";
    IceUtil::Handle<QxAppTest::FakeSenderSecurity> second = new QxAppTest::FakeSenderSecurity();
    second->id = "sender-B";
    QxAppTest::SslSender senderA(first);
    QxAppTest::SslSender senderB(second);
    QxAppTest::LoopbackSocket closed(false);

    // Fills the stored proxy first; without it the later calls would have no previous Sender to
    // reach by mistake.
    ASSERT_EQ("sender-A", facade->getIdOfSender("127.0.0.1", senderA.port()));
    // "localhost" is a host like any other: its own port, not the stored proxy.
    EXPECT_EQ("sender-B", facade->getIdOfSender("localhost", senderB.port()));
    EXPECT_EQ("SenderImpl:ssl -h localhost -p " + std::to_string(senderB.port()), property("Sender.Proxy"));
    // A Sender answered for "localhost" just before. Falling back to its stored proxy would return
    // an id here instead of failing.
    EXPECT_THROW(facade->getIdOfSender("localhost", closed.port()), Utilities::ConnectionFailureException);
    EXPECT_THROW(facade->isSenderAlive("localhost", closed.port()), Utilities::ConnectionFailureException);

    // An empty host names no Sender: every way to a Sender fails as a
    // connection failure, which the callers handle, and nothing is recorded.
    QxTest::LogCapture::clear();
    // The port belongs to a running Sender, so a refused connection cannot explain the failure;
    // the empty host alone does.
    const std::vector<std::pair<const char*, std::function<void()>>> emptyHostCalls = {
        {"getIdOfSender", [&] { facade->getIdOfSender("", senderA.port()); }},
        {"isSenderAlive", [&] { facade->isSenderAlive("", senderA.port()); }},
        {"prepareSecurityContext", [&] { facade->prepareSecurityContext("", senderA.port(), QString()); }},
    };
    for (const auto& call : emptyHostCalls)
        EXPECT_THROW(call.second(), Utilities::ConnectionFailureException) << call.first;
    // One line from each of the three calls.
    EXPECT_EQ(3u, log.count("ERROR - IceFacade::createSenderSecurityProxy: no Sender host given"));
    // Still the proxy of the last call with a host, the isSenderAlive on the closed port. A failed
    // connection is therefore recorded, but a call without a host leaves the property as it was.
    EXPECT_EQ("SenderImpl:ssl -h localhost -p " + std::to_string(closed.port()), property("Sender.Proxy"));
}

TEST_F(IceFacadeTest, Ipv6HostIsQuotedInTheSenderProxy)
{
    start();
    QxAppTest::LoopbackSocket closed(false);
    // Whether the connection is refused or IPv6 is absent does not matter here: the proxy text is
    // recorded before the connection is tried.
    try {
        facade->getIdOfSender("::1", closed.port());
    } catch (const Utilities::ConnectionFailureException&) {
        // Nothing listens there.
    } catch (const Ice::SocketException&) {
        // No IPv6 on this machine.
    }
    const std::string stored = property("Sender.Proxy");
    // The quotes are needed because a colon separates endpoints in proxy text, and "::1" begins
    // with two.
    EXPECT_EQ("SenderImpl:ssl -h \"::1\" -p " + std::to_string(closed.port()), stored);
    // Parses the text back, which shows that Ice takes the quoted form as one endpoint and drops
    // the quotes from the host.
    const Ice::EndpointSeq endpoints = receiver->stringToProxy(stored)->ice_getEndpoints();
    ASSERT_EQ(1u, endpoints.size());
    EXPECT_EQ("::1", Ice::IPEndpointInfoPtr::dynamicCast(endpoints.front()->getInfo()->underlying)->host);
}

// Sender host names come from outside (the command line, a directory file,
// the enterprise directory service): a name with blanks, quotes or proxy
// text is refused, and any name taken reaches the proxy as the one host of
// its one endpoint, never as an extra endpoint or option.
TEST_F(IceFacadeTest, HostileHostNamesNeverBecomeExtraEndpoints)
{
    start();
    QxAppTest::LoopbackSocket closed(false);
    // Pasted in without quotes, the second name would give two endpoints, one of them plain tcp to
    // 127.0.0.3. The last name is an ordinary one that must be taken.
    const std::vector<std::string> names = {
        "evil -h 127.0.0.2",   "127.0.0.1 -p 1:tcp -h 127.0.0.3", "x\" -h y",
        "sender:tcp -h 127.0.0.2 -p 1", "a\tb", "127.0.0.1",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Emptied for each name, so that what is read afterwards was written for this name or not
        // at all.
        receiver->getProperties()->setProperty("Sender.Proxy", "");
        bool refused = false;
        try {
            facade->isSenderAlive(name, closed.port());
        } catch (const Ice::EndpointParseException&) {
            refused = true;
        } catch (const Utilities::Exception&) {
            // Nothing listens there, or no such host.
        }
        const std::string stored = property("Sender.Proxy");
        if (refused) {
            EXPECT_EQ("", stored);
            EXPECT_TRUE(name.find_first_of(" \t\"") != std::string::npos);
        } else {
            ASSERT_FALSE(stored.empty());
            // For a name that was taken, the parsed host must equal the whole name; a part of it
            // read as an option would make the two differ.
            const Ice::EndpointSeq endpoints = receiver->stringToProxy(stored)->ice_getEndpoints();
            ASSERT_EQ(1u, endpoints.size());
            EXPECT_EQ(name, Ice::IPEndpointInfoPtr::dynamicCast(endpoints.front()->getInfo()->underlying)->host);
        }
    }
}

TEST_F(IceFacadeTest, SenderProxyIsSecureTwoWayWithTheDialogTimeout)
{
    start();
    QxAppTest::SslSender sender(new QxAppTest::FakeSenderSecurity());
    // The dialog timeout plus 5000 ms: 15000 gives 20000 and 0 gives 5000. INT_MAX plus 5000 does
    // not fit an int, so the result stays at INT_MAX.
    const std::vector<std::pair<int, int>> dialogAndTimeout = {{15000, 20000}, {0, 5000}, {INT_MAX, INT_MAX}};
    for (const auto& c : dialogAndTimeout) {
        SCOPED_TRACE(c.first);
        // Set before the call, since the proxy gets its timeouts while it is being prepared.
        Receiver::setIntProperty("Network.Timeout.Dialog", c.first);
        const IceFacade::SecurityContextSource source =
            facade->prepareSecurityContext("127.0.0.1", sender.port(), QString());
        ASSERT_TRUE(source.securityProxy);
        EXPECT_EQ("SenderImpl", source.securityProxy->ice_getIdentity().name);
        EXPECT_TRUE(source.securityProxy->ice_isSecure());
        EXPECT_TRUE(source.securityProxy->ice_isTwoway());
        EXPECT_EQ(c.second, source.securityProxy->ice_getInvocationTimeout());
        // Ice returns an optional that is empty when the proxy has no connection timeout of its
        // own, so this is asserted before the value is read. The invocation timeout above is a
        // separate limit on the call.
        ASSERT_TRUE(source.securityProxy->ice_getTimeout());
        EXPECT_EQ(c.second, *source.securityProxy->ice_getTimeout());
    }
}

TEST_F(IceFacadeTest, CallFailuresOfGetIdGiveAnEmptyId)
{
    start();
    IceUtil::Handle<QxAppTest::FakeSenderSecurity> security = new QxAppTest::FakeSenderSecurity();
    // The Sender is reached but does not know getId. The caller gets an empty id and no exception,
    // with a single debug line as the trace.
    security->idMissing = true;
    QxAppTest::SslSender sender(security);
    EXPECT_EQ("", facade->getIdOfSender("127.0.0.1", sender.port()));
    EXPECT_EQ(1u, log.count("DEBUG - IceFacade::getIdOfSender: getId does not exist\n"));

    // An object that is not a Sender security interface.
    QxAppTest::SslSender other(new PlainObject());
    QxTest::LogCapture::clear();
    // The object exists but fails the interface check, which getIdOfSender also turns into an
    // empty id.
    EXPECT_EQ("", facade->getIdOfSender("127.0.0.1", other.port()));
    EXPECT_EQ(1u, log.count("ERROR - IceFacade::createSecurityContext: invalid proxy\n"));
    EXPECT_EQ(1u, log.count("DEBUG - IceFacade::getIdOfSender: Ice Exception\n"));

    QxTest::LogCapture::clear();
    try {
        // The same wrong object through prepareSecurityContext: here the failure is thrown to the
        // caller instead of being swallowed.
        facade->prepareSecurityContext("127.0.0.1", other.port(), QString());
        ADD_FAILURE() << "no exception";
    } catch (const Utilities::Exception& e) {
        // Exactly the base class, so callers cannot tell this failure by a more specific type.
        EXPECT_EQ(typeid(Utilities::Exception), typeid(e));
        EXPECT_STREQ("Unable to create sender security context proxy", e.what());
    }
    EXPECT_EQ(1u,
              log.count("ERROR - IceFacade::createSecurityContext: Unable to create sender security context "
                        "proxy\n"));

    // No object of that name: the request failure passes on.
    QxAppTest::SslSender empty;
    QxTest::LogCapture::clear();
    // Unlike the two cases above, a missing object does not become an empty id, so callers of
    // getIdOfSender must expect this Ice exception too.
    EXPECT_THROW(facade->getIdOfSender("127.0.0.1", empty.port()), Ice::ObjectNotExistException);
    EXPECT_EQ(1u, log.count("ERROR - RequestFailedException trying to create the proxy "));
}

TEST_F(IceFacadeTest, AuthenticatorPluginMustBeOfferedBySender)
{
    start();
    struct Case
    {
        const char* name;
        QString authenticator;
        Ice::StringSeq offered;
        bool missing;
        // Null marks a row that must throw; an empty string is a valid result and means that no
        // plug-in was chosen.
        const char* expectedName;        // on success
        // Null marks a row that must succeed.
        const std::type_info* exception; // else
        const char* logLine;
        // How often the Sender is asked for its plug-in list; zero when no plug-in is named.
        int queries;
    };
    // "DEFAULT" succeeds with no query even though the list is missing, so that word is matched
    // without regard to case. Plug-in names are matched exactly: "Acme" is not found among "acme"
    // and "ACME".
    const std::vector<Case> cases = {
        {"no plug-in", "", {"Acme"}, false, "", nullptr, nullptr, 0},
        {"default", "Default", {"Acme"}, false, "", nullptr, nullptr, 0},
        {"DEFAULT", "DEFAULT", {}, true, "", nullptr, nullptr, 0},
        {"offered", "Acme", {"acme", "Acme"}, false, "Acme", nullptr, nullptr, 1},
        {"other letter case only",
         "Acme",
         {"acme", "ACME"},
         false,
         nullptr,
         &typeid(Utilities::AuthenticatorNotFoundException),
         "ERROR - IceFacade::createSecurityContext: Authenticator unavailable with the sender.\n",
         1},
        {"Sender without the plug-in list",
         "Acme",
         {},
         true,
         nullptr,
         &typeid(Utilities::OperationNotSupportedException),
         "ERROR - IceFacade::createSecurityContext(): Plugin authentication not supported by QXS sender. "
         "src/",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new servant for each row, so the query counter does not carry over from the row
        // before.
        IceUtil::Handle<QxAppTest::FakeSenderSecurity> security = new QxAppTest::FakeSenderSecurity();
        security->plugins = c.offered;
        security->pluginsMissing = c.missing;
        QxAppTest::SslSender sender(security);
        QxTest::LogCapture::clear();
        try {
            const IceFacade::SecurityContextSource source =
                facade->prepareSecurityContext("127.0.0.1", sender.port(), c.authenticator);
            // Reached only when nothing was thrown, so a row without an expected name fails here.
            ASSERT_NE(nullptr, c.expectedName) << "no exception";
            EXPECT_EQ(c.expectedName, source.authenticatorName);
            // The Sender's method list comes through unchanged.
            EXPECT_EQ(security->methods, source.methods);
        } catch (const Utilities::Exception& e) {
            ASSERT_NE(nullptr, c.exception) << e.what();
            EXPECT_EQ(*c.exception, typeid(e));
            EXPECT_EQ(1u, log.count(c.logLine));
        }
        // Checked for success and failure alike: a named plug-in costs one query even when it is
        // then rejected.
        EXPECT_EQ(c.queries, security->pluginQueries.load());
    }
}

TEST_F(IceFacadeTest, FailuresAfterReachingTheSenderAreMapped)
{
    start();
    IceUtil::Handle<QxAppTest::FakeSenderSecurity> dropping = new QxAppTest::FakeSenderSecurity();
    // A plug-in has to be named, or the list would not be queried and the connection would not be
    // dropped.
    dropping->plugins = {"Acme"};
    dropping->dropConnectionOnPluginQuery = true;
    QxAppTest::SslSender dropSender(dropping);
    // A connection lost in the middle of the query gives the same exception type as one that was
    // refused at the start.
    EXPECT_THROW(facade->prepareSecurityContext("127.0.0.1", dropSender.port(), "Acme"),
                 Utilities::ConnectionFailureException);
    EXPECT_EQ(1u, log.count("ERROR - IceFacade::createSecurityContext: Ice::SocketException: src/"));

    IceUtil::Handle<QxAppTest::FakeSenderSecurity> noMethods = new QxAppTest::FakeSenderSecurity();
    noMethods->methodsMissing = true;
    QxAppTest::SslSender methodSender(noMethods);
    // No authenticator is named, so the plug-in query is skipped and the missing method list is
    // what fails. It maps to the general exception, whereas a missing plug-in list has a type of
    // its own.
    EXPECT_THROW(facade->prepareSecurityContext("127.0.0.1", methodSender.port(), QString()),
                 Utilities::UnhandledIceException);
    EXPECT_EQ(1u, log.count("ERROR - IceFacade::createSecurityContext: Unknown ice exception: src/"));
}

TEST_F(IceFacadeTest, ReceiverProxyIsOneWayUnderAFreshIdentity)
{
    start();
    const Ice::ObjectAdapterPtr adapter = facade->getAdapter();
    const Ice::ObjectPtr servant = new QxAppTest::FakeSenderSecurity();
    const Receiver::IReceiverIntfPrx first = facade->createReceiverProxy(adapter, servant);
    // The same servant again: each call registers it under a new identity, so the two proxies can
    // be removed separately.
    const Receiver::IReceiverIntfPrx second = facade->createReceiverProxy(adapter, servant);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ice_isOneway());
    EXPECT_EQ("", first->ice_getIdentity().category);
    EXPECT_EQ(36u, first->ice_getIdentity().name.size());
    EXPECT_NE(first->ice_getIdentity(), second->ice_getIdentity());
    // Calls on the proxy reach the servant because the adapter holds it under the proxy's
    // identity; find() returns null for an identity it does not hold.
    EXPECT_EQ(servant, adapter->find(first->ice_getIdentity()));
    EXPECT_EQ(adapter->getEndpoints(), first->ice_getEndpoints());
    EXPECT_EQ(2u, log.count("DEBUG - IceFacade::createReceiverProxy: using adapter: " + adapter->getName()));

    facade->removeReceiverProxy(adapter, first);
    EXPECT_FALSE(adapter->find(first->ice_getIdentity()));
    // Removing the first registration leaves the second one of the same servant in service.
    EXPECT_EQ(servant, adapter->find(second->ice_getIdentity()));
    facade->removeReceiverProxy(adapter, first); // already gone: logged, not thrown
    EXPECT_EQ(1u, log.count("DEBUG - IceFacade::removeReceiverProxy() src/"));

    // The null adapter is reported as the facade's own exception type, while setCommunicator and
    // createRouterSession let the null handle exception through.
    EXPECT_THROW(facade->createReceiverProxy(nullptr, servant), Utilities::UnhandledIceException);
    EXPECT_EQ(1u, log.count("ERROR - IceFacade::createReceiverProxy: "));
}

TEST_F(IceFacadeTest, RouterSessionWithoutDefaultRouterFails)
{
    start();
    // There is no router to ask, so the attempt ends in a null handle exception that is logged and
    // passed on.
    EXPECT_THROW(facade->createRouterSession("alice", "secret"), IceUtil::NullHandleException);
    EXPECT_EQ(1u, log.count(" creating session!"));
    // A failed session must leave no trace: proxies created afterwards still have an empty
    // category, as they do without a router.
    const Receiver::IReceiverIntfPrx proxy =
        facade->createReceiverProxy(facade->getAdapter(), new QxAppTest::FakeSenderSecurity());
    EXPECT_EQ("", proxy->ice_getIdentity().category);
}

TEST(IceFacadeInstanceTest, OneFacadeForTheProcess)
{
    EXPECT_EQ(IceFacade::instance(), IceFacade::instance());
    // The comparison above would also hold for two null pointers, so this is checked as well.
    EXPECT_NE(nullptr, IceFacade::instance());
}

} // namespace
