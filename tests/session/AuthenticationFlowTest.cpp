// A connect command authenticates a session with the scripted Sender over SSL
// through the real security contexts, the credential prompts (answered on
// the GUI thread as a user would) and the PAM call-backs, and a session
// reconnects with its cookie.
#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "core/CustomEventObject.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "prompts/CredentialPromptHandler.h"
#include "ui/KvMainWindow.h"
#include "session/CommandFactory.h"
#include "session/NullMediaStreamSetup.h"
#include "session/ProxyContainer.h"
#include "session/ReceiverSecurityContext.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "session/SessionEnvironment.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/HangGuard.h"
#include "support/ScriptedSender.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using QxTest::ScriptedSender;
using Receiver::IReceiverSession;

// Answers the prompt windows on the GUI thread, in order, as a user would:
// fills the fields and presses OK, or presses Cancel.
class PromptUser
{
public:
    struct Answer
    {
        enum Kind { Credentials, NewPassword, Cancel } kind;
        std::string first;  // user name, or the new password
        std::string second; // password, or the confirmation
    };

    PromptUser()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerShownPrompts(); });
        m_timer.start();
    }

    void queue(Answer answer) { m_answers.push_back(std::move(answer)); }
    // A prompt shown once the queued answers are used up stays open, where
    // it would be a failure, cancelled.
    void leaveTheRestOpen() { m_leaveTheRestOpen = true; }
    // The visible prompt window of that title, if any.
    static KvMainWindow* shown(const std::string& title)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<KvMainWindow*>(widget);
            if (window && window->isVisible() && window->windowTitle().toStdString() == title)
                return window;
        }
        return nullptr;
    }
    // Waits until this many prompts are shown, then answers them all at once.
    void answerTogether(size_t count) { m_together = count; }
    // Titles of the prompts answered, in order.
    const std::vector<std::string>& titles() const { return m_titles; }
    // Old passwords the change-password prompts showed.
    const std::vector<std::string>& shownOldPasswords() const { return m_oldPasswords; }

private:
    void answerShownPrompts()
    {
        size_t waiting = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<KvMainWindow*>(widget);
            waiting += window && window->isVisible() && !answered(window) ? 1 : 0;
        }
        if (waiting == 0 || waiting < m_together)
            return;
        m_together = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<KvMainWindow*>(widget);
            if (!window || !window->isVisible() || answered(window))
                continue;
            if (m_answers.empty() && m_leaveTheRestOpen)
                continue;
            m_answered.push_back(window);
            m_titles.push_back(window->windowTitle().toStdString());
            if (m_answers.empty()) {
                ADD_FAILURE() << "unexpected prompt " << m_titles.back();
                window->findChild<QPushButton*>("buttonCancel")->click();
                continue;
            }
            const Answer answer = m_answers.front();
            m_answers.pop_front();
            auto edit = [window](const char* name) { return window->findChild<QLineEdit*>(name); };
            if (answer.kind == Answer::Cancel) {
                window->findChild<QPushButton*>("buttonCancel")->click();
                continue;
            }
            if (answer.kind == Answer::Credentials) {
                EXPECT_NE(nullptr, edit("editUserName"));
                EXPECT_EQ(nullptr, edit("editNewPassword")) << "a change-password prompt where credentials were due";
                if (!edit("editUserName"))
                    continue;
                edit("editUserName")->setText(QString::fromStdString(answer.first));
                edit("editPassword")->setText(QString::fromStdString(answer.second));
            } else {
                EXPECT_NE(nullptr, edit("editNewPassword")) << "a credential prompt where a new password was due";
                if (!edit("editNewPassword"))
                    continue;
                m_oldPasswords.push_back(edit("editOldPassword")->text().toStdString());
                edit("editNewPassword")->setText(QString::fromStdString(answer.first));
                edit("editConfirmNewPassword")->setText(QString::fromStdString(answer.second));
            }
            window->findChild<QPushButton*>("buttonOk")->click();
        }
    }
    bool answered(KvMainWindow* window) const
    {
        for (const QPointer<KvMainWindow>& done : m_answered)
            if (done == window)
                return true;
        return false;
    }

    QTimer m_timer;
    size_t m_together = 0;
    bool m_leaveTheRestOpen = false;
    std::deque<Answer> m_answers;
    std::vector<QPointer<KvMainWindow>> m_answered;
    std::vector<std::string> m_titles;
    std::vector<std::string> m_oldPasswords;
};

// The outcome signals of one session, counted on the GUI thread.
struct Outcomes
{
    explicit Outcomes(IReceiverSession& session)
    {
        using S = IReceiverSession;
        auto count = [&session](void (S::*signal)(S&), int& counter) {
            QObject::connect(&session, signal, [&counter](S&) { ++counter; });
        };
        count(&S::signalConnected, connected);
        count(&S::signalReconnected, reconnected);
        count(&S::signalNotAuthenticatedException, notAuthenticated);
        count(&S::signalNotAuthorizedException, notAuthorized);
        count(&S::signalAuthenticationCancelled, cancelled);
        count(&S::signalUnableToConnect, unableToConnect);
        count(&S::signalDnsLookupFailed, dnsLookupFailed);
        count(&S::signalConnectTimeout, connectTimeout);
        count(&S::signalPasswordChangeFailure, passwordChangeFailed);
        count(&S::signalDisconnected, disconnected);
    }
    int total() const
    {
        return connected + notAuthenticated + notAuthorized + cancelled + unableToConnect + dnsLookupFailed +
               connectTimeout;
    }
    int connected = 0;
    int reconnected = 0;
    int notAuthenticated = 0;
    int notAuthorized = 0;
    int cancelled = 0;
    int unableToConnect = 0;
    int dnsLookupFailed = 0;
    int connectTimeout = 0;
    int passwordChangeFailed = 0;
    int disconnected = 0;
};

class AuthenticationFlowTest : public ::testing::Test
{
protected:
    explicit AuthenticationFlowTest(const QxTest::IceProperties& receiverProperties = QxAppTest::sslProperties())
        : m_receiver(QxTest::makeIceCommunicator(receiverProperties)),
          m_sender(std::make_unique<ScriptedSender>(QxAppTest::sslProperties()))
    {
        m_facade.setCommunicator(m_receiver);
        Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled", false);
    }
    ~AuthenticationFlowTest() override
    {
        for (auto& session : m_sessions)
            QObject::disconnect(session.get(), nullptr, nullptr, nullptr);
        m_prompts.clear();
        m_sessions.clear();
        m_sender.reset();
        Zindra::ZindraRegistry::instance()->remove("MediaControl");
        SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
        m_receiver->destroy();
    }

