// The facade's Glacier2 session against a real glacier2router (Debian package
// zeroc-glacier2) on 127.0.0.1, reached over SSL as the program reaches a
// gateway; skipped where the router is not installed. Behind the router every
// Sender call travels on the one connection that carries the router session,
// and the session ends while Ice runs.
#include "IceAppTestSupport.h"
#include "SettingsTestSupport.h"

#include "app/IceFacade.h"
#include "core/LogCapture.h"
#include "support/Gate.h"
#include "support/RouterProcess.h"
#include "support/WaitUntil.h"

#include <Glacier2/Glacier2.h>
#include <gtest/gtest.h>

#include <IceUtil/UUID.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets "alice" in with the password "secret".
class Verifier : public Glacier2::PermissionsVerifier
{
public:
    bool checkPermissions(const std::string& user, const std::string& password, std::string& reason,
                          const Ice::Current&) const override
    {
        reason = "refused";
        return user == "alice" && password == "secret";
    }
};

// Holds getId until the test opens the gate (or a hang guard passes).
class HoldingSenderSecurity : public QxAppTest::FakeSenderSecurity
{
public:
    std::string getId(const Ice::Current& current) override
    {
        held.open();
        release.wait(std::chrono::minutes(5));
        return FakeSenderSecurity::getId(current);
    }
    QxTest::Gate held;
    QxTest::Gate release;
};

class IceFacadeRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program()
                         << " is not installed (Debian package zeroc-glacier2)";
        verifierSide = QxTest::makeIceCommunicator();
        Ice::ObjectAdapterPtr adapter =
            verifierSide->createObjectAdapterWithEndpoints("Verifier", "tcp -h 127.0.0.1 -p 0");
        const Ice::ObjectPrx verifier = adapter->add(new Verifier(), Ice::stringToIdentity("verifier"));
        adapter->activate();
        routerProxy = router.startSecure(verifierSide->proxyToString(verifier));
        ASSERT_FALSE(routerProxy.empty()) << "glacier2router did not start";
        receiver = QxTest::makeIceCommunicator(withRouter(QxAppTest::sslProperties()));
        facade = std::make_unique<Receiver::IceFacade>();
        facade->setCommunicator(receiver);
    }

    void TearDown() override
    {
        facade.reset();
        if (receiver)
            receiver->destroy();
        router.stop();
        if (verifierSide)
            verifierSide->destroy();
    }

    QxTest::IceProperties withRouter(QxTest::IceProperties properties)
    {
        properties["Ice.Default.Router"] = routerProxy;
        return properties;
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxTest::LogCapture log;
    QxTest::RouterProcess router;
    std::string routerProxy;
    Ice::CommunicatorPtr verifierSide;
    Ice::CommunicatorPtr receiver;
    std::unique_ptr<Receiver::IceFacade> facade;
};

TEST_F(IceFacadeRouterTest, RefusedLoginPassesOnAndLeavesCallbackIdentitiesAlone)
{
    EXPECT_THROW(facade->createRouterSession("alice", "wrong"), Glacier2::PermissionDeniedException);
    EXPECT_EQ(1u, log.count("ERROR - IceFacade::createRouterSession: "));
    EXPECT_EQ(1u, log.count(": Glacier2::PermissionDeniedException creating session!\n"));
    const Receiver::IReceiverIntfPrx proxy =
        facade->createReceiverProxy(facade->getAdapter(), new QxAppTest::FakeSenderSecurity());
    EXPECT_EQ("", proxy->ice_getIdentity().category);
}

TEST_F(IceFacadeRouterTest, SessionGivesCallbackIdentitiesTheRoutersCategory)
{
    int early = 0;
    facade->addRouterInUseListener([&early] { ++early; });
    EXPECT_THROW(facade->createRouterSession("alice", "wrong"), Glacier2::PermissionDeniedException);
    EXPECT_EQ(0, early);
    ASSERT_NO_THROW(facade->createRouterSession("alice", "secret"));
    EXPECT_EQ(1, early);
    int late = 0;
    facade->addRouterInUseListener([&late] { ++late; });
    EXPECT_EQ(1, late);

    const Ice::RouterPrx defaultRouter = receiver->getDefaultRouter();
    const std::string category = defaultRouter->getServerProxy()->ice_getIdentity().category;
    ASSERT_FALSE(category.empty());
    const Receiver::IReceiverIntfPrx proxy =
        facade->createReceiverProxy(facade->getAdapter(), new QxAppTest::FakeSenderSecurity());
    EXPECT_EQ(category, proxy->ice_getIdentity().category);
    EXPECT_EQ(36u, proxy->ice_getIdentity().name.size());
    // The Sender reaches it through the router's server side.
    const auto texts = [](const Ice::EndpointSeq& endpoints) {
        std::vector<std::string> all;
        for (const Ice::EndpointPtr& endpoint : endpoints)
            all.push_back(endpoint->toString());
        return all;
    };
    EXPECT_EQ(texts(defaultRouter->getServerProxy()->ice_getEndpoints()), texts(proxy->ice_getEndpoints()));

    // The facade ends the session when it goes.
    facade.reset();
    EXPECT_EQ(0u, log.count("invoking destroySession!"));
}

