/*
 * Supplies the fixture and test doubles with which tests run real ReceiverSession objects.
 * makeSession fills a SessionEnvironment with lambdas that read the fixture's fields, so a test
 * steers sender id, clock, cursor and authentication result by changing those fields.
 * connectAndSettle starts the runner, whose authenticate step goes through handOff to give the
 * session its security context, callbacks and proxies, and then processes events until the connect
 * has ended. The doubles keep their counts and records in atomics or behind a mutex, since
 * sessions work on threads of their own. Sessions must end before the Sender, communicator and
 * fields they reach back into.
 */
#pragma once
// A receiver session against the scripted Sender with only authentication
// stood in: the test authentication answers a scripted result code and, for
// code 0, hands the session proxies to the scripted Sender's objects.
#include "session/IDeviceSessionFactory.h"
#include "session/IMediaControl.h"
#include "session/ReceiverSession.h"
#include "support/EventLoop.h"
#include "support/RouterProcess.h"
#include "support/ScriptedSender.h"

#include <Glacier2/Glacier2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QxSessionTest {

using namespace std::chrono_literals;

// Proxies to the scripted Sender's objects, on their own connection.
class TestProxyContainer : public Receiver::IProxyContainer
{
public:
    TestProxyContainer(QxTest::ScriptedSender& sender, const Ice::CommunicatorPtr& communicator,
                       const std::string& connectionId, std::atomic<int>* keloSwitches)
        : m_keloSwitches(keloSwitches)
    {
        // Ice shares a connection among proxies with the same connection id and opens another for
        // a different id, so the id decides which sessions share one.
        auto make = [&](const std::string& name) {
            return communicator->stringToProxy(sender.proxyString(name))->ice_connectionId(connectionId);
        };
        // An unchecked cast sends nothing; a checked one would ask the Sender for the type and add
        // traffic before the sequence starts.
        m_sender = Sender::ISenderIntfPrx::uncheckedCast(make(QxTest::ScriptedSender::mainName));
        m_display = Sender::ISenderDisplayIntfPrx::uncheckedCast(make(QxTest::ScriptedSender::displayName));
        m_codec = KvrCodec::ICodecIntfPrx::uncheckedCast(make(QxTest::ScriptedSender::codecName));
        m_lens = Sender::IIceSenderLensPrx::uncheckedCast(make(QxTest::ScriptedSender::lensName));
    }
    Sender::ISenderIntfPrx getTwowaySenderPrx() override { return m_sender; }
    Sender::ISenderIntfPrx getOnewaySenderPrx() override
    {
        // ice_oneway returns a new proxy of the base type, hence the second cast; m_sender itself
        // stays twoway.
        return Sender::ISenderIntfPrx::uncheckedCast(m_sender->ice_oneway());
    }
    Sender::ISenderDisplayIntfPrx getTwowaySenderDisplayPrx() override { return m_display; }
    Sender::ISenderDisplayIntfPrx getOnewaySenderDisplayPrx() override
    {
        return Sender::ISenderDisplayIntfPrx::uncheckedCast(m_display->ice_oneway());
    }
    KvrCodec::ICodecIntfPrx getCodecPrx() override { return m_codec; }
    Sender::IIceSenderLensPrx getLensPrx() override { return m_lens; }
    // Null is enough with RecordingMediaSetup, which ignores the proxy it is given.
    MediaStream::IStreamControlPrx getStreamControlPrx() override { return nullptr; }
    // Switches nothing; it counts the request in the fixture's keloSwitches.
    void initKelo(const Receiver::SenderCallCut&) override { ++*m_keloSwitches; }

private:
    // Not owned: the counter has to outlive the container, as the fixture's does.
    std::atomic<int>* m_keloSwitches;
    Sender::ISenderIntfPrx m_sender;
    Sender::ISenderDisplayIntfPrx m_display;
    KvrCodec::ICodecIntfPrx m_codec;
    Sender::IIceSenderLensPrx m_lens;
};

// What the security contexts leave behind. Sessions delete their contexts, so the results live in
// this shared record, which the fixture can still read afterwards.
struct SecurityRecord
{
    std::atomic<int> deleted{0};
    std::atomic<int> clearedCredentials{0};
    // Overwritten at each deletion, so it tells about the latest context only.
    std::atomic<bool> unreachableAtDeletion{false};
};