    void offer(SecurityNS::AuthenticationMethodSeq methods)
    {
        m_sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                         QxTest::OperationScript().answer(std::move(methods)));
    }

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
        environment.senderPollInterval = std::chrono::milliseconds(10);
        environment.statusInterval = m_statusInterval;
        environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            return std::make_shared<Receiver::SenderAuthenticationRunner>(session, m_model, m_facade);
        };
        m_sessions.push_back(std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment));
        m_prompts.push_back(std::make_unique<Receiver::CredentialPromptHandler>(*m_sessions.back()));
        return *m_sessions.back();
    }

    // Connects through the connect command and waits for the sequence's end.
    void connect(Receiver::ReceiverSession& session, const std::string& endpoint)
    {
        Receiver::CommandFactory(&session).createConnectCommand(endpoint)->dispatch();
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session.isConnecting(); }, 30000));
    }
    void connect(Receiver::ReceiverSession& session)
    {
        connect(session, "127.0.0.1:" + std::to_string(m_sender->port()));
    }

    // As the user interface does: the Sender's reconnect request (on an Ice
    // thread) becomes a reconnect command on the GUI thread.
    static void reconnectOnRequest(Receiver::ReceiverSession& session)
    {
        QObject::connect(&session, &IReceiverSession::signalReconnect,
                         [&session](IReceiverSession&, const std::string& cookie) {
                             QTimer::singleShot(0, &session, [&session, cookie] {
                                 Receiver::CommandFactory(&session).createReconnectCommand(cookie)->dispatch();
                             });
                         });
    }

    std::vector<QxTest::ScriptedSecurity::Credentials> credentials() { return m_sender->security().credentials(); }
    size_t calls(const std::string& operation)
    {
        return m_sender->log().count(ScriptedSender::securityName, operation);
    }

    // Between two connection-status checks of the sessions made from here on.
    std::chrono::milliseconds m_statusInterval{1000};
    Receiver::DisplayModel m_model;
    Ice::CommunicatorPtr m_receiver;
    Receiver::IceFacade m_facade;
    std::unique_ptr<ScriptedSender> m_sender;
    std::vector<std::unique_ptr<Receiver::ReceiverSession>> m_sessions;
    std::vector<std::unique_ptr<Receiver::CredentialPromptHandler>> m_prompts;
    PromptUser m_user;
};

using Answer = PromptUser::Answer;

TEST_F(AuthenticationFlowTest, AnonymousConnectRegistersTheCallBackAndDisconnects)
{
    offer({SecurityNS::Anonymous});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    connect(session);

    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
    EXPECT_EQ(1, outcomes.connected);
    ASSERT_TRUE(session.isConnected());
    EXPECT_EQ(1u, calls("authenticateAnonymous"));
    EXPECT_EQ(1u, calls("Authorize"));
    EXPECT_TRUE(m_user.titles().empty());
    ASSERT_TRUE(m_sender->log().waitFor(ScriptedSender::mainName, "registerReceiver", 1, std::chrono::seconds(60)));

    // Cut the session: the call-back servant, held by no call, goes.
    session.disconnect(Receiver::DisconnectLocal);
    EXPECT_FALSE(session.isConnected());
}

TEST_F(AuthenticationFlowTest, UserAndPasswordFromThePromptConnect)
{
    offer({SecurityNS::UserDomainPassword});
    m_sender->security().setAccount("bob", "CORP", "pw");
    m_user.queue({Answer::Credentials, "CORP\\bob", "pw"});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    connect(session);

    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
    EXPECT_EQ(1, outcomes.connected);
    EXPECT_TRUE(session.isConnected());
    ASSERT_EQ(1u, m_user.titles().size());
    EXPECT_EQ("Authenticate to 127.0.0.1", m_user.titles()[0]);
    // No global credentials: the silent attempt ends on the first context,
    // the prompt's answer goes to the second.
    ASSERT_EQ(1u, credentials().size());
    EXPECT_EQ((QxTest::ScriptedSecurity::Credentials{"ctx-2", "bob", "CORP", "pw"}), credentials()[0]);
    EXPECT_EQ(1u, calls("Authorize"));
    session.disconnect(Receiver::DisconnectLocal);
    EXPECT_FALSE(session.isConnected());
}

TEST_F(AuthenticationFlowTest, RequiredPasswordChangeGoesThroughTheSecondPrompt)
{
    offer({SecurityNS::UserDomainPassword});
    m_sender->security().setAccount("bob", "", "new-pw");
    m_sender->security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::PasswordChangeRequired});
    m_user.queue({Answer::Credentials, "bob", "old-pw"});
    m_user.queue({Answer::NewPassword, "new-pw", "new-pw"});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    int changeRequired = 0;
    QObject::connect(&session, &IReceiverSession::signalPasswordChangeRequired,
                     [&](IReceiverSession&) { ++changeRequired; });
    connect(session);

    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
    EXPECT_EQ(1, outcomes.connected);
    EXPECT_EQ(1, changeRequired);
    ASSERT_EQ(2u, m_user.titles().size());
    EXPECT_EQ("Change Password: 127.0.0.1", m_user.titles()[1]);
    EXPECT_EQ(std::vector<std::string>{"old-pw"}, m_user.shownOldPasswords());
    const auto changes = m_sender->security().passwordChanges();
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ("bob", changes[0].user);
    EXPECT_EQ("old-pw", changes[0].oldPassword);
    EXPECT_EQ("new-pw", changes[0].newPassword);
    ASSERT_EQ(2u, credentials().size());
    EXPECT_EQ("new-pw", credentials()[1].password);
}

TEST_F(AuthenticationFlowTest, PamConversationIsAnsweredWithThisConnectionsCredentials)
{
    offer({SecurityNS::PamAlternative});
    m_sender->security().setAccount("alice", "", "secret");
    const Receiver::PamMessageSeq conversation = {{Receiver::PromptEchoOn, "login:"},
                                                  {Receiver::PromptEchoOff, "Password:"},
                                                  {Receiver::ErrorMessage, "last attempt failed"},
                                                  {Receiver::TextInfo, "welcome"}};
    m_sender->security().setPamConversation(conversation);
    m_user.queue({Answer::Credentials, "alice", "secret"});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    connect(session);

    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
    EXPECT_EQ(1, outcomes.connected);
    EXPECT_EQ(1u, calls("authenticatePam"));
    const std::vector<Ice::StringSeq> answers = m_sender->security().pamAnswers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ((Ice::StringSeq{"alice", "secret", "alice", "alice"}), answers[0]);

    // The conversation is over: a later question gets no password.
    Receiver::IReceiverIntfPrx receiver = m_sender->security().receiver();
    ASSERT_TRUE(receiver);
    Ice::StringSeq late;
    receiver->getPamResponse({{Receiver::PromptEchoOff, "Password:"}, {Receiver::PromptEchoOn, "login:"}}, late);
    EXPECT_EQ((Ice::StringSeq{"", ""}), late);
}

