/*
 * Runs a ProxyContainer against a scripted Sender over local Ice connections and checks the
 * proxies it obtains, the calls that reach the Sender, and how it gives up its servant and
 * connections. The Sender hands out proxies with an address that leads nowhere, so a ping that
 * succeeds shows that the container put in the host and port it was given. Servants report their
 * own destruction through a flag or a shared notice, and the captured log shows steps that leave
 * no other trace. The router flag and the time-out property outlast a test, so the teardown puts
 * both back.
 */
#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "session/AnonymousReceiverSecurityContext.h"
#include "session/NotAuthorizedException.h"
#include "session/ProxyContainer.h"
#include "support/Gate.h"
#include "support/ScriptedSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using QxTest::ScriptedSender;

// Stands in for the receiver's call-back servant: tells the container when
// it is gone, as the real servant's destructor does.
class CallbackServant : public Ice::Blobject
{
public:
    // Keeps references to both atomics, so they have to outlive the servant.
    CallbackServant(std::atomic<Receiver::ProxyContainer*>& container, std::atomic<bool>& destroyed)
        : m_container(container), m_destroyed(destroyed)
    {
    }
    // The flag goes up before the container is told, so whoever that notice lets go on already
    // finds it set. A null pointer means there is no container to tell.
    ~CallbackServant() override
    {
        m_destroyed = true;
        if (Receiver::ProxyContainer* container = m_container.load())
            container->receiverImplDestroyed();
    }
    // True tells Ice that the call succeeded, so every operation is answered with an empty result.
    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>&, const Ice::Current&) override
    {
        return true;
    }

private:
    std::atomic<Receiver::ProxyContainer*>& m_container;
    std::atomic<bool>& m_destroyed;
};

// A call-back servant as the real one marks its end: on the notice it shares
// with the container.
class NoticeServant : public Ice::Blobject
{
public:
    // Shares ownership of the notice, so the destructor can still mark the end on it after the
    // container has gone.
    explicit NoticeServant(std::shared_ptr<Receiver::ServantEndNotice> notice) : m_notice(std::move(notice)) {}
    ~NoticeServant() override { m_notice->ended(); }
    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>&, const Ice::Current&) override
    {
        return true;
    }

private:
    std::shared_ptr<Receiver::ServantEndNotice> m_notice;
};

class ProxyContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the facade and the container are made. The unusual value makes it plain in
        // the proxies that their time-outs come from this property.
        Receiver::setIntProperty("Network.Timeout.Error", 4321);
        m_receiver = QxTest::makeIceCommunicator(QxAppTest::sslProperties());
        m_facade = std::make_unique<Receiver::IceFacade>();
        m_facade->setCommunicator(m_receiver);
        // The Sender names an address the receiver cannot reach.
        const auto elsewhere = [this](const std::string& name) {
            return m_sender.communicator()->stringToProxy(name + ":tcp -h 127.0.0.2 -p 1");
        };
        // The object list and the security interface's Sender proxy both carry the dead address,
        // so neither gives the container a proxy that works as it stands.
        m_sender.main().setObjects({elsewhere(ScriptedSender::codecName), elsewhere(ScriptedSender::displayName),
                                    elsewhere(ScriptedSender::lensName), elsewhere(ScriptedSender::sessionName),
                                    elsewhere(ScriptedSender::mainName)});
        // The unchecked cast makes no remote call; a checked one would try to contact the dead
        // address.
        m_sender.security().setSender(Sender::ISenderIntfPrx::uncheckedCast(elsewhere(ScriptedSender::mainName)));
        m_context = std::make_unique<SecurityNS::AnonymousReceiverSecurityContext>(
            "127.0.0.1",
            m_sender.proxyOn<SecurityNS::ISenderSecurityIntfPrx>(m_receiver, ScriptedSender::securityName));
        m_container = std::make_unique<Receiver::ProxyContainer>(*m_facade);
        m_containerPointer = m_container.get();
        // The Sender's real port: the address that the proxies must end up with.
        m_container->setHostAndPort("127.0.0.1", m_sender.port());
        m_container->setReceiverImpl(new CallbackServant(m_containerPointer, m_servantDestroyed));
    }
    void TearDown() override
    {
        // The order matters. Left to member destruction, the two atomics would go before the
        // container, as they are declared after it, and the servant's destructor still uses them.
        // The communicator is destroyed last, once its users are gone.
        m_container.reset();
        m_context.reset();
        m_facade.reset();
        m_receiver->destroy();
        // The flag is static, so a router test would otherwise change how later tests register.
        Receiver::ProxyContainer::resetRouterInUse();
        Receiver::setIntProperty("Network.Timeout.Error", Receiver::getDefaultIntProperty("Network.Timeout.Error"));
    }
    // Waits for the call to show up in the Sender's log, since init() can return before the
    // registration has been handled there. False means that it did not come within a minute.
    bool arrived(const std::string& operation)
    {
        return m_sender.log().waitFor(ScriptedSender::mainName, operation, 1, std::chrono::seconds(60));
    }

    // Declared first, so it captures the messages of the whole fixture, those of SetUp included.
    QxAppTest::LogCapture m_log;
    ScriptedSender m_sender;
    Ice::CommunicatorPtr m_receiver;
    std::unique_ptr<Receiver::IceFacade> m_facade;
    std::unique_ptr<SecurityNS::AnonymousReceiverSecurityContext> m_context;
    std::unique_ptr<Receiver::ProxyContainer> m_container;
    std::atomic<Receiver::ProxyContainer*> m_containerPointer{nullptr};
    std::atomic<bool> m_servantDestroyed{false};
};