class TestSecurityContext : public Receiver::ISessionSecurityContext
{
public:
    explicit TestSecurityContext(std::shared_ptr<SecurityRecord> record) : m_record(std::move(record)) {}
    ~TestSecurityContext() override
    {
        // Written before the count goes up, so a test that waits for deleted to rise then finds
        // the flag already set.
        m_record->unreachableAtDeletion = !m_reachable;
        ++m_record->deleted;
    }
    void clearStoredCredentials() override { ++m_record->clearedCredentials; }
    void setSenderReachable(bool reachable) override { m_reachable = reachable; }
    void closeSenderConnection() override {}

private:
    std::shared_ptr<SecurityRecord> m_record;
    // A context deleted without any setSenderReachable call therefore counts as reachable.
    bool m_reachable = true;
};

class TestCallbacks : public Receiver::IReceiverCallbacks
{
public:
    // Takes the first listed codec whose value is 0 to 3, so the Sender's order decides: a list of
    // 3, 1 gives 3. An empty list, or one with other values only, gives 2.
    KvrCodec::ImageCodec chooseCodec(const KvrCodec::ImageCodecSeq& codecs) override
    {
        for (KvrCodec::ImageCodec c : codecs)
            if (c == KvrCodec::ImageCodec(2) || c == KvrCodec::ImageCodec(1) || c == KvrCodec::ImageCodec(3) ||
                c == KvrCodec::ImageCodec(0))
                return c;
        return KvrCodec::ImageCodec(2);
    }
    int getAverageCopiesPerUpdate() override { return copies; }
    void setImageFinished() override {}
    void prepareForDisconnect() override { ++prepared; }
    KvrCodec::ImageCodec getCodec() override { return KvrCodec::ImageCodec(codec.load()); }
    KvrUtils::CSignal<KvrCodec::ImageCodec>& codecSignal() override { return signal; }

    std::atomic<int> copies{1};
    std::atomic<int> prepared{0};
    // Held as an int and cast in getCodec; tests can change it while a session reads it.
    std::atomic<int> codec{0};
    KvrUtils::CSignal<KvrCodec::ImageCodec> signal;
};

// The media control in the registry, recording its calls as
// "pauseAllStreams 3" and the like.
class RecordingMediaControl : public Receiver::IMediaControl
{
public:
    void destroyAllStreams(int sessionId, const Receiver::SenderCallCut&) override
    {
        record("destroyAllStreams", sessionId);
    }
    void destroyAllStreamsWithoutCommunication(int sessionId) override
    {
        record("destroyAllStreamsWithoutCommunication", sessionId);
    }
    void pauseAllStreams(int sessionId, const Receiver::SenderCallCut&) override
    {
        record("pauseAllStreams", sessionId);
    }
    void resumeAllStreams(int sessionId, const Receiver::SenderCallCut&) override
    {
        record("resumeAllStreams", sessionId);
    }
    void setQuality(int sessionId, int quality, const Receiver::SenderCallCut&) override
    {
        // Quality 80 for session 3 is recorded as "setQuality 3 80".
        record("setQuality", sessionId, " " + std::to_string(quality));
    }
    // Returns a copy made under the lock, so a test can look through it while calls are still
    // being recorded.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void record(const char* call, int sessionId, const std::string& more = std::string())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The parentheses make a std::string first; without them this would try to add two
        // character pointers, which does not compile.
        m_calls.push_back(call + (" " + std::to_string(sessionId)) + more);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Stands in for the real authentication. What it answers and what it hands over come from two
// functions, so the fixture decides both at the time of the run.
class TestAuthentication : public Receiver::AuthenticationRunner
{
public:
    TestAuthentication(Receiver::ReceiverSession& session, std::function<Receiver::AuthenticationResult()> result,
                       std::function<void(Receiver::ReceiverSession&)> handOff)
        : m_session(session), m_result(std::move(result)), m_handOff(std::move(handOff))
    {
    }
    // Joined here and not left to the base: a run still under way uses the overrides and members
    // of this class, which are gone once this destructor has finished.
    ~TestAuthentication() override { join(); }

