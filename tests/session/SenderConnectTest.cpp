/*
 * Connects a ReceiverSession to a scripted Sender on the loopback address over SSL, going through
 * the authentication runner rather than a stub of it. The fixture hands the session an environment
 * whose adapters and Sender ids come from one facade. Its connect() dispatches a connect command
 * and pumps events until the attempt is over, whether it succeeded or not. The tests then compare
 * the session's signals with the Sender's call log, for an accepted and for a refused
 * authorisation.
 */
#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "session/CommandFactory.h"
#include "session/NullMediaStreamSetup.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "support/EventLoop.h"
#include "support/ScriptedSender.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using QxTest::ScriptedSender;

// A session with the real authentication against a scripted Sender over SSL.
class SenderConnectTest : public ::testing::Test
{
protected:
    SenderConnectTest()
        : m_receiver(QxTest::makeIceCommunicator(QxAppTest::sslProperties())),
          m_sender(std::make_unique<ScriptedSender>(QxAppTest::sslProperties()))
    {
        // The facade needs the communicator before its adapters are read into the environment
        // below.
        m_facade.setCommunicator(m_receiver);
        m_sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                         QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
        Receiver::SessionEnvironment environment;
        environment.communicator = m_receiver;
        environment.adapter = m_facade.getAdapter();
        environment.keloAdapter = m_facade.getKeloAdapter();
        // This callback and the runner factory capture the fixture, so the session must be gone
        // before the model and the facade are; the destructor resets it explicitly.
        environment.getIdOfSender = [this](const std::string& host, int port) {
            return m_facade.getIdOfSender(host, static_cast<unsigned int>(port));
        };
        environment.media = std::make_shared<Receiver::NullMediaStreamSetup>();
        environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            return std::make_shared<Receiver::SenderAuthenticationRunner>(session, m_model, m_facade);
        };
        m_session = std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment);
    }
    ~SenderConnectTest() override
    {
        // The tests' slots count into locals of the test body, which no longer exist here; a
        // signal during teardown would write to them.
        QObject::disconnect(m_session.get(), nullptr, nullptr, nullptr);
        m_session.reset();
        m_sender.reset();
        Zindra::ZindraRegistry::instance()->remove("MediaControl");
        m_receiver->destroy();
    }
    void connect()
    {
        // The wait ends on failure too, so callers check isConnected() themselves. A failed ASSERT
        // here leaves only this helper, not the test.
        Receiver::CommandFactory factory(m_session.get());
        factory.createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))->dispatch();
        ASSERT_TRUE(QxTest::processEventsUntil([this] { return !m_session->isConnecting(); }, 30000));
    }

    Receiver::DisplayModel m_model;
    Ice::CommunicatorPtr m_receiver;
    Receiver::IceFacade m_facade;
    std::unique_ptr<ScriptedSender> m_sender;
    std::unique_ptr<Receiver::ReceiverSession> m_session;
};

TEST_F(SenderConnectTest, ConnectCommandConnectsAnonymouslyAndTheSenderCallsBack)
{
    int connected = 0;
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalConnected,
                     [&](Receiver::IReceiverSession&) { ++connected; });
    connect();
    EXPECT_EQ(1, connected);
    ASSERT_TRUE(m_session->isConnected());
    EXPECT_EQ(1u, m_sender->log().count(ScriptedSender::securityName, "authenticateAnonymous"));
    EXPECT_EQ(1u, m_sender->log().count(ScriptedSender::securityName, "Authorize"));
    ASSERT_TRUE(m_sender->log().waitFor(ScriptedSender::mainName, "registerReceiver", 1, std::chrono::seconds(10)));

    // Cut the session: the container waits for the servant, which must go.
    m_session->disconnect(Receiver::DisconnectLocal);
    EXPECT_FALSE(m_session->isConnected());
}

TEST_F(SenderConnectTest, RefusedAuthorisationFailsTheConnect)
{
    // Queued before the connect, so that the attempt's Authorize call meets the refusal.
    m_sender->security().queueStatus("Authorize", {SecurityNS::StatusFailure3});
    int refused = 0;
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalNotAuthorizedException,
                     [&](Receiver::IReceiverSession&) { ++refused; });
    connect();
    EXPECT_FALSE(m_session->isConnected());
    // The signal may still be undelivered when connecting ends, so events are pumped until it
    // arrives.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return refused == 1; }, 30000));
}

} // namespace
