// The facade's Glacier2 session against a real glacier2router (Debian package
// zeroc-glacier2) on 127.0.0.1; skipped where the router is not installed.
#include "IceAppTestSupport.h"
#include "SettingsTestSupport.h"

#include "app/IceFacade.h"
#include "core/LogCapture.h"
#include "support/RouterProcess.h"

#include <Glacier2/Glacier2.h>
#include <gtest/gtest.h>


#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

class IceFacadeRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program() << " is not installed (Debian package zeroc-glacier2)";
        verifierSide = QxTest::makeIceCommunicator();
        Ice::ObjectAdapterPtr adapter =
            verifierSide->createObjectAdapterWithEndpoints("Verifier", "tcp -h 127.0.0.1 -p 0");
        const Ice::ObjectPrx verifier = adapter->add(new Verifier(), Ice::stringToIdentity("verifier"));
        adapter->activate();
        routerProxy = router.start(verifierSide->proxyToString(verifier));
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

    // The facade ends the session when it goes.
    facade.reset();
    EXPECT_EQ(0u, log.count("invoking destroySession!"));
}

} // namespace