    // Counts authenticate only, so a reauthentication does not show in it.
    std::atomic<int> runs{0};

protected:
    Receiver::AuthenticationResult authenticate(const std::string&, int) override
    {
        ++runs;
        Receiver::AuthenticationResult result = m_result();
        // The hand-over comes before the return, so the session has its proxies by the time it
        // learns of the success. Other codes hand over nothing.
        if (result.code == 0)
            m_handOff(m_session);
        return result;
    }
    // Ignores the scripted result: it hands over fresh objects and reports the default result,
    // whose code 0 means success.
    Receiver::AuthenticationResult reauthenticate(const std::string&, int, const std::string&) override
    {
        m_handOff(m_session);
        return Receiver::AuthenticationResult();
    }

private:
    Receiver::ReceiverSession& m_session;
    std::function<Receiver::AuthenticationResult()> m_result;
    std::function<void(Receiver::ReceiverSession&)> m_handOff;
};

// Records the names of the calls in order, without their arguments, and sets up no media.
class RecordingMediaSetup : public Receiver::IMediaStreamSetup
{
public:
    void createMediaControl(int, const MediaStream::IStreamControlPrx&,
                            std::shared_ptr<const Receiver::SenderDisplaySize>, const Receiver::SenderCallCut&) override
    {
        record("createMediaControl");
    }
    int detectConnectionType(int, const std::string&, const MediaStream::IStreamControlPrx&,
                             const Receiver::SenderCallCut&) override
    {
        record("detectConnectionType");
        // Whatever the test has stored in connectionType, 0 unless changed.
        return connectionType;
    }
    void enableMediaStream(int, const std::string&, int, bool, const MediaStream::IStreamControlPrx&,
                           const Receiver::SenderCallCut&) override
    {
        record("enableMediaStream");
    }
    void startAllStreams(int, const Receiver::SenderCallCut&) override { record("startAllStreams"); }
    void removeConsumerFactory(int) override { record("removeConsumerFactory"); }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::atomic<int> connectionType{0};

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A clock the test moves.
class TestClock
{
public:
    IceUtil::Time now() const { return IceUtil::Time::milliSeconds(m_ms); }
    // The sole way this time moves: after advance(3000) a new clock reads 5003000 ms.
    void advance(int64_t ms) { m_ms += ms; }

private:
    // Atomic because sessions may read the time on their threads while the test moves it.
    std::atomic<int64_t> m_ms{5000000};
};

class ConnectFixture : public ::testing::Test
{
protected:
    ConnectFixture() : communicator(QxTest::makeIceCommunicator()) {}

    ~ConnectFixture() override
    {
        // Listeners of the test body are gone: the last disconnects report to nobody.
        for (auto& session : sessions)
            QObject::disconnect(session.get(), nullptr, nullptr, nullptr);
        // The sessions' proxies and environment lambdas lead to the Sender, the communicator and
        // this fixture, so they go while all of these still exist.
        sessions.clear();
        sender.reset();
        // Ice requires an explicit destroy before the last reference to a communicator is
        // released.
        communicator->destroy();
    }

    // The reference stays valid when more sessions are made, since the vector holds pointers; it
    // ends with sessions.clear() or destroy(). Communicator, media, devices and intervals are
    // taken over here, so a test must change them beforehand.
    Receiver::ReceiverSession& makeSession()
    {
        Receiver::SessionEnvironment environment;
        environment.communicator = communicator;
        // The hook gets the number of this probe, starting at 1, and runs before senderId is read,
        // so it can change the answer to the very probe that called it. It runs under idMutex and
        // must not take it again.
        environment.getIdOfSender = [this](const std::string&, int, const Receiver::SessionEnvironment::ConnectionWatch&) {
            std::lock_guard<std::mutex> lock(idMutex);
            ++idProbes;
            if (onProbe)
                onProbe(idProbes);
            return senderId;
        };
        environment.media = media;
        environment.devices = devices;
        // The fixture keeps a share of the runner, so tests can read its run count, in the order
        // in which the sessions' runners were made.
        environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            auto runner = std::make_shared<TestAuthentication>(
                session, [this] { return authenticationResult; },
                [this](Receiver::ReceiverSession& s) { handOff(s); });
            runners.push_back(runner);
            return runner;
        };
        environment.senderPollInterval = pollInterval;
        environment.statusInterval = statusInterval;
        // Goes through the lambda, so moving the fixture's clock later reaches sessions that
        // already exist.
        environment.clock = [this] { return clock.now(); };
        environment.localCursorPosition = [this] {
            std::lock_guard<std::mutex> lock(cursorMutex);
            return localCursor;
        };
        sessions.push_back(std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment));
        return *sessions.back();
    }

    // Runs for each successful authentication and each reauthentication, so a retry gets a new
    // context and new proxies. The id is always "sender-1", not senderId: that difference is how a
    // probe answering "sender-2" looks like another Sender. Session number 3 uses connection
    // "session-3".
    void handOff(Receiver::ReceiverSession& session)
    {
        // Behind a router every session's calls share the router's connection.
        const std::string connectionId =
            routed ? std::string() : "session-" + std::to_string(session.getSessionNumber());
        session.setAuthenticated(std::make_unique<TestSecurityContext>(security), "sender-1", callbacks,
                                 std::make_unique<TestProxyContainer>(*sender, communicator, connectionId,
                                                                      &keloSwitches));
    }

    // Runs the connect command's steps and the GUI thread until the connect
    // thread has ended.
    void connectAndSettle(Receiver::ReceiverSession& session)
    {
        session.getAuthenticationProvider()->start("127.0.0.1", sender->port());
        session.connect("127.0.0.1", sender->port());
        // A failed ASSERT leaves only this helper, so the calling test goes on and has to check
        // the session's state itself.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session.isConnecting(); }, 30000));
    }

