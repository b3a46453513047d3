// Sessions behind a Glacier2 router (a real glacier2router on 127.0.0.1,
// Debian package zeroc-glacier2); skipped where the router is not installed.
#include "SessionTestSupport.h"

#include "session/NullPhysicalDeviceSessionIce.h"
#include "support/RouterProcess.h"

#include <Glacier2/Glacier2.h>


namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

class RouterSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program() << " is not installed (Debian package zeroc-glacier2)";
        routerProxy = router.start("QxGlacier2/NullPermissionsVerifier");
        ASSERT_FALSE(routerProxy.empty()) << "glacier2router did not start";
        receiver = QxTest::makeIceCommunicator({{"Ice.Default.Router", routerProxy}});
        Glacier2::RouterPrx::checkedCast(receiver->getDefaultRouter())->createSession("user", "password");
        KvrCore::SessionIce::setRouterInUse();
    }

    void TearDown() override
    {
        KvrCore::SessionIce::resetRouterInUse();
        if (receiver)
            receiver->destroy();
        sender.shutdown();
    }

    QxTest::ScriptedSender sender;
    QxTest::RouterProcess router;
    std::string routerProxy;
    Ice::CommunicatorPtr receiver;
};

TEST_F(RouterSessionTest, SessionAnnouncesItselfByProxyAndKeepsTheRouterConnection)
{
    auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiver, nullptr);
    device->setTimeout(10000);
    device->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiver, ScriptedSender::nullDeviceName), nullptr,
                    "", IceUtil::generateUUID(), IceUtil::generateUUID());
    const bool announced = sender.log().waitFor(ScriptedSender::nullDeviceName, "connectRemoteSessionAsProxy", 1, 60s);
    if (!announced)
        device->shutdown();
    ASSERT_TRUE(announced);
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::nullDeviceName, "connectRemoteSession"));

    // The servant's identity takes the category of the router's server side.
    const Ice::ObjectPrx server = Ice::RouterPrx::checkedCast(receiver->getDefaultRouter())->getServerProxy();
    EXPECT_EQ(server->ice_getIdentity().category, device->getOwnProxy()->ice_getIdentity().category);

    Ice::ConnectionPtr routerConnection = receiver->getDefaultRouter()->ice_getConnection();
    device->shutdown();
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::nullDeviceName, "disconnectRemoteSession", 1, 60s));
    // The connection to the router stays open.
    EXPECT_NO_THROW(receiver->getDefaultRouter()->ice_fixed(routerConnection)->ice_ping());
}

} // namespace
} // namespace QxSessionTest