TEST_F(AuthenticationFlowTest, ConcurrentPamSessionsEachAnswerWithTheirOwnCredentials)
{
    offer({SecurityNS::Pam});
    m_sender->security().setPamConversation({{Receiver::PromptEchoOn, "login:"}, {Receiver::PromptEchoOff, "Password:"}});
    // Both prompts are answered together, before either conversation starts.
    m_user.answerTogether(2);
    m_user.queue({Answer::Credentials, "alice", "alice-secret"});
    m_user.queue({Answer::Credentials, "carol", "carol-secret"});
    Receiver::ReceiverSession& first = makeSession();
    Receiver::ReceiverSession& second = makeSession();
    Outcomes firstOutcomes(first);
    Outcomes secondOutcomes(second);
    Receiver::CommandFactory(&first).createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))->dispatch();
    Receiver::CommandFactory(&second).createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))->dispatch();
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return firstOutcomes.total() > 0 && secondOutcomes.total() > 0; }, 30000));

    EXPECT_EQ(1, firstOutcomes.connected);
    EXPECT_EQ(1, secondOutcomes.connected);
    std::vector<Ice::StringSeq> answers = m_sender->security().pamAnswers();
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ((std::vector<Ice::StringSeq>{{"alice", "alice-secret"}, {"carol", "carol-secret"}}), answers);
}

TEST_F(AuthenticationFlowTest, FailuresReachTheirSessionSignal)
{
    QxAppTest::LoopbackSocket closed(false);
    const std::string sender = "127.0.0.1:" + std::to_string(m_sender->port());
    struct Case
    {
        const char* name;
        std::string endpoint;
        std::function<void()> prepare;
        int Outcomes::*signal;
        int reason; // the not-authorised reason, else 0
    };
    const std::vector<Case> cases = {
        {"unresolvable host", "qx-no-such-sender.invalid:42966", [] {}, &Outcomes::dnsLookupFailed, 0},
        {"closed port", "127.0.0.1:" + std::to_string(closed.port()), [] {}, &Outcomes::unableToConnect, 0},
        {"wrong password", sender,
         [this] {
             offer({SecurityNS::UserDomainPassword});
             m_sender->security().setAccount("bob", "", "pw");
             m_user.queue({Answer::Credentials, "bob", "typo"});
         },
         &Outcomes::notAuthenticated, 0},
        {"prompt cancelled", sender,
         [this] {
             offer({SecurityNS::UserDomainPassword});
             m_user.queue({Answer::Cancel, "", ""});
         },
         &Outcomes::cancelled, 0},
        {"password change refused", sender,
         [this] {
             offer({SecurityNS::UserDomainPassword});
             m_sender->security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::PasswordChangeRequired});
             m_sender->security().queueStatus("changePassword", {SecurityNS::StatusFailure3});
             m_user.queue({Answer::Credentials, "bob", "old"});
             m_user.queue({Answer::NewPassword, "new", "new"});
         },
         &Outcomes::notAuthenticated, 0},
        {"PAM answers refused", sender,
         [this] {
             offer({SecurityNS::PamAlternative});
             m_sender->security().setAccount("alice", "", "secret");
             m_sender->security().setPamConversation({{Receiver::PromptEchoOff, "Password:"}});
             m_user.queue({Answer::Credentials, "alice", "wrong"});
         },
         &Outcomes::notAuthenticated, 0},
        {"PAM prompt cancelled", sender,
         [this] {
             offer({SecurityNS::PamAlternative});
             m_user.queue({Answer::Cancel, "", ""});
         },
         &Outcomes::cancelled, 0},
        {"authorisation refused", sender,
         [this] {
             offer({SecurityNS::Anonymous});
             m_sender->security().queueStatus("Authorize", {SecurityNS::StatusFailure3});
         },
         &Outcomes::notAuthorized, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        Receiver::ReceiverSession& session = makeSession();
        Outcomes outcomes(session);
        connect(session, c.endpoint);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
        EXPECT_EQ(1, outcomes.*c.signal);
        EXPECT_EQ(1, outcomes.total());
        EXPECT_FALSE(session.isConnected());
        if (c.signal == &Outcomes::notAuthorized) {
            EXPECT_EQ(c.reason, session.getNotAuthorizedReason());
        }
        if (std::string(c.name) == "password change refused") {
            EXPECT_EQ(1, outcomes.passwordChangeFailed);
        }
    }
    EXPECT_EQ(1u, calls("authenticatePam")); // the cancelled PAM prompt sent none
}

// The receiver's connection attempts give up after 500 ms here: it reaches
// no real Sender, only a listener that never completes a handshake.
class SilentListenerAuthenticationFlowTest : public AuthenticationFlowTest
{
protected:
    SilentListenerAuthenticationFlowTest() : AuthenticationFlowTest(QxAppTest::sslPropertiesForSilentPeers()) {}
};

TEST_F(SilentListenerAuthenticationFlowTest, ASilentListenerReachesTheConnectTimeoutSignal)
{
    QxAppTest::LoopbackSocket silent(true);
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    connect(session, "127.0.0.1:" + std::to_string(silent.port()));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
    EXPECT_EQ(1, outcomes.connectTimeout);
    EXPECT_EQ(1, outcomes.total());
    EXPECT_FALSE(session.isConnected());
}

// Deleting a session while its security connection opens to a listener that
// never completes the handshake returns at once, far below the connect
// time-out (60 s here) that the opening would otherwise wait for.
TEST_F(AuthenticationFlowTest, DeletingASessionWhileItsSecurityConnectionOpensReturnsAtOnce)
{
    QxAppTest::LoopbackSocket silent(true);
    Receiver::ReceiverSession& session = makeSession();
    Receiver::CommandFactory(&session).createConnectCommand("127.0.0.1:" + std::to_string(silent.port()))->dispatch();
    ASSERT_TRUE(silent.waitForPendingConnection(30000));

    QObject::disconnect(&session, nullptr, nullptr, nullptr);
    const auto started = std::chrono::steady_clock::now();
    m_prompts.clear();
    m_sessions.clear();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "[ measured ] the session went during the opening in " << took.count() << " ms" << std::endl;
    EXPECT_LT(took.count(), 10000);
}