    // A new session, connected and settled.
    Receiver::ReceiverSession& connectedSession()
    {
        Receiver::ReceiverSession& session = makeSession();
        connectAndSettle(session);
        // ASSERT needs a function returning void, so a session that did not connect is reported
        // here but still returned.
        EXPECT_TRUE(session.isConnected());
        return session;
    }

    // Deletes a session of the fixture's, as its owner does.
    void destroy(Receiver::ReceiverSession& session)
    {
        // The session must be one that this fixture holds: otherwise the search yields end(),
        // which erase does not accept. The caller's reference is dead afterwards.
        sessions.erase(std::find_if(sessions.begin(), sessions.end(),
                                    [&](const auto& kept) { return kept.get() == &session; }));
    }

    // From here on the fixture's communicator reaches the Sender through a
    // real glacier2router of the test's own, with a router session made;
    // skips the test where no router can run. A call the Sender holds ends
    // only at an invocation time-out far past any wait that cuts it.
    void routeThroughARouter()
    {
        // Skips and failed asserts return from this function only; the test must check for them
        // before it goes on.
        if (QxTest::underThreadSanitizer())
            GTEST_SKIP() << "starting the router forks, which is not safe under ThreadSanitizer";
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program() << " is not installed (Debian package zeroc-glacier2)";
        router = std::make_unique<QxTest::RouterProcess>();
        const std::string routerProxy = router->start("QxGlacier2/NullPermissionsVerifier");
        ASSERT_FALSE(routerProxy.empty()) << "glacier2router did not start";
        // Sessions keep the communicator they were made with, so this has to happen before the
        // first makeSession.
        communicator->destroy();
        communicator = QxTest::makeIceCommunicator(
            {{"Ice.Default.Router", routerProxy}, {"Ice.Default.InvocationTimeout", "120000"}});
        // Glacier2 forwards a client's requests only after a router session exists, so it is
        // created before anything is sent to the Sender.
        Glacier2::RouterPrx::checkedCast(communicator->getDefaultRouter())->createSession("user", "password");
        // From now on handOff leaves the connection id empty.
        routed = true;
    }

    // The Sender falls silent and comes back restarted under another id: a
    // connected session that holds the cookie then asks for a reconnect
    // (once its status thread looks, every statusInterval).
    void restartSender(Receiver::ReceiverSession& session, const std::string& cookie)
    {
        session.setReconnectCookie(cookie);
        {
            // A session may be probing for the id on another thread at this moment.
            std::lock_guard<std::mutex> lock(idMutex);
            senderId = "sender-2";
        }
        // The order matters: the pulse is stamped with the present time and the clock then moves,
        // which makes it 3 s old. Advancing first would leave a fresh pulse and no silence to
        // notice.
        session.markSyncPulse();
        clock.advance(3000);
    }

    // Tests may replace it before connecting; the hand-over uses whichever Sender is here at that
    // time.
    std::unique_ptr<QxTest::ScriptedSender> sender = std::make_unique<QxTest::ScriptedSender>();
    Ice::CommunicatorPtr communicator;
    // The communicator reaches the Sender through a router (routeThroughARouter),
    // which outlives the sessions.
    bool routed = false;
    std::unique_ptr<QxTest::RouterProcess> router;
    std::shared_ptr<RecordingMediaSetup> media = std::make_shared<RecordingMediaSetup>();
    // The device sessions' factory of the sessions made (null: the process's).
    std::shared_ptr<KvrCore::IDeviceSessionFactory> devices;
    std::shared_ptr<SecurityRecord> security = std::make_shared<SecurityRecord>();
    std::shared_ptr<TestCallbacks> callbacks = std::make_shared<TestCallbacks>();
    // Untouched, it has code 0, so sessions connect unless a test sets another code.
    Receiver::AuthenticationResult authenticationResult;
    std::atomic<int> keloSwitches{0};
    std::mutex idMutex;
    std::string senderId = "sender-1";
    // Counted over all sessions of the fixture and raised under idMutex.
    int idProbes = 0;
    std::function<void(int)> onProbe;
    std::chrono::milliseconds pollInterval{5};
    std::chrono::milliseconds statusInterval{1000};
    TestClock clock;
    // The local mouse cursor's position as the sessions read it.
    std::mutex cursorMutex;
    QPoint localCursor{-1, -1};
    std::vector<std::shared_ptr<TestAuthentication>> runners;
    // Declared last, so that even by member order the sessions would be destroyed before what they
    // use.
    std::vector<std::unique_ptr<Receiver::ReceiverSession>> sessions;
};

} // namespace QxSessionTest