TEST_F(ProxyContainerTest, EveryProxyReachesTheSenderAtTheAddressTheReceiverConnectedTo)
{
    m_container->init(*m_context);
    ASSERT_TRUE(arrived("registerReceiver"));

    const Ice::ObjectPrx proxies[] = {m_container->getTwowaySenderPrx(), m_container->getOnewaySenderPrx(),
                                      m_container->getTwowaySenderDisplayPrx(),
                                      m_container->getOnewaySenderDisplayPrx(), m_container->getCodecPrx(),
                                      m_container->getLensPrx()};
    for (const Ice::ObjectPrx& proxy : proxies) {
        ASSERT_TRUE(proxy);
        EXPECT_EQ(4321, proxy->ice_getInvocationTimeout()) << proxy->ice_toString();
        EXPECT_EQ(4321, *proxy->ice_getTimeout()) << proxy->ice_toString();
        // Made twoway because a ping needs a reply to prove arrival; on a oneway proxy it would
        // return without one.
        EXPECT_NO_THROW(proxy->ice_twoway()->ice_ping()) << proxy->ice_toString();
    }
    // The main interface has a connection of its own, kept through the rewrite.
    EXPECT_EQ(36u, m_container->getTwowaySenderPrx()->ice_getConnectionId().size());
    EXPECT_FALSE(m_container->getStreamControlPrx()); // the scripted Sender has none
    // Checked before the reset, so that the flag found set afterwards is the reset's doing.
    EXPECT_FALSE(m_servantDestroyed);

    m_container.reset();
    EXPECT_TRUE(m_servantDestroyed);
    EXPECT_EQ(1, m_log.count("DEBUG - ProxyContainer::closeSenderConnections["));
}

TEST_F(ProxyContainerTest, AServantThatOutlivesTheContainerDoesNotDelayIt)
{
    // Replacing the fixture's servant destroys it, and with the pointer still set it would report
    // an end to the container that now has another servant.
    m_containerPointer = nullptr; // the fixture's servant goes unnoticed
    std::shared_ptr<Receiver::ServantEndNotice> notice = m_container->servantEndNotice();
    // This handle is a reference of the test's own, so the servant lives on when the container
    // drops its own.
    Ice::ObjectPtr held = new NoticeServant(notice);
    m_container->setReceiverImpl(held);
    m_container->init(*m_context);
    ASSERT_TRUE(arrived("registerReceiver"));

    // The test keeps the servant, as a call it still dispatched would: the
    // container ends while it is held, and the servant ends after it, on the
    // notice it kept.
    m_container.reset();
    EXPECT_FALSE(notice->hasEnded());
    EXPECT_EQ(0, m_log.count("did not end"));
    // Drops the last reference, which runs the servant's destructor and marks the notice, with the
    // container already destroyed.
    held = nullptr;
    EXPECT_TRUE(notice->hasEnded());
}