// A credential prompt of the session's connect is open when the session is
// retired on the GUI thread, as the director retires it when an automation
// client destroys it or the program ends: the retirement answers the prompt
// as cancelled without the GUI thread, returns at once, and the prompt's
// window goes once the GUI thread turns again. Were the retirement to wait
// for the prompt, a watchdog would end the wait after 20 s as a shutdown
// does, and the test fails.
TEST_F(AuthenticationFlowTest, RetiringTheSessionWithAnOpenPromptCancelsAndClosesItAtOnce)
{
    struct Case
    {
        const char* prompt;
        bool passwordExpired; // the logon prompt is answered, and the change-password prompt stays open
    };
    offer({SecurityNS::UserDomainPassword});
    m_sender->security().setAccount("bob", "", "pw");
    m_user.leaveTheRestOpen();
    for (const Case& test : {Case{"Authenticate to 127.0.0.1", false}, Case{"Change Password: 127.0.0.1", true}}) {
        SCOPED_TRACE(test.prompt);
        if (test.passwordExpired) {
            m_sender->security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::PasswordChangeRequired});
            m_user.queue({Answer::Credentials, "bob", "pw"});
        }
        Receiver::ReceiverSession& session = makeSession();
        Receiver::CommandFactory(&session)
            .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
            ->dispatch();
        QPointer<KvMainWindow> prompt;
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] {
                prompt = PromptUser::shown(test.prompt);
                return !prompt.isNull();
            },
            60000));

        QxTest::Gate retired;
        std::thread watchdog([&retired] {
            if (!retired.wait(std::chrono::seconds(20)))
                Utilities::CustomEventObject::setShutdownStarted(true);
        });
        const auto started = std::chrono::steady_clock::now();
        session.retire();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        retired.open();
        watchdog.join();
        Utilities::CustomEventObject::setShutdownStarted(false);
        std::cout << "[ measured ] the session was retired with its prompt open in " << took.count() << " ms"
                  << std::endl;
        EXPECT_LT(took.count(), 20000) << "the retirement waited for the prompt";
        // The prompt goes with its deferred deletion, which an event loop
        // makes and the test's turns of the loop do not.
        EXPECT_TRUE(QxTest::processEventsUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return prompt.isNull();
            },
            20000))
            << "the prompt stays open";
    }
}

TEST_F(AuthenticationFlowTest, CookieReconnectAfterTheSenderRestarted)
{
    const std::string cookie = "reconnect-cookie-5f1c9a";
    offer({SecurityNS::Anonymous});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    reconnectOnRequest(session);
    QxAppTest::LogCapture log;
    connect(session);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
    ASSERT_EQ(1, outcomes.connected);

    // The Sender hands out its cookie, restarts under a new id and asks the
    // receiver to come back.
    Receiver::IReceiverIntfPrx receiver = m_sender->security().receiver();
    ASSERT_TRUE(receiver);
    receiver->setReconnectCookie(cookie);
    EXPECT_TRUE(session.hasReconnectCookie());
    m_sender->security().setReconnectCookie(cookie);
    m_sender->script(ScriptedSender::securityName, "getId", QxTest::OperationScript().answer("ScriptedSender-2"));
    const size_t anonymousBefore = calls("authenticateAnonymous");
    receiver->reconnect(cookie);

    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.reconnected > 0 || outcomes.disconnected > 0; },
                                           30000));
    EXPECT_EQ(1, outcomes.reconnected);
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(1u, calls("AuthenticateUsingReconnectInfo"));
    EXPECT_EQ(anonymousBefore, calls("authenticateAnonymous"));
    EXPECT_TRUE(m_user.titles().empty());
    EXPECT_EQ(2u, calls("Authorize"));
    EXPECT_FALSE(log.lines().empty());
    EXPECT_EQ(0, log.count(cookie)) << "the cookie reached the log";
}

TEST_F(AuthenticationFlowTest, RefusedCookieEndsTheSession)
{
    offer({SecurityNS::Anonymous});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    reconnectOnRequest(session);
    connect(session);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
    ASSERT_EQ(1, outcomes.connected);

    m_sender->security().setReconnectCookie("the-senders-cookie");
    m_sender->script(ScriptedSender::securityName, "getId", QxTest::OperationScript().answer("ScriptedSender-2"));
    m_sender->security().receiver()->reconnect("a-stale-cookie");

    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.reconnected > 0 || outcomes.disconnected > 0; },
                                           30000));
    EXPECT_EQ(0, outcomes.reconnected);
    EXPECT_EQ(1, outcomes.disconnected);
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(1u, calls("AuthenticateUsingReconnectInfo"));
}

// A call held where the test decides (inside a receiver dispatch or a
// Sender dispatch) while the GUI thread does something that must not wait
// for it. A watcher releases the call once the GUI thread is done, or after
// a hang guard that only a GUI thread waiting for the call reaches; whether
// the GUI thread was done while the call was still held decides the test.
struct HeldUntilDone
{
    static constexpr int kGuardMs = 60000;

    void holdHere()
    {
        holding = true;
        arrived.open();
        release.wait(std::chrono::milliseconds(4 * kGuardMs)); // only the watcher ends the hold
        holding = false;
    }
    // On the GUI thread, right after its work returned.
    void markDone()
    {
        doneWhileHeld = holding.load();
        doneBeforeTheHold = !arrived.isOpen();
        done.open();
    }
    void watch()
    {
        done.wait(std::chrono::milliseconds(kGuardMs));
        release.open();
    }

    QxTest::Gate arrived, release, done;
    std::atomic<bool> holding{false};
    std::atomic<bool> doneWhileHeld{false};
    std::atomic<bool> doneBeforeTheHold{false};
};

// A time-out setting far off for one test: no invocation or servant wait
// ends by it, only by what the test does.
struct FarTimeout
{
    explicit FarTimeout(const char* setting, int milliseconds = 600000)
        : name(setting), saved(Receiver::getIntProperty(setting))
    {
        Receiver::setIntProperty(name, milliseconds);
    }
    ~FarTimeout() { Receiver::setIntProperty(name, saved); }
    const std::string name;
    const int saved;
};

// The receiver's thread pools as the program sizes them: a call the Sender
// has the receiver dispatch does not keep the receiver from reading the
// answers to its own calls.
class HeldCallAuthenticationFlowTest : public AuthenticationFlowTest
{
protected:
    HeldCallAuthenticationFlowTest() : AuthenticationFlowTest(QxAppTest::sslPropertiesWithProgramPools()) {}

    // Connects and waits until the Sender has the call-back registration and
    // the connect thread has finished with the Sender (its last call,
    // connectionComplete, is answered).
    void connectAndSettle(Receiver::ReceiverSession& session, Outcomes& outcomes)
    {
        connect(session);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
        ASSERT_EQ(1, outcomes.connected);
        ASSERT_TRUE(
            m_sender->log().waitFor(ScriptedSender::mainName, "registerReceiver", 1, std::chrono::seconds(60)));
        ASSERT_TRUE(
            m_sender->log().waitFor(ScriptedSender::mainName, "connectionComplete", 1, std::chrono::seconds(60)));
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session.isConnecting(); }, 60000));
    }

    // The Sender asks the receiver to disconnect over `receiver` (one of the
    // receiver's connections) and the receiver's dispatch of the request is
    // held (in signalDisconnectBySender); while that connection reads nothing
    // else, `whileHeld` runs and the user disconnects. True when the
    // disconnect returned while the Sender's call was still held.
    bool userDisconnectsDuringHeldCall(Receiver::ReceiverSession& session, const Receiver::IReceiverIntfPrx& receiver,
                                       const std::function<bool()>& whileHeld)
    {
        const std::shared_ptr<HeldUntilDone> held = m_held;
        QObject::connect(
            &session, &IReceiverSession::signalDisconnectBySender, &session,
            [held](IReceiverSession&) { held->holdHere(); }, Qt::DirectConnection);
        std::thread caller([receiver] {
            try {
                receiver->disconnect();
            } catch (const Ice::Exception&) {
                // the receiver closed the connection under the call
            }
        });
        std::thread watcher([held] { held->watch(); });
        const bool arrived = held->arrived.wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));
        EXPECT_TRUE(arrived) << "the Sender's call did not reach the receiver";
        const bool ready = arrived && whileHeld();
        if (ready)
            session.disconnect(Receiver::DisconnectLocal);
        held->markDone();
        watcher.join();
        caller.join();
        EXPECT_FALSE(session.isConnected());
        return ready && held->doneWhileHeld;
    }

    // The hold may outlive a failed test: what it touches is shared.
    const std::shared_ptr<HeldUntilDone> m_held = std::make_shared<HeldUntilDone>();
};

