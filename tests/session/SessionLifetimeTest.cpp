// A session ends (the user closes it, the program exits) while the Sender
// holds a call inside it through the call-back servant, which the Sender's
// call keeps beyond the session: the session waits until the call has left
// it, however long, and only then goes; the call never reaches a session
// that is gone. Real parts: the scripted Sender over SSL on loopback, the
// Sender authentication runner and its call-back servant, as the program
// wires them.
#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "session/CommandFactory.h"
#include "session/NullMediaStreamSetup.h"
#include "session/ProxyContainer.h"
#include "session/ReceiverSecurityContext.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "session/SessionCallGate.h"
#include "session/SessionEnvironment.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/ScriptedSender.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using QxTest::ScriptedSender;
using Receiver::IReceiverSession;

constexpr std::chrono::seconds kGuard{60};
// How long the session, its gate closed, must still be in its deletion for
// the test to take it as waiting for the held call: the rest of its
// destructor takes far less.
constexpr std::chrono::seconds kDeletionGuard{3};

// One Sender call held inside the session, released by the test: the first
// to arrive (the session's own notices later, such as the disconnect's on
// the GUI thread, pass).
struct HeldCall
{
    void holdHere()
    {
        if (taken.exchange(true))
            return;
        holding = true;
        arrived.open();
        release.wait(4 * kGuard); // only the test ends the hold
        holding = false;
    }
    QxTest::Gate arrived, release;
    std::atomic<bool> taken{false};
    std::atomic<bool> holding{false};
};

class SessionLifetimeTest : public ::testing::Test
{
protected:
    SessionLifetimeTest()
        : m_receiver(QxTest::makeIceCommunicator(QxAppTest::sslPropertiesWithProgramPools())),
          m_sender(std::make_unique<ScriptedSender>(QxAppTest::sslProperties()))
    {
        m_facade.setCommunicator(m_receiver);
        Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled", false);
        m_sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                         QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
        const std::shared_ptr<MainConnection> main = m_main;
        m_sender->script(ScriptedSender::mainName, "registerReceiver",
                         QxTest::OperationScript().onCall([main](const Ice::Current& current) {
                             std::lock_guard<std::mutex> lock(main->mutex);
                             main->connection = current.con;
                         }));
    }
    ~SessionLifetimeTest() override
    {
        m_session.reset();
        m_sender.reset();
        Zindra::ZindraRegistry::instance()->remove("MediaControl");
        SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
        m_receiver->destroy();
    }

    // A session connected anonymously, its runner owning the display model
    // as the program's does; returns the Sender's proxy of the session's
    // call-back servant over the connection the receiver registered it on.
    Receiver::IReceiverIntfPrx connectSession()
    {
        Receiver::SessionEnvironment environment;
        environment.communicator = m_receiver;
        environment.adapter = m_facade.getAdapter();
        environment.keloAdapter = m_facade.getKeloAdapter();
        environment.getIdOfSender = [this](const std::string& host, int port,
                                           const Receiver::SessionEnvironment::ConnectionWatch& watch) {
            return m_facade.getIdOfSender(host, static_cast<unsigned int>(port), watch);
        };
        environment.media = std::make_shared<Receiver::NullMediaStreamSetup>();
        environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            auto model = std::make_shared<Receiver::DisplayModel>();
            model->setResolution(1024, 768);
            return std::make_shared<Receiver::SenderAuthenticationRunner>(session, std::move(model), m_facade);
        };
        {
            std::lock_guard<std::mutex> lock(m_main->mutex);
            m_main->connection = nullptr;
        }
        m_session = std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment);
        Receiver::ReceiverSession& session = *m_session;
        std::atomic<int> connected{0};
        QObject::connect(&session, &IReceiverSession::signalConnected, [&connected](IReceiverSession&) {
            ++connected;
        });
        Receiver::CommandFactory(&session)
            .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
            ->dispatch();
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return connected > 0 && !session.isConnecting(); }, 60000));
        EXPECT_TRUE(m_sender->log().waitFor(ScriptedSender::mainName, "connectionComplete", ++m_connects, kGuard));
        QObject::disconnect(&session, &IReceiverSession::signalConnected, nullptr, nullptr);
        auto* container = dynamic_cast<Receiver::ProxyContainer*>(session.getProxyContainer());
        std::lock_guard<std::mutex> lock(m_main->mutex);
        if (!session.isConnected() || !container || !m_main->connection)
            return nullptr;
        return Receiver::IReceiverIntfPrx::uncheckedCast(
            m_main->connection->createProxy(container->getTwowayReceiverPrx()->ice_getIdentity()));
    }

    struct MainConnection
    {
        std::mutex mutex;
        Ice::ConnectionPtr connection;
    };

    Ice::CommunicatorPtr m_receiver;
    Receiver::IceFacade m_facade;
    std::unique_ptr<ScriptedSender> m_sender;
    const std::shared_ptr<MainConnection> m_main = std::make_shared<MainConnection>();
    std::unique_ptr<Receiver::ReceiverSession> m_session;
    size_t m_connects = 0;
};

