// The component session object's credential prompt on a real receiver
// session that authenticates with the scripted Sender over SSL: the session
// asks on its authentication thread, as the director does for a session whose
// client installed a sink and hid the dialogs; the client's answer reaches the
// Sender's security log exactly, and the session connects.
#include "automation/CoQxreceiverSession.h"
#include "ComSessionDoubles.h"
#include "IceAppTestSupport.h"
#include "app/IAutomationDirector.h"
#include "app/IceFacade.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"
#include "session/CommandFactory.h"
#include "session/NullMediaStreamSetup.h"
#include "session/ReceiverSecurityContext.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "session/SessionEnvironment.h"
#include "support/EventLoop.h"
#include "support/ScriptedSender.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Platform::ComPtr;
using QxComSessionTest::onClientThread;
using QxComSessionTest::RecordingSessionEvents;
using QxTest::ScriptedSender;
using Receiver::IReceiverSession;

// Runs both ends in one process: a receiver communicator with its facade, and a scripted Sender
// with the same SSL properties. The fixture owns the receiver sessions until the director's
// destroySession gives one up.
class CoQxreceiverSessionAuthenticationTest : public ::testing::Test
{
protected:
    // Makes authenticating sessions, connects them through the connect
    // command, and stops owning a session once it has forgotten it.
    class FixtureDirector : public Receiver::IAutomationDirector
    {
    public:
        explicit FixtureDirector(CoQxreceiverSessionAuthenticationTest& test) : m_test(test) {}

        IReceiverSession* createSession() override { return &m_test.makeSession(); }
        // The cast to the concrete session holds because createSession hands out nothing but
        // sessions from makeSession.
        void connectToSender(IReceiverSession* session, const std::string& address) override
        {
            Receiver::CommandFactory(static_cast<Receiver::ReceiverSession*>(session))
                .createConnectCommand(address)
                ->dispatch();
        }
        // Takes the session out of the fixture's ownership. The test then watches through a
        // QPointer that it is really deleted.
        void destroySession(IReceiverSession* session) override
        {
            QxComSessionTest::stopOwning(m_test.m_sessions, session);
        }
        void showControlPanel() override {}
        void hideControlPanel() override {}
        void showErrorDialogs() override {}
        void hideErrorDialogs() override {}

    private:
        CoQxreceiverSessionAuthenticationTest& m_test;
    };

    CoQxreceiverSessionAuthenticationTest()
        : m_receiver(QxTest::makeIceCommunicator(QxAppTest::sslProperties())),
          m_sender(std::make_unique<ScriptedSender>(QxAppTest::sslProperties()))
    {
        // The facade needs the communicator before makeSession asks it for its adapters.
        m_facade.setCommunicator(m_receiver);
        // Fixes the value that the run starts from, so that an earlier setting does not decide
        // when the prompt comes.
        Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled", false);
    }
    ~CoQxreceiverSessionAuthenticationTest() override
    {
        // The sink is a member of this fixture, so a reference still held after this body would
        // point to a destroyed object. The wait comes first for that reason.
        EXPECT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, std::chrono::seconds(30)))
            << "the sink is still held";
        // Cuts the sessions' signals before they are destroyed, so that their end does not call
        // back into a fixture that is being torn down.
        for (auto& session : m_sessions)
            QObject::disconnect(session.get(), nullptr, nullptr, nullptr);
        // Sessions go before the Sender they may still talk to, and before the communicator both
        // their adapters belong to.
        m_sessions.clear();
        m_sender.reset();
        // The registry entry and the global credentials belong to the process and would otherwise
        // carry over into the next test.
        Zindra::ZindraRegistry::instance()->remove("MediaControl");
        SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
        // Comes last because the sessions use it. Ice expects an explicit destroy before the last
        // reference to a communicator goes.
        m_receiver->destroy();
    }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a leftover object is reported
        // once and does not spoil later counts.
        ASSERT_EQ(Platform::ComServerProcess::count(), 0u) << "objects of an earlier test live";
    }
    // Runs after the test body, so its local pointers are already gone, but before the fixture's
    // members are destroyed.
    void TearDown() override { EXPECT_EQ(Platform::ComServerProcess::count(), 0u) << "objects left behind"; }

    // Builds a session that looks up the Sender and authenticates through the fixture's facade.
    // The callbacks capture the fixture, so a session must not use them after the fixture has
    // gone.
    Receiver::ReceiverSession& makeSession()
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
        // A short interval keeps the wait for the Sender small in the test.
        environment.senderPollInterval = std::chrono::milliseconds(10);
        environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            return std::make_shared<Receiver::SenderAuthenticationRunner>(session, m_model, m_facade);
        };
        m_sessions.push_back(std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment));
        // The reference stays good when more sessions are added: a growing vector moves the owning
        // pointers, not the sessions.
        Receiver::ReceiverSession& session = *m_sessions.back();
        // As the director asks a session's automation client instead of the
        // user; the prompt is raised on the session's own thread.
        QObject::connect(
            &session,
            QOverload<IReceiverSession&, bool&, std::string&, std::string&>::of(
                &IReceiverSession::signalGetUsernamePassword),
            &session,
            [this](IReceiverSession& s, bool& ok, std::string& user, std::string& password) {
                // With a direct connection this runs on the thread that raised the signal, so the
                // current thread tells where the prompt came from.
                if (QThread::currentThread() == qApp->thread())
                    promptOnGuiThread = true;
                // Passes the addresses of the caller's own variables on. The session object writes
                // the client's answer through them before the signal returns.
                s.m_onGetUsernamePassword.emit(&ok, &user, &password);
            },
            Qt::DirectConnection);
        return session;
    }

    // Sets the Sender's answer to the question which methods it supports. It must be scripted
    // before the connect, which asks it.
    void offer(SecurityNS::AuthenticationMethodSeq methods)
    {
        m_sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                         QxTest::OperationScript().answer(std::move(methods)));
    }

    // Declared first and so destroyed last: the server scope outlives the sessions, the director
    // and the sink.
    QxComSessionTest::ComServerScope m_server;
    Receiver::DisplayModel m_model;
    Ice::CommunicatorPtr m_receiver;
    Receiver::IceFacade m_facade;
    std::unique_ptr<ScriptedSender> m_sender;
    std::vector<std::unique_ptr<Receiver::ReceiverSession>> m_sessions;
    FixtureDirector director{*this};
    RecordingSessionEvents sink;
    // Written on the authentication thread and read by the test, hence atomic.
    std::atomic<bool> promptOnGuiThread{false};
};