// Ice opens another connection for a proxy whose connection time-out or
// connection id differs from an open one's; behind a router such a
// connection carries no session and the router refuses its calls. The
// Sender proxies the facade and the session's proxy container make keep the
// router's connection and still give their calls the time-out.
TEST_F(IceFacadeRouterTest, SenderCallsTravelOnTheRouterSessionsConnection)
{
    ASSERT_NO_THROW(facade->createRouterSession("alice", "secret"));
    IceUtil::Handle<QxAppTest::FakeSenderSecurity> security = new QxAppTest::FakeSenderSecurity();
    QxAppTest::SslSender sender(security);
    const Ice::ConnectionPtr routerConnection = receiver->getDefaultRouter()->ice_getConnection();

    Receiver::IceFacade::SecurityContextSource source;
    ASSERT_NO_THROW(source = facade->prepareSecurityContext("127.0.0.1", sender.port(), QString()));
    EXPECT_EQ(security->methods, source.methods);
    ASSERT_TRUE(source.securityProxy);
    EXPECT_EQ(routerConnection, source.securityProxy->ice_getConnection());
    EXPECT_EQ("sender-id", facade->getIdOfSender("127.0.0.1", sender.port()));

    const Ice::ObjectPrx routed =
        receiver->stringToProxy("SenderImpl:ssl -h 127.0.0.1 -p " + std::to_string(sender.port()));
    ASSERT_TRUE(routed->ice_getRouter());
    const struct
    {
        const char* made;
        std::function<Ice::ObjectPrx()> make;
    } proxies[] = {
        {"with the Sender time-out", [&] { return Receiver::IceFacade::withSenderTimeout(routed, 7000); }},
        {"on a connection of its own",
         [&] { return Receiver::IceFacade::onOwnConnection(routed, IceUtil::generateUUID()); }},
    };
    for (const auto& proxy : proxies) {
        SCOPED_TRACE(proxy.made);
        const Ice::ObjectPrx made = proxy.make();
        EXPECT_NO_THROW(made->ice_ping());
        EXPECT_EQ(routerConnection, made->ice_getConnection());
    }
    EXPECT_EQ(7000, Receiver::IceFacade::withSenderTimeout(routed, 7000)->ice_getInvocationTimeout());

    // Without a router they keep their own time-out and connection.
    const Ice::ObjectPrx direct = routed->ice_router(nullptr);
    const Ice::ObjectPrx timed = Receiver::IceFacade::withSenderTimeout(direct, 7000);
    ASSERT_TRUE(timed->ice_getTimeout());
    EXPECT_EQ(7000, *timed->ice_getTimeout());
    EXPECT_EQ(7000, timed->ice_getInvocationTimeout());
    EXPECT_EQ("own", Receiver::IceFacade::onOwnConnection(direct, "own")->ice_getConnectionId());
}

// close() ends the router session while the communicator runs (the router
// traces it before the receiver's connection goes) and leaves the facade's
// destructor nothing to call, so that the process-wide facade, deleted at
// exit after the communicator, touches no Ice state.
TEST_F(IceFacadeRouterTest, CloseEndsTheRouterSessionWhileIceRuns)
{
    ASSERT_NO_THROW(facade->createRouterSession("alice", "secret"));
    ASSERT_TRUE(QxTest::waitUntil([&] { return router.log().find("created session") != std::string::npos; },
                                  std::chrono::seconds(60)))
        << router.log();
    facade->close();
    // The router traces the end before it answers destroySession; the wait
    // only covers its log file's write.
    EXPECT_TRUE(
        QxTest::waitUntil([&] { return router.log().find("destroying session") != std::string::npos; },
                          std::chrono::seconds(60)))
        << router.log();
    EXPECT_EQ(0u, log.count("invoking destroySession!"));
    EXPECT_EQ(1u, log.count("IceFacade::destroyRouterSession: session ended"));

    receiver->destroy();
    receiver = nullptr;
    facade.reset();
    EXPECT_EQ(0u, log.count("invoking destroySession!"));
    EXPECT_EQ(1u, log.count("IceFacade::destroyRouterSession: session ended"));
}

// Ending the router session ends a call that a Sender holds through the
// router at once (the connection to the router closes with it), which no
// session's own connection close can do; afterwards nothing is left to end.
TEST_F(IceFacadeRouterTest, EndingTheRouterSessionEndsAHeldCallAtOnce)
{
    ASSERT_NO_THROW(facade->createRouterSession("alice", "secret"));
    IceUtil::Handle<HoldingSenderSecurity> security = new HoldingSenderSecurity();
    QxAppTest::SslSender sender(security);
    std::string id = "not answered";
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        try {
            id = facade->getIdOfSender("127.0.0.1", sender.port());
        } catch (const Ice::Exception& e) {
            id = e.what();
        }
        answered = true;
    });
    ASSERT_TRUE(security->held.wait(std::chrono::seconds(60)));
    facade->endRouterSession();
    // The held call ends at once; the limit lies well above that and well
    // below the Sender's hold.
    const bool ended = QxTest::waitUntil([&] { return answered.load(); }, std::chrono::seconds(10));
    security->release.open();
    caller.join();
    EXPECT_TRUE(ended) << "the held call waited for the Sender";
    EXPECT_EQ("", id);
    EXPECT_EQ(1u, log.count("IceFacade::destroyRouterSession: session ended"));
    facade->endRouterSession();
    facade->close();
    EXPECT_EQ(1u, log.count("IceFacade::destroyRouterSession: session ended"));
    EXPECT_EQ(0u, log.count("invoking destroySession!"));
}

} // namespace