TEST_F(ProxyContainerTest, RefusedAuthorisationRemovesTheServantBeforeTheFailureReachesTheCaller)
{
    m_sender.security().queueStatus("Authorize", {SecurityNS::StatusFailure3});
    EXPECT_THROW(m_container->init(*m_context), SecurityNS::NotAuthorizedException);
    // Read straight after the exception with no wait, so the servant must be gone before init()
    // throws, not some time later.
    EXPECT_TRUE(m_servantDestroyed);
    EXPECT_FALSE(m_container->getTwowayReceiverPrx());
    EXPECT_EQ(1, m_log.count("ProxyContainer::removeReceiverImplSync: removing ["));
}

TEST_F(ProxyContainerTest, SenderWithoutLensOrStreamControlConnectsAndSwitchesToUdp)
{
    // Both optional operations answer as on a Sender that lacks them. init() must still succeed
    // and leave the two proxies null.
    m_sender.script(ScriptedSender::mainName, "getLens", QxTest::OperationScript().notExist());
    m_sender.script(ScriptedSender::mainName, "createStreamControl", QxTest::OperationScript().notExist());
    m_container->init(*m_context);
    EXPECT_FALSE(m_container->getLensPrx());
    EXPECT_FALSE(m_container->getStreamControlPrx());
    EXPECT_EQ(1, m_log.count("DEBUG - ProxyContainer::initLens: Sender lens is not supported."));
    EXPECT_EQ(1, m_log.count("DEBUG - ProxyContainer::initStreamControl: Sender does not support MediaStream"));

    m_container->initKelo(nullptr);
    ASSERT_TRUE(arrived("registerReceiverForKeloUdp"));
    EXPECT_NO_THROW(m_container->getTwowaySenderDisplayPrx()->ice_ping());
    // The servant is now in the second adapter too, under the same identity as the receiver's
    // twoway proxy.
    EXPECT_TRUE(m_facade->getKeloAdapter()->find(m_container->getTwowayReceiverPrx()->ice_getIdentity()));

    m_container.reset();
    // Each adapter holds a reference to the servant, so it is destroyed only if the container
    // removed it from both. The two log lines below show one removal for each.
    EXPECT_TRUE(m_servantDestroyed);
    EXPECT_EQ(1, m_log.count("] from (kelo) adapter: " + m_facade->getKeloAdapter()->getName()));
    EXPECT_EQ(1, m_log.count("] from adapter: " + m_facade->getAdapter()->getName()));
}

TEST_F(ProxyContainerTest, RouterSessionRegistersTheReceiverAsProxyAndLeavesConnectionsOpen)
{
    // Has to come before init(), which picks the registration call by this flag.
    Receiver::ProxyContainer::setRouterInUse();
    m_container->init(*m_context);
    ASSERT_TRUE(arrived("registerReceiverAsProxy"));
    // The proxy registration replaces the plain one rather than being sent in addition to it.
    EXPECT_EQ(0u, m_sender.log().count(ScriptedSender::mainName, "registerReceiver"));
    // Returns the connection already in use without opening one. The handle is kept so that its
    // state can be checked after the container has gone.
    const Ice::ConnectionPtr connection = m_container->getTwowaySenderPrx()->ice_getCachedConnection();
    ASSERT_TRUE(connection);

    m_container.reset();
    EXPECT_EQ(0, m_log.count("ProxyContainer::closeSenderConnections["));
    // Throws the reason for the closure if the connection has been closed, and does nothing
    // otherwise.
    EXPECT_NO_THROW(connection->throwException()); // still open
}

} // namespace