// The Sender's call (its disconnect request, over the main connection) is
// still being dispatched by the call-back servant when the user disconnects,
// and the receiver's poll of the Sender (it polls until a sync pulse comes)
// waits for its answer behind that call: the disconnect returns at once, and
// the servant ends when the call does, off the GUI thread.
TEST_F(HeldCallAuthenticationFlowTest, DisconnectReturnsWhileTheSendersCallIsStillDispatched)
{
    const FarTimeout farOff("Network.Timeout.Error");
    offer({SecurityNS::Anonymous});
    // The Sender's end of the receiver's main connection, where the receiver
    // registers its call-back servant.
    struct MainConnection
    {
        std::mutex mutex;
        Ice::ConnectionPtr connection;
    };
    const auto main = std::make_shared<MainConnection>();
    m_sender->script(ScriptedSender::mainName, "registerReceiver",
                     QxTest::OperationScript().onCall([main](const Ice::Current& current) {
                         std::lock_guard<std::mutex> lock(main->mutex);
                         main->connection = current.con;
                     }));
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    ASSERT_NO_FATAL_FAILURE(connectAndSettle(session, outcomes));
    auto* container = dynamic_cast<Receiver::ProxyContainer*>(session.getProxyContainer());
    ASSERT_NE(container, nullptr);
    Receiver::IReceiverIntfPrx receiver;
    {
        std::lock_guard<std::mutex> lock(main->mutex);
        ASSERT_TRUE(main->connection);
        receiver = Receiver::IReceiverIntfPrx::uncheckedCast(
            main->connection->createProxy(container->getTwowayReceiverPrx()->ice_getIdentity()));
    }

    // From here the Sender answers the receiver's polls only once its call is
    // held, so the answer to a poll waits unread behind the held call.
    const auto polled = std::make_shared<QxTest::Gate>();
    const std::shared_ptr<HeldUntilDone> held = m_held;
    m_sender->script(ScriptedSender::mainName, "ice_ping",
                     QxTest::OperationScript().onCall([polled, held](const Ice::Current&) {
                         polled->open();
                         held->arrived.wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));
                     }));
    const auto pollBehindTheHold = [polled] {
        const bool waiting = polled->wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));
        EXPECT_TRUE(waiting) << "the receiver did not poll the Sender";
        return waiting;
    };
    EXPECT_TRUE(userDisconnectsDuringHeldCall(session, receiver, pollBehindTheHold))
        << "the disconnect waited for the Sender's call";
}

// The Sender holds its call on the security connection, over which the
// disconnect closes the security context: CloseContext goes out and the
// disconnect returns without waiting for its answer, which that connection
// cannot read meanwhile; the Sender still receives CloseContext.
TEST_F(HeldCallAuthenticationFlowTest, DisconnectClosesTheSecurityContextWithoutWaitingBehindAHeldCall)
{
    const FarTimeout farError("Network.Timeout.Error");
    const FarTimeout farDialog("Network.Timeout.Dialog");
    offer({SecurityNS::Anonymous});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    ASSERT_NO_FATAL_FAILURE(connectAndSettle(session, outcomes));
    const Receiver::IReceiverIntfPrx receiver = m_sender->security().receiver();
    ASSERT_TRUE(receiver);
    const size_t closed = calls("CloseContext"); // the silent attempt's context

    EXPECT_TRUE(userDisconnectsDuringHeldCall(session, receiver, [] { return true; }))
        << "the disconnect waited for the answer to CloseContext";
    EXPECT_TRUE(m_sender->log().waitFor(ScriptedSender::securityName, "CloseContext", closed + 1,
                                        std::chrono::seconds(60)));
}

// Exit while the Sender holds a call of the authentication (Authorize, or
// getId as the security connection opens): ending the session cancels the
// connect, which cuts the call the thread waits for, so the session goes
// while the Sender still holds the call.
TEST_F(HeldCallAuthenticationFlowTest, EndingTheSessionCancelsAHeldAuthenticationCall)
{
    const FarTimeout farError("Network.Timeout.Error");
    const FarTimeout farDialog("Network.Timeout.Dialog");
    offer({SecurityNS::Anonymous});
    for (const char* operation : {"Authorize", "getId"}) {
        SCOPED_TRACE(operation);
        const auto held = std::make_shared<HeldUntilDone>();
        m_sender->script(ScriptedSender::securityName, operation,
                         QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
        std::thread watcher([held] { held->watch(); });
        Receiver::ReceiverSession& session = makeSession();
        Receiver::CommandFactory(&session)
            .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
            ->dispatch();
        const bool arrived = held->arrived.wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));

        QObject::disconnect(&session, nullptr, nullptr, nullptr);
        const auto started = std::chrono::steady_clock::now();
        m_prompts.clear();
        m_sessions.clear();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        held->markDone();
        watcher.join();
        std::cout << "[ measured ] ending the session during a held " << operation << " took " << took.count()
                  << " ms" << std::endl;
        m_sender->script(ScriptedSender::securityName, operation, QxTest::OperationScript());
        ASSERT_TRUE(arrived);
        EXPECT_TRUE(held->doneWhileHeld) << "ending the session waited for the held " << operation;
    }
}

