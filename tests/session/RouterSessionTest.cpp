// Sessions behind a Glacier2 router (a real glacier2router on 127.0.0.1,
// Debian package zeroc-glacier2); skipped where the router is not installed.
#include "SessionTestSupport.h"

#include "session/NullPhysicalDeviceSessionIce.h"

#include <Glacier2/Glacier2.h>

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <thread>

namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

const char* const kRouterProgram = "/usr/bin/glacier2router";

class RouterSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(QString::fromLatin1(kRouterProgram)).isExecutable())
            GTEST_SKIP() << kRouterProgram << " is not installed (Debian package zeroc-glacier2)";
        for (int attempt = 0; attempt < 3 && routerProxy.empty(); ++attempt)
            startRouter();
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
        if (router.state() != QProcess::NotRunning) {
            router.kill();
            router.waitForFinished(30000);
        }
    }

    static int freePort()
    {
        Ice::CommunicatorPtr probe = QxTest::makeIceCommunicator();
        Ice::ObjectAdapterPtr adapter = probe->createObjectAdapterWithEndpoints("Probe", "tcp -h 127.0.0.1 -p 0");
        int port = 0;
        for (const Ice::EndpointPtr& endpoint : adapter->getEndpoints()) {
            auto info = Ice::IPEndpointInfoPtr::dynamicCast(endpoint->getInfo());
            if (info)
                port = info->port;
        }
        probe->destroy();
        return port;
    }

    void startRouter()
    {
        const int port = freePort();
        const std::string proxyText = "QxGlacier2/router:tcp -h 127.0.0.1 -p " + std::to_string(port);
        router.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        router.start(QString::fromLatin1(kRouterProgram),
                     {QString::fromStdString("--Glacier2.Client.Endpoints=tcp -h 127.0.0.1 -p " +
                                             std::to_string(port)),
                      QStringLiteral("--Glacier2.Server.Endpoints=tcp -h 127.0.0.1"),
                      QStringLiteral("--Glacier2.InstanceName=QxGlacier2"),
                      QStringLiteral("--Glacier2.PermissionsVerifier=QxGlacier2/NullPermissionsVerifier")});
        if (!router.waitForStarted(30000))
            return;
        Ice::CommunicatorPtr probe = QxTest::makeIceCommunicator();
        const Ice::ObjectPrx routerObject = probe->stringToProxy(proxyText);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && router.state() == QProcess::Running) {
            try {
                routerObject->ice_ping();
                routerProxy = proxyText;
                break;
            } catch (const Ice::SocketException&) {
                // Not listening yet: the router process has only just started.
                std::this_thread::yield();
            }
        }
        probe->destroy();
        if (routerProxy.empty()) {
            router.kill();
            router.waitForFinished(30000);
        }
    }

    QxTest::ScriptedSender sender;
    QProcess router;
    std::string routerProxy;
    Ice::CommunicatorPtr receiver;
};

TEST_F(RouterSessionTest, SessionAnnouncesItselfByProxyAndKeepsTheRouterConnection)
{
    auto device = KvrCore::NullPhysicalDeviceSessionIce::create(receiver, nullptr);
    device->setTimeout(10000);
    device->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiver, ScriptedSender::nullDeviceName), nullptr,
                    "", IceUtil::generateUUID(), IceUtil::generateUUID());
    const bool announced = sender.log().waitFor(ScriptedSender::nullDeviceName, "connectRemoteSessionAsProxy", 1, 10s);
    if (!announced)
        device->shutdown();
    ASSERT_TRUE(announced);
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::nullDeviceName, "connectRemoteSession"));

    // The servant's identity takes the category of the router's server side.
    const Ice::ObjectPrx server = Ice::RouterPrx::checkedCast(receiver->getDefaultRouter())->getServerProxy();
    EXPECT_EQ(server->ice_getIdentity().category, device->getOwnProxy()->ice_getIdentity().category);

    Ice::ConnectionPtr routerConnection = receiver->getDefaultRouter()->ice_getConnection();
    device->shutdown();
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::nullDeviceName, "disconnectRemoteSession", 1, 10s));
    // The connection to the router stays open.
    EXPECT_NO_THROW(receiver->getDefaultRouter()->ice_fixed(routerConnection)->ice_ping());
}

} // namespace
} // namespace QxSessionTest