// Follows one login from the client's answer to the Sender's record, then releases the object and
// checks that the receiver session goes too.
TEST_F(CoQxreceiverSessionAuthenticationTest, TheClientsCredentialsReachTheSender)
{
    offer({SecurityNS::UserDomainPassword});
    m_sender->security().setAccount("bob", "CORP", "pw");
    // The domain stands before the backslash. The Sender is expected to receive the two apart, as
    // user "bob" and domain "CORP".
    sink.answerUser = "CORP\\bob";
    sink.answerPassword = "pw";

    ComPtr<ICoQxreceiverSession> object(new Receiver::CoQxreceiverSession(&director));
    // The object asks the director for its session as soon as it is constructed, not at the
    // connect.
    ASSERT_EQ(m_sessions.size(), 1u);
    // Becomes null by itself when the session is deleted, so the end of the test can look without
    // touching a deleted object.
    QPointer<Receiver::ReceiverSession> session(m_sessions.back().get());
    const std::string address = "127.0.0.1";
    BSTR host = Platform::bstrFromUtf8(address);
    // The sink goes in first, so that OnConnecting is not missed, and the dialogs are hidden
    // before the connect can raise a prompt. The chain stops at the first call that fails and
    // returns its result.
    EXPECT_EQ(onClientThread([&] {
                  HRESULT result = object->AddEventHandler(&sink);
                  if (SUCCEEDED(result))
                      result = object->HideAuthenticationDialogs();
                  if (SUCCEEDED(result))
                      result = object->Connect(host, static_cast<LONG>(m_sender->port()));
                  return result;
              }),
              S_OK);
    SysFreeString(host);
    // Processes the GUI thread's events while it waits. OnConnectFailed(1) ends the wait as well,
    // so a rejected login shows in the checks below and not as a 30-second time-out.
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] {
            const std::vector<std::string> calls = sink.calls();
            return std::find(calls.begin(), calls.end(), "OnConnected") != calls.end() ||
                   std::find(calls.begin(), calls.end(), "OnConnectFailed(1)") != calls.end();
        },
        30000));

    const std::vector<std::string> calls = sink.calls();
    EXPECT_EQ(calls.front(), "OnConnecting");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "OnPromptUsernamePassword"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "OnConnected"), calls.end());
    EXPECT_FALSE(promptOnGuiThread.load());
    const std::vector<QxTest::ScriptedSecurity::Credentials> given = m_sender->security().credentials();
    // Asserted, because back() on an empty list would be undefined.
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(given.back().user, "bob");
    EXPECT_EQ(given.back().domain, "CORP");
    EXPECT_EQ(given.back().password, "pw");
    LONG connected = 0;
    EXPECT_EQ(object->IsConnected(&connected), S_OK);
    EXPECT_EQ(connected, 1);

    // The reference is dropped on a client thread, while the receiver session belongs to the GUI
    // thread. Its deletion therefore needs the event processing that follows.
    onClientThread([&] {
        object.reset();
        return S_OK;
    });
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return session.isNull(); }, 30000))
        << "the receiver session outlived its object";
}

} // namespace