// Exit while the connect thread waits for the GUI thread to take the
// connection: the cancel closes the Sender connections, and the thread's
// next call, connectionComplete, goes out over a connection opened after the
// cancel, where the Sender holds it. Ending the session cuts that call too.
TEST_F(HeldCallAuthenticationFlowTest, EndingTheSessionCancelsACallTheConnectMakesAfterTheCancel)
{
    const FarTimeout farError("Network.Timeout.Error");
    offer({SecurityNS::Anonymous});
    const auto held = std::make_shared<HeldUntilDone>();
    m_sender->script(ScriptedSender::mainName, "connectionComplete",
                     QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
    std::thread watcher([held] { held->watch(); });
    Receiver::ReceiverSession& session = makeSession();
    const std::string endpoint = "127.0.0.1:" + std::to_string(m_sender->port());
    Receiver::CommandFactory(&session).createConnectCommand(endpoint)->dispatch();
    // The connect thread's last call before it waits for the GUI thread,
    // which does not turn its event loop here.
    const bool reached =
        m_sender->log().waitFor(ScriptedSender::mainName, "getSyncTimeout", 1, std::chrono::seconds(60));

    QObject::disconnect(&session, nullptr, nullptr, nullptr);
    m_prompts.clear();
    m_sessions.clear();
    held->markDone();
    watcher.join();
    ASSERT_TRUE(reached);
    // The call may also have been cut before it reached the Sender.
    EXPECT_TRUE(held->doneWhileHeld || held->doneBeforeTheHold)
        << "ending the session waited for the held connectionComplete";
}

// The Sender asks for a reconnect and then holds the getId the reconnect
// thread polls it with: the user's disconnect cancels the thread, which
// closes the connection of that call, so the disconnect returns while the
// Sender still holds it.
TEST_F(HeldCallAuthenticationFlowTest, DisconnectDuringASenderAskedReconnectDoesNotWaitForItsHeldGetId)
{
    const FarTimeout farError("Network.Timeout.Error");
    const FarTimeout farDialog("Network.Timeout.Dialog");
    offer({SecurityNS::Anonymous});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    ASSERT_NO_FATAL_FAILURE(connectAndSettle(session, outcomes));
    const Receiver::IReceiverIntfPrx receiver = m_sender->security().receiver();
    ASSERT_TRUE(receiver);
    const auto held = std::make_shared<HeldUntilDone>();
    const auto armed = std::make_shared<std::atomic<bool>>(false);
    m_sender->script(ScriptedSender::securityName, "getId",
                     QxTest::OperationScript().onCall([held, armed](const Ice::Current&) {
                         if (armed->load())
                             held->holdHere();
                     }));
    // As the program's director does: the reconnect runs on the GUI thread.
    QObject::connect(
        &session, &Receiver::IReceiverSession::signalReconnect, &session,
        [&session](Receiver::IReceiverSession&, const std::string& cookie) {
            QMetaObject::invokeMethod(
                &session, [&session, cookie] { session.reconnect(cookie); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    std::thread watcher([held] { held->watch(); });
    armed->store(true);
    std::thread caller([receiver] {
        try {
            receiver->reconnect("cookie");
        } catch (const Ice::Exception&) {
            // the receiver closed the connection under the call
        }
    });
    const bool arrived =
        QxTest::processEventsUntil([&] { return held->arrived.isOpen(); }, HeldUntilDone::kGuardMs);
    if (arrived)
        session.disconnect(Receiver::DisconnectLocal);
    held->markDone();
    watcher.join();
    caller.join();
    ASSERT_TRUE(arrived) << "the reconnect's getId did not reach the Sender; getId calls: "
                         << m_sender->log().count(ScriptedSender::securityName, "getId")
                         << ", connected: " << session.isConnected() << ", connecting: " << session.isConnecting();
    EXPECT_TRUE(held->doneWhileHeld) << "the disconnect waited for the Sender's held getId";
    EXPECT_FALSE(session.isConnected());
}

// Exit while the Sender holds one of the calls the connect makes outside
// the security context's exchange: before the context exists (the cast to
// the security interface, its authenticator plug-ins, its methods), the
// Sender's id, or a fetch of the Sender's proxies. Ending the session
// cancels the connect, which closes the connection the call waits on, so the
// session goes while the Sender still holds the call.
TEST_F(HeldCallAuthenticationFlowTest, EndingTheSessionCancelsAHeldCallOutsideTheSecurityExchange)
{
    const FarTimeout farError("Network.Timeout.Error");
    const FarTimeout farDialog("Network.Timeout.Dialog");
    struct Case
    {
        const std::string& object;
        const char* operation;
        const char* authenticator; // asks for the Sender's plug-ins when set
    };
    const Case cases[] = {{ScriptedSender::securityName, "ice_isA", ""},
                          {ScriptedSender::securityName, "getAvailableAuthenticatorPlugins", "Acme"},
                          {ScriptedSender::securityName, "getSupportedAuthenticationMethods", ""},
                          {ScriptedSender::securityName, "getId", ""},
                          {ScriptedSender::mainName, "getDisplayIntf", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        offer({SecurityNS::Anonymous});
        const auto held = std::make_shared<HeldUntilDone>();
        m_sender->script(c.object, c.operation,
                         QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
        std::thread watcher([held] { held->watch(); });
        Receiver::ReceiverSession& session = makeSession();
        session.setAuthenticatorId(QString::fromLatin1(c.authenticator));
        Receiver::CommandFactory(&session).createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
            ->dispatch();
        const bool arrived = held->arrived.wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));

        QObject::disconnect(&session, nullptr, nullptr, nullptr);
        m_prompts.clear();
        m_sessions.clear();
        held->markDone();
        watcher.join();
        m_sender->script(c.object, c.operation, QxTest::OperationScript());
        EXPECT_TRUE(arrived) << "the connect did not reach the call";
        EXPECT_TRUE(held->doneWhileHeld) << "ending the session waited for the held call";
    }
}

// Ends one of the fixture's sessions (its prompt handler first) and says
// how long that took.
std::chrono::milliseconds endSession(std::vector<std::unique_ptr<Receiver::ReceiverSession>>& sessions,
                                     std::vector<std::unique_ptr<Receiver::CredentialPromptHandler>>& prompts,
                                     Receiver::ReceiverSession& session)
{
    const auto index = static_cast<std::ptrdiff_t>(
        std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.get() == &session; }) -
        sessions.begin());
    QObject::disconnect(&session, nullptr, nullptr, nullptr);
    const auto started = std::chrono::steady_clock::now();
    prompts.erase(prompts.begin() + index);
    sessions.erase(sessions.begin() + index);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

// Far below the wait a held call or the connect turn would cause.
constexpr std::chrono::milliseconds kPromptEnd{10000};

// One session holds the connect turn while the Sender holds its
// getDisplayProperties; a second session, whose connect thread waits for the
// turn, is deleted meanwhile. Its destructor cancels that wait and returns at
// once, and its thread, cancelled before it had the turn, never reaches the
// session: once the first session's call is released, only that session
// goes on to connect.
TEST_F(HeldCallAuthenticationFlowTest, EndingASessionThatWaitsForTheConnectTurnDoesNotWaitForTheTurn)
{
    const FarTimeout farError("Network.Timeout.Error");
    // Long enough that ending the session by a bound on the wait shows.
    const FarTimeout dialog("Network.Timeout.Dialog", 20000);
    offer({SecurityNS::Anonymous});
    const auto held = std::make_shared<HeldUntilDone>();
    m_sender->script(ScriptedSender::displayName, "getDisplayProperties",
                     QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
    std::thread watcher([held] { held->watch(); });
    const std::string endpoint = "127.0.0.1:" + std::to_string(m_sender->port());
    Receiver::ReceiverSession& first = makeSession();
    Outcomes firstOutcomes(first);
    Receiver::CommandFactory(&first).createConnectCommand(endpoint)->dispatch();
    const bool arrived = held->arrived.wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));

    Receiver::ReceiverSession& second = makeSession();
    Receiver::CommandFactory(&second).createConnectCommand(endpoint)->dispatch();
    // The second authentication runs beside the turn; its connect thread
    // waits for the turn meanwhile.
    const bool authenticated =
        arrived && m_sender->log().waitFor(ScriptedSender::mainName, "registerReceiver", 2, std::chrono::seconds(60));
    std::chrono::milliseconds ending{};
    {
        // A wait for the turn that the cancel does not end deadlocks: the
        // first session holds the turn until the GUI thread, which is
        // ending the second, takes its connect event.
        QxTest::HangGuard guard("deleting the session that waits for the connect turn", std::chrono::seconds(120));
        ending = endSession(m_sessions, m_prompts, second);
    }
    std::cout << "[ figure ] deleting the session waiting for the connect turn took " << ending.count() << " ms\n";
    held->markDone();
    watcher.join();
    ASSERT_TRUE(arrived) << "the first connect did not reach getDisplayProperties";
    ASSERT_TRUE(authenticated) << "the second session did not authenticate";
    EXPECT_TRUE(held->doneWhileHeld) << "ending the second session waited for the first one's held call";
    EXPECT_LT(ending.count(), kPromptEnd.count()) << "milliseconds";

    // The first connect goes on, alone.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return firstOutcomes.total() > 0; }, HeldUntilDone::kGuardMs));
    EXPECT_EQ(1, firstOutcomes.connected);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !first.isConnecting(); }, HeldUntilDone::kGuardMs));
    EXPECT_EQ(1u, m_sender->log().count(ScriptedSender::mainName, "getTransportCapabilities"))
        << "the deleted session's connect thread went on";
}