// The Sender's call is held where the session tells its listeners (on the
// Ice thread that dispatches it); the session is deleted meanwhile. It may
// not be gone before the call has left it: the hold ends once the session
// has closed its call gate and is still being deleted a short while later,
// or once the deletion has returned (the fault).
TEST_F(SessionLifetimeTest, TheSessionGoesOnlyOnceTheSendersHeldCallHasLeftIt)
{
    // A lens list beyond the session's cap, as a hostile Sender sends it.
    const Sender::IIceLensRectSeq manyRectangles(60000, Sender::IIceLensRect{10, 10, 20, 20});
    struct Case
    {
        const char* call;
        // Holds the call at the session's notice.
        std::function<void(IReceiverSession&, const std::shared_ptr<HeldCall>&)> holdAt;
        std::function<void(const Receiver::IReceiverIntfPrx&)> make;
    };
    const std::vector<Case> cases = {
        {"lensViewportEvent",
         [](IReceiverSession& session, const std::shared_ptr<HeldCall>& held) {
             QObject::connect(
                 &session, &IReceiverSession::signalLensModified, &session,
                 [held](IReceiverSession&) { held->holdHere(); }, Qt::DirectConnection);
         },
         [&](const Receiver::IReceiverIntfPrx& receiver) { receiver->lensViewportEvent(manyRectangles); }},
        {"reconnect",
         [](IReceiverSession& session, const std::shared_ptr<HeldCall>& held) {
             QObject::connect(
                 &session, &IReceiverSession::signalReconnect, &session,
                 [held](IReceiverSession&, const std::string&) { held->holdHere(); }, Qt::DirectConnection);
         },
         [](const Receiver::IReceiverIntfPrx& receiver) { receiver->reconnect("cookie"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const Receiver::IReceiverIntfPrx receiver = connectSession();
        ASSERT_TRUE(receiver);
        // The hold may outlive a failed case: what it touches is shared.
        const auto held = std::make_shared<HeldCall>();
        c.holdAt(*m_session, held);
        const auto deleted = std::make_shared<QxTest::Gate>();

        const std::function<void(const Receiver::IReceiverIntfPrx&)> make = c.make;
        std::thread caller([receiver, make] {
            try {
                make(receiver);
            } catch (const Ice::Exception&) {
                // the receiver closed the connection once the call was answered
            }
        });
        if (!held->arrived.wait(kGuard)) {
            ADD_FAILURE() << "the Sender's call did not reach the session";
            held->release.open();
            caller.join();
            break;
        }
        // The hold ends once the deletion has returned (the fault), or once
        // the session has closed its gate and, a short while later, is still
        // being deleted: it waits for the call to leave.
        const std::shared_ptr<Receiver::SessionCallGate> gate = m_session->callGate();
        std::atomic<bool> deletedWhileHeld{false};
        std::thread watcher([held, gate, deleted, &deletedWhileHeld] {
            QxTest::waitUntil([&] { return gate->isClosed() || deleted->isOpen(); }, 2 * kGuard);
            deletedWhileHeld = deleted->wait(kDeletionGuard);
            held->release.open();
        });
        m_session.reset();
        const bool goneWhileHeld = held->holding;
        deleted->open();
        watcher.join();
        caller.join();
        EXPECT_FALSE(deletedWhileHeld) << "the session's deletion returned while the Sender's call was still in it";
        EXPECT_FALSE(goneWhileHeld) << "the session was deleted while the Sender's call was still in it";
    }
}

} // namespace