// Two sessions with the same Sender, and the Sender holds a call of the one
// on its display proxy: ending the other session, which closes its own
// connections, does not cut that call, which ends with the Sender's answer.
TEST_F(HeldCallAuthenticationFlowTest, EndingASessionCutsNoCallOfAnotherSessionWithTheSameSender)
{
    const FarTimeout farError("Network.Timeout.Error");
    const FarTimeout farDialog("Network.Timeout.Dialog");
    offer({SecurityNS::Anonymous});
    Receiver::ReceiverSession& kept = makeSession();
    Outcomes keptOutcomes(kept);
    ASSERT_NO_FATAL_FAILURE(connect(kept));
    Receiver::ReceiverSession& ended = makeSession();
    Outcomes endedOutcomes(ended);
    ASSERT_NO_FATAL_FAILURE(connect(ended));
    ASSERT_EQ(1, keptOutcomes.connected);
    ASSERT_EQ(1, endedOutcomes.connected);
    ASSERT_TRUE(kept.getProxyContainer());
    const Sender::ISenderDisplayIntfPrx display = kept.getProxyContainer()->getTwowaySenderDisplayPrx();
    ASSERT_TRUE(display);

    const auto held = std::make_shared<HeldUntilDone>();
    m_sender->script(ScriptedSender::displayName, "getDisplayProperties",
                     QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
    std::string outcome = "no answer";
    std::thread caller([display, &outcome] {
        try {
            const Sender::IDisplayPropertiesPtr properties = display->getDisplayProperties();
            outcome = properties ? "answered" : "answered without properties";
        } catch (const Ice::Exception& e) {
            outcome = e.ice_id();
        }
    });
    const bool arrived = held->arrived.wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));
    endSession(m_sessions, m_prompts, ended);
    held->release.open();
    caller.join();
    ASSERT_TRUE(arrived) << "the call did not reach the Sender";
    EXPECT_EQ("answered", outcome);
}

// A Sender that offers the UDP transport holds getKeloSenderIntf, the first
// call of the switch to it: ending the session cuts the call, and the cancel
// waits for no lock the switch holds, so the session goes at once, not when
// the call's time-out ends it.
TEST_F(HeldCallAuthenticationFlowTest, EndingTheSessionCutsAHeldSwitchToTheUdpTransport)
{
    const FarTimeout error("Network.Timeout.Error", 15000);
    const FarTimeout dialog("Network.Timeout.Dialog", 500);
    offer({SecurityNS::Anonymous});
    m_sender->script(ScriptedSender::mainName, "getTransportCapabilities",
                     QxTest::OperationScript().answer(std::string("transportype:keloudp;transporttype:tcp")));
    const auto held = std::make_shared<HeldUntilDone>();
    m_sender->script(ScriptedSender::mainName, "getKeloSenderIntf",
                     QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
    std::thread watcher([held] { held->watch(); });
    Receiver::ReceiverSession& session = makeSession();
    Receiver::CommandFactory(&session).createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))->dispatch();
    const bool arrived = held->arrived.wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));
    const std::chrono::milliseconds ending = endSession(m_sessions, m_prompts, session);
    std::cout << "[ figure ] deleting the session during a held getKeloSenderIntf took " << ending.count() << " ms\n";
    held->markDone();
    watcher.join();
    ASSERT_TRUE(arrived) << "the connect did not reach getKeloSenderIntf";
    EXPECT_TRUE(held->doneWhileHeld) << "ending the session waited for the held getKeloSenderIntf";
    EXPECT_LT(ending.count(), kPromptEnd.count()) << "milliseconds";
}

// The status thread pings the Sender until a sync pulse comes, and the
// Sender holds the ping: ending the session cancels the ping, and the wait
// for the status thread, which has no time limit, ends at once.
TEST_F(HeldCallAuthenticationFlowTest, EndingTheSessionCancelsTheStatusThreadsHeldPing)
{
    const FarTimeout farError("Network.Timeout.Error");
    const FarTimeout farDialog("Network.Timeout.Dialog");
    offer({SecurityNS::Anonymous});
    m_statusInterval = std::chrono::milliseconds(10);
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    ASSERT_NO_FATAL_FAILURE(connectAndSettle(session, outcomes));
    const auto held = std::make_shared<HeldUntilDone>();
    m_sender->script(ScriptedSender::mainName, "ice_ping",
                     QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
    std::thread watcher([held] { held->watch(); });
    const bool arrived =
        QxTest::processEventsUntil([&] { return held->arrived.isOpen(); }, HeldUntilDone::kGuardMs);
    const std::chrono::milliseconds ending = endSession(m_sessions, m_prompts, session);
    std::cout << "[ figure ] deleting the session during the status thread's held ping took " << ending.count()
              << " ms\n";
    held->markDone();
    watcher.join();
    ASSERT_TRUE(arrived) << "the status thread did not ping the Sender";
    EXPECT_TRUE(held->doneWhileHeld) << "ending the session waited for the status thread's held ping";
    EXPECT_LT(ending.count(), kPromptEnd.count()) << "milliseconds";
}

// The Sender's connection falls silent, and the status thread, holding the
// Sender's reconnect cookie, looks for a restarted Sender with a getId the
// Sender holds: the user's disconnect stops the thread, which closes that
// call's connection, so the disconnect returns while the Sender still holds
// it.
TEST_F(HeldCallAuthenticationFlowTest, DisconnectDoesNotWaitForTheStatusThreadsHeldLookForARestartedSender)
{
    const FarTimeout farError("Network.Timeout.Error");
    const FarTimeout farDialog("Network.Timeout.Dialog");
    offer({SecurityNS::Anonymous});
    m_statusInterval = std::chrono::milliseconds(10);
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    ASSERT_NO_FATAL_FAILURE(connectAndSettle(session, outcomes));
    const auto held = std::make_shared<HeldUntilDone>();
    m_sender->script(ScriptedSender::securityName, "getId",
                     QxTest::OperationScript().onCall([held](const Ice::Current&) { held->holdHere(); }));
    std::thread watcher([held] { held->watch(); });
    // One pulse, then none: the next checks find it late.
    session.setReconnectCookie("cookie");
    session.setWarningTimeout(1);
    session.markSyncPulse();
    const bool arrived =
        QxTest::processEventsUntil([&] { return held->arrived.isOpen(); }, HeldUntilDone::kGuardMs);
    if (arrived)
        session.disconnect(Receiver::DisconnectLocal);
    held->markDone();
    watcher.join();
    ASSERT_TRUE(arrived) << "the status thread did not look for a restarted Sender";
    EXPECT_TRUE(held->doneWhileHeld) << "the disconnect waited for the status thread's held getId";
    EXPECT_FALSE(session.isConnected());
}

// The Sender asks for a reconnect while its endImageUpdate waits in the
// call-back servant for the display to paint: the reconnect lets the servant
// go, and the call is answered then, not when its wait times out.
TEST_F(HeldCallAuthenticationFlowTest, ReconnectAnswersAnEndImageUpdateStillInFlight)
{
    // Longer than the wait below for the answer: only the reconnect ends the
    // servant's wait before it.
    const FarTimeout farError("Network.Timeout.Error", 2 * HeldUntilDone::kGuardMs);
    offer({SecurityNS::Anonymous});
    Receiver::ReceiverSession& session = makeSession();
    Outcomes outcomes(session);
    ASSERT_NO_FATAL_FAILURE(connectAndSettle(session, outcomes));
    const Receiver::IReceiverIntfPrx receiver = m_sender->security().receiver();
    ASSERT_TRUE(receiver);
    // The servant has told the display to paint and waits until it has; no
    // view paints here.
    const auto painting = std::make_shared<QxTest::Gate>();
    const QMetaObject::Connection told = QObject::connect(
        &m_model, &Receiver::DisplayModel::bufferEnd, &m_model, [painting] { painting->open(); },
        Qt::DirectConnection);
    const auto answered = std::make_shared<QxTest::Gate>();
    std::thread caller([receiver, answered] {
        try {
            receiver->endImageUpdate(0);
        } catch (const Ice::Exception&) {
            // the receiver closed the connection under the call
        }
        answered->open();
    });
    const bool waiting = painting->wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));
    if (waiting)
        Receiver::CommandFactory(&session).createReconnectCommand("cookie")->dispatch();
    const bool answeredByTheReconnect =
        waiting && answered->wait(std::chrono::milliseconds(HeldUntilDone::kGuardMs));
    QObject::disconnect(told);
    // The reconnect ends: the Sender kept its id, so there is no new one to
    // come back to.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !session.isConnecting(); }, HeldUntilDone::kGuardMs));
    session.disconnect(Receiver::DisconnectLocal);
    caller.join();
    ASSERT_TRUE(waiting) << "the Sender's endImageUpdate did not reach the display";
    EXPECT_TRUE(answeredByTheReconnect) << "the endImageUpdate still waited after the reconnect";
}

// The program's sessions: the facade's environment authenticates for real,
// the call-back servant drawing into the display model the program supplies.
TEST(ProgramSessionTest, FacadeEnvironmentConnectsToTheSender)
{
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator(QxAppTest::sslProperties());
    Receiver::IceFacade::instance()->setCommunicator(communicator);
    auto sender = std::make_unique<ScriptedSender>(QxAppTest::sslProperties());
    sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                   QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
    auto model = std::make_shared<Receiver::DisplayModel>();
    int modelsAsked = 0;
    Receiver::SessionEnvironment environment =
        Receiver::SessionEnvironment::fromIceFacade([&](Receiver::ReceiverSession&) {
            ++modelsAsked;
            return model;
        });
    environment.media = std::make_shared<Receiver::NullMediaStreamSetup>();
    {
        Receiver::ReceiverSession session(nullptr, "ReceiverSession", environment);
        EXPECT_EQ(1, modelsAsked);
        Outcomes outcomes(session);
        Receiver::CommandFactory(&session).createConnectCommand("127.0.0.1:" + std::to_string(sender->port()))
            ->dispatch();
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes.total() > 0; }, 30000));
        EXPECT_EQ(1, outcomes.connected);
        EXPECT_EQ(1u, sender->log().count(ScriptedSender::securityName, "authenticateAnonymous"));
        // The Sender's image calls reach the supplied model.
        ASSERT_TRUE(sender->security().receiver());
        sender->security().receiver()->changeDisplayResolution(new Sender::IDisplayProperties(64, 48));
        EXPECT_EQ(64, model->width());
        QObject::disconnect(&session, nullptr, nullptr, nullptr);
        session.disconnect(Receiver::DisconnectLocal);
    }
    sender.reset();
    Zindra::ZindraRegistry::instance()->remove("MediaControl");
    communicator->destroy();
}

// A session without its display model is a wiring error, reported to the
// caller: no model of the session's own that no window shows.
TEST(ProgramSessionTest, FacadeEnvironmentRefusesASessionWithoutItsDisplayModel)
{
    EXPECT_THROW(
        Receiver::SessionEnvironment::fromIceFacade(Receiver::SessionEnvironment::DisplayModelSource()),
        std::invalid_argument);
    Receiver::SessionEnvironment environment = Receiver::SessionEnvironment::fromIceFacade(
        [](Receiver::ReceiverSession&) { return std::shared_ptr<Receiver::DisplayModel>(); });
    environment.media = std::make_shared<Receiver::NullMediaStreamSetup>();
    EXPECT_THROW(Receiver::ReceiverSession(nullptr, "ReceiverSession", environment), std::logic_error);
}

} // namespace
