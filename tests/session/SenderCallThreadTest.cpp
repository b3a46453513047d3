// The calls the GUI thread asks of the Sender (the image prefetch question
// of a connect, the settings) go out on the session's Sender-call thread:
// against a Sender that holds one, the asking returns at once, the GUI
// thread's event loop keeps turning, and a disconnect and the session's end
// cut the held call instead of waiting for it. A flood of the same setting
// while one is held sends the Sender the held one and the last, no more. A
// device sub-session's question goes the same way, and its answer comes
// back on the GUI thread. A disconnect tells the device sessions' peers
// goodbye without waiting for a Sender that takes no new connection. The
// display view's resolution request at connect, with resolution matching
// on, goes on the Sender-call thread too, and its answer still sizes the
// frame on the GUI thread.
#include "ConnectTestSupport.h"

#include "app/LogCapture.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/IScreenGeometry.h"
#include "support/Gate.h"
#include "support/Since.h"
#include "support/StallWatch.h"

#include <KvrKeybdMouse/KeybdMouseSessionIceIntf.h>
#include <Sender/ISenderDisplayIntf.h>

#include <Ice/AsyncResult.h>
#include <Ice/Instrumentation.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QxSessionTest {
namespace {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

using QxTest::since;
using QxTest::StallWatch;

// The display view's side of a real session: its requests go to the
// session, its error reports are counted (GUI thread).
class ViewSessionOf : public Receiver::IDisplayViewSession
{
public:
    explicit ViewSessionOf(Receiver::ReceiverSession& session) : m_session(session) {}
    int sessionId() const override { return m_session.getSessionNumber(); }
    bool isConnected() const override { return m_session.isConnected(); }
    void requestDisplayResolution(int x, int y, int width, int height) override
    {
        m_session.requestDisplayResolution(x, y, width, height);
    }
    bool hasKeybdMouseSession() const override { return false; }
    void setMouseSync(bool, std::function<void(bool)> answered) override { answered(false); }
    bool isRelativeMouseMoveSupported() override { return false; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    void reportError(int code) override { errors.push_back(code); }
    void floorOwnerChanged(bool) override {}
    bool registerRawMouseInput() override { return false; }

    std::vector<int> errors;

private:
    Receiver::ReceiverSession& m_session;
};

// Resolution matching on: the view asks for the local desktop's size.
class MatchingSettings : public Receiver::IDisplayViewSettings
{
public:
    bool boolValue(const std::string& key, int) const override { return key == "IsMatchReceiverResolutionEnabled"; }
    int intValue(const std::string& key, int) const override
    {
        auto it = ints.find(key);
        return it == ints.end() ? 0 : it->second;
    }
    void setIntValue(const std::string& key, int, int value) override { ints[key] = value; }
    bool touchPreference() const override { return false; }
    std::map<std::string, int> ints;
};

// One 1600 x 900 screen.
class OneDesktop : public Receiver::IScreenGeometry
{
public:
    int numScreens() const override { return 1; }
    QRect virtualGeometry() const override { return QRect(0, 0, 1600, 900); }
    QRect screenGeometry(int) const override { return QRect(0, 0, 1600, 900); }
    QRect availableGeometryAt(const QPoint&) const override { return QRect(0, 0, 1600, 900); }
};

// A session with its display model and view, the view matching the local
// desktop's resolution. The session ends first, as the program retires its
// sessions before any view goes.
struct ShownSession
{
    explicit ShownSession(Receiver::ReceiverSession& s)
        : session(s), viewSession(s), view(&viewSession, nullptr, "view", model.get(), &settings, &desktop)
    {
        session.setDisplayModel(model);
        session.setDisplayView(&view);
    }
    QSize frame() const { return QSize(model->width(), model->height()); }

    Receiver::ReceiverSession& session;
    const std::shared_ptr<Receiver::DisplayModel> model = std::make_shared<Receiver::DisplayModel>();
    ViewSessionOf viewSession;
    MatchingSettings settings;
    OneDesktop desktop;
    Receiver::DisplayView view;
};

// The receiver communicator's observer: counts the invocations begun, by
// operation, and observes nothing else. It can stop the next invocation of
// an operation inside its begin_, on the invoking thread, before the
// invocation is sent or handed to the caller: it says so (reached) and goes
// on once the test lets it (resume; at most 20 s).
class InvocationsBegun : public Ice::Instrumentation::CommunicatorObserver
{
public:
    struct Pause
    {
        QxTest::Gate reached;
        QxTest::Gate resume;
    };

    int count(const std::string& operation)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_begun[operation];
    }

    std::shared_ptr<Pause> pauseNext(const std::string& operation)
    {
        auto pause = std::make_shared<Pause>();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pauses[operation] = pause;
        return pause;
    }

    Ice::Instrumentation::ObserverPtr getConnectionEstablishmentObserver(const Ice::EndpointPtr&,
                                                                         const std::string&) override
    {
        return nullptr;
    }
    Ice::Instrumentation::ObserverPtr getEndpointLookupObserver(const Ice::EndpointPtr&) override { return nullptr; }
    Ice::Instrumentation::ConnectionObserverPtr
    getConnectionObserver(const Ice::ConnectionInfoPtr&, const Ice::EndpointPtr&,
                          Ice::Instrumentation::ConnectionState,
                          const Ice::Instrumentation::ConnectionObserverPtr&) override
    {
        return nullptr;
    }
    Ice::Instrumentation::ThreadObserverPtr getThreadObserver(const std::string&, const std::string&,
                                                              Ice::Instrumentation::ThreadState,
                                                              const Ice::Instrumentation::ThreadObserverPtr&) override
    {
        return nullptr;
    }
    Ice::Instrumentation::InvocationObserverPtr getInvocationObserver(const Ice::ObjectPrx&,
                                                                      const std::string& operation,
                                                                      const Ice::Context&) override
    {
        std::shared_ptr<Pause> pause;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_begun[operation];
            const auto it = m_pauses.find(operation);
            if (it != m_pauses.end()) {
                pause = it->second;
                m_pauses.erase(it);
            }
        }
        if (pause) {
            pause->reached.open();
            pause->resume.wait(20s);
        }
        return nullptr;
    }
    Ice::Instrumentation::DispatchObserverPtr getDispatchObserver(const Ice::Current&, Ice::Int) override
    {
        return nullptr;
    }
    void setObserverUpdater(const Ice::Instrumentation::ObserverUpdaterPtr&) override {}

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_begun;
    std::map<std::string, std::shared_ptr<Pause>> m_pauses;
};

class SenderCallThreadTest : public ConnectFixture
{
protected:
    ~SenderCallThreadTest() override
    {
        for (const auto& gate : m_gates)
            gate->open();
    }

    // The Sender holds the operation until the test ends (at most 20 s, so
    // that a receiver that waits for it fails the test instead of hanging
    // it); the count says how many calls arrived.
    std::shared_ptr<std::atomic<int>> hold(const std::string& object, const std::string& operation)
    {
        auto gate = std::make_shared<QxTest::Gate>();
        m_gates.push_back(gate);
        auto arrived = std::make_shared<std::atomic<int>>(0);
        sender->script(object, operation, OperationScript().onCall([gate, arrived](const Ice::Current&) {
            ++*arrived;
            gate->wait(20s);
        }));
        return arrived;
    }

    // From here on the sessions made call the Sender through a communicator
    // with the observer.
    IceUtil::Handle<InvocationsBegun> observeInvocations()
    {
        const IceUtil::Handle<InvocationsBegun> begun = new InvocationsBegun;
        communicator->destroy();
        communicator = QxTest::makeIceCommunicator({}, begun);
        return begun;
    }

    // Whether a job posted now to the session's Sender-call thread runs
    // within 10 s: the jobs run one at a time in the order posted, so the
    // thread has ended every job posted before (a two-way call of one has
    // had its answer or failed).
    static bool senderCallThreadRunsANewJob(Receiver::ReceiverSession& session)
    {
        const auto ran = std::make_shared<QxTest::Gate>();
        session.postDeviceCall(Receiver::IReceiverSession::DeviceCall::Create, [ran] { ran->open(); });
        return QxTest::processEventsUntil([&] { return ran->isOpen(); }, 10000);
    }

    // The Sender reads nothing more, on any connection, and the session's
    // own connection (its proxies' connection id) has more to send than the
    // sockets' buffers take: a call on it, one-way too, is not sent until
    // the connection closes. The calls that fill it, the last one first to
    // go unsent.
    std::vector<Ice::AsyncResultPtr> stopReading(Receiver::ReceiverSession& session)
    {
        sender->adapter()->hold();
        const Ice::ObjectPrx main = communicator->stringToProxy(sender->proxyString(ScriptedSender::mainName))
                                        ->ice_connectionId("session-" + std::to_string(session.getSessionNumber()))
                                        ->ice_oneway();
        // 32 MB in parts the Sender takes once it reads again.
        Ice::ByteSeq part;
        {
            Ice::OutputStream out(communicator);
            out.startEncapsulation();
            out.write(Ice::ByteSeq(512 * 1024));
            out.endEncapsulation();
            out.finished(part);
        }
        std::vector<Ice::AsyncResultPtr> filling;
        for (int i = 0; i < 64; ++i)
            filling.push_back(main->begin_ice_invoke("fill", Ice::Normal, part));
        return filling;
    }

private:
    std::vector<std::shared_ptr<QxTest::Gate>> m_gates;
};

TEST_F(SenderCallThreadTest, AHeldCallNeitherStallsTheGuiThreadNorHoldsUpTheDisconnectOrTheEnd)
{
    const auto makeKeybdMouse = [](Receiver::ReceiverSession& s) {
        s.postDeviceCall(Receiver::IReceiverSession::DeviceCall::Create, [&s] { s.createKeybdMouseSession(); });
    };
    struct Row
    {
        std::string object;
        const char* operation;
        std::function<void(Receiver::ReceiverSession&)> ask;
        bool disconnectFirst; // else the session ends while the call is held
    };
    const Row rows[] = {
        {ScriptedSender::displayName, "isImagePrefetchEnabled",
         [](Receiver::ReceiverSession& s) { s.setMaxImageUpdateRequests(4); }, true},
        {ScriptedSender::displayName, "isImagePrefetchEnabled",
         [](Receiver::ReceiverSession& s) { s.setMaxImageUpdateRequests(4); }, false},
        {ScriptedSender::displayName, "setExperienceMode",
         [](Receiver::ReceiverSession& s) { s.setExperienceMode("AdjustImageQuality"); }, true},
        {ScriptedSender::displayName, "setMinimumImageQuality",
         [](Receiver::ReceiverSession& s) { s.setMinimumImageQuality(40); }, false},
        {ScriptedSender::displayName, "setMinimumUpdateRate",
         [](Receiver::ReceiverSession& s) { s.setMinimumUpdateRate(25); }, true},
        {ScriptedSender::displayName, "setDesiredBandwidth",
         [](Receiver::ReceiverSession& s) { s.setDesiredBandwidth(5000); }, false},
        {ScriptedSender::codecName, "setQualityBoost",
         [](Receiver::ReceiverSession& s) { s.slotSetQualityBoost(true); }, true},
        // The device sub-sessions a connect makes ask the Sender for their
        // device sessions.
        {ScriptedSender::sessionName, "createKeybdMouseDevice", makeKeybdMouse, true},
        {ScriptedSender::sessionName, "createKeybdMouseDevice", makeKeybdMouse, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + (row.disconnectFirst ? ", disconnect" : ", end"));
        Receiver::ReceiverSession& session = connectedSession();
        const auto arrived = hold(row.object, row.operation);
        StallWatch watch;

        auto start = std::chrono::steady_clock::now();
        row.ask(session);
        row.ask(session); // a second one waits behind the held one
        const auto asked = since(start);
        EXPECT_LT(asked.count(), 2000) << "ms";
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() >= 1; }, 30000));
        QxTest::processEventsUntil([] { return false; }, 300); // the loop turns while the call is held
        const auto stall = watch.longest();
        EXPECT_LT(stall.count(), 2000) << "ms, the longest stall";

        std::chrono::milliseconds disconnected{0};
        if (row.disconnectFirst) {
            start = std::chrono::steady_clock::now();
            session.disconnect(Receiver::DisconnectLocal);
            disconnected = since(start);
            EXPECT_LT(disconnected.count(), 2000) << "ms";
        }
        start = std::chrono::steady_clock::now();
        destroy(session);
        const auto ended = since(start);
        EXPECT_LT(ended.count(), 2000) << "ms";
        std::cout << "[ measured ] " << row.operation << ": asked in " << asked.count() << " ms, longest stall "
                  << stall.count() << " ms, disconnect " << disconnected.count() << " ms, end " << ended.count()
                  << " ms" << std::endl;
        EXPECT_EQ(1, arrived->load()); // the waiting one never went out
        sender->script(row.object, row.operation, OperationScript());
    }
}

// A one-way call of the Sender-call thread (the codec quality, the sync
// time-out the connect tells) waits while a Sender that reads nothing leaves
// it unsent: the session's end cuts it, and ends at once.
TEST_F(SenderCallThreadTest, AOnewayCallASenderThatReadsNothingLeavesUnsentDoesNotHoldUpTheEnd)
{
    const IceUtil::Handle<InvocationsBegun> begun = observeInvocations();
    struct Row
    {
        const char* operation;
        bool whileConnecting; // else asked of a connected session
    };
    const Row rows[] = {{"setQualityFactor", false}, {"setSyncTimeout", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        Receiver::ReceiverSession& session = makeSession();
        const int before = begun->count(row.operation);
        std::vector<Ice::AsyncResultPtr> filling;
        if (row.whileConnecting) {
            // The Sender stops reading before it answers the connect's last
            // question: the session tells it the sync time-out once connected.
            const auto answer = std::make_shared<QxTest::Gate>();
            const auto asked = std::make_shared<std::atomic<bool>>(false);
            sender->script(ScriptedSender::mainName, "getSyncTimeout",
                           OperationScript().onCall([answer, asked](const Ice::Current&) {
                               *asked = true;
                               answer->wait(20s);
                           }));
            session.getAuthenticationProvider()->start("127.0.0.1", sender->port());
            session.connect("127.0.0.1", sender->port());
            const bool questioned = QxTest::processEventsUntil([&] { return asked->load(); }, 30000);
            if (questioned)
                filling = stopReading(session);
            answer->open();
            ASSERT_TRUE(questioned) << "the connect never asked for the sync time-out";
        } else {
            connectAndSettle(session);
            ASSERT_TRUE(session.isConnected());
            filling = stopReading(session);
            session.slotSetCodecQuality(50);
        }
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return begun->count(row.operation) > before; }, 30000))
            << "the session never made the call";
        EXPECT_FALSE(filling.back()->isSent()) << "the sockets' buffers took everything: the call went out";

        // Should the end wait for the call, the Sender reads again after a
        // while, so that the test fails instead of hanging.
        QxTest::Gate ended;
        std::thread release([&] {
            if (!ended.wait(10s))
                sender->adapter()->activate();
        });
        const auto start = std::chrono::steady_clock::now();
        destroy(session);
        const auto took = since(start);
        ended.open();
        release.join();
        EXPECT_LT(took.count(), 5000) << "ms, the end";
        std::cout << "[ measured ] " << row.operation << " unsent: end " << took.count() << " ms" << std::endl;
        sender->adapter()->activate();
        sender->script(ScriptedSender::mainName, "getSyncTimeout", OperationScript());
    }
}

// A disconnect that cuts after a job of the Sender-call thread has found the
// session connected, but before the job's call is begun: the call still
// goes out, and the Sender holds it, but the cut ends it all the same, so
// that the thread takes its next job at once and the end does not wait.
TEST_F(SenderCallThreadTest, ACallBegunAfterACutThatCameWhileItsJobRanIsEndedByThatCut)
{
    const IceUtil::Handle<InvocationsBegun> begun = observeInvocations();
    Receiver::ReceiverSession& session = connectedSession();
    const auto arrived = hold(ScriptedSender::displayName, "setMinimumImageQuality");
    const auto pause = begun->pauseNext("setMinimumImageQuality");
    session.setMinimumImageQuality(40);
    const bool reached = QxTest::processEventsUntil([&] { return pause->reached.isOpen(); }, 30000);
    if (reached)
        session.disconnect(Receiver::DisconnectLocal);
    pause->resume.open();
    ASSERT_TRUE(reached) << "the job never began its call";
    // On the idle connection begin_ writes the request before it returns.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() == 1; }, 30000))
        << "the call begun after the cut never reached the Sender";
    EXPECT_TRUE(senderCallThreadRunsANewJob(session)) << "the call begun after the cut still waits for the Sender";
    const auto start = std::chrono::steady_clock::now();
    destroy(session);
    EXPECT_LT(since(start).count(), 2000) << "ms, the end";
}

// A call asked while the Sender holds another, then a disconnect: the held
// one ends, and the one asked is never begun (so it cannot reach the
// Sender), though the proxy it would go through (the asker's own) is still
// good. A call begun and cancelled at once may or may not have been written
// already: only the beginning tells every time.
TEST_F(SenderCallThreadTest, ACallAskedBeforeADisconnectNeverReachesTheSender)
{
    Receiver::ReceiverSession& session = connectedSession();
    const auto held = hold(ScriptedSender::displayName, "setMinimumImageQuality");
    session.setMinimumImageQuality(40);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return held->load() == 1; }, 30000));
    const auto device =
        sender->proxyOn<KvrKeybdMouse::KeybdMouseSessionIceIntfPrx>(communicator, ScriptedSender::keybdMouseName);
    const auto begun = std::make_shared<std::atomic<int>>(0);
    session.askDevice(
        Receiver::IReceiverSession::DeviceQuestion::MouseSync,
        [device, begun] {
            ++*begun;
            return device->begin_setMouseSync(true);
        },
        [device](const Ice::AsyncResultPtr& call) {
            try {
                device->end_setMouseSync(call);
                return true;
            } catch (const Ice::Exception&) {
                return false;
            }
        },
        [](bool) {});
    session.disconnect(Receiver::DisconnectLocal);
    // Had the question gone out, the Sender has answered it by now.
    // The thread runs jobs in the order posted: the question's has had its turn.
    ASSERT_TRUE(senderCallThreadRunsANewJob(session)) << "the held call still holds the Sender-call thread";
    EXPECT_EQ(0, begun->load()) << "the question asked before the disconnect was begun after it";
    EXPECT_EQ(0u, sender->log().count(ScriptedSender::keybdMouseName, "setMouseSync"));
}

TEST_F(SenderCallThreadTest, AFloodOfOneSettingWhileOneIsHeldSendsTheHeldOneAndTheLast)
{
    Receiver::ReceiverSession& session = connectedSession();
    auto gate = std::make_shared<QxTest::Gate>();
    std::atomic<int> arrived{0};
    sender->script(ScriptedSender::displayName, "setExperienceMode",
                   OperationScript().onCall([gate, &arrived](const Ice::Current&) {
                       if (++arrived == 1)
                           gate->wait(20s);
                   }));
    session.setExperienceMode("FixedImageQuality");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived.load() == 1; }, 30000));
    for (int i = 0; i < 5000; ++i)
        session.setExperienceMode(i % 2 ? "AdjustBandwidth" : "AdjustImageQuality");
    session.setMinimumImageQuality(33); // another kind keeps its place after the flood
    gate->open();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return sender->display().tunings().size() == 1; }, 30000));
    EXPECT_EQ((std::vector<Sender::ExperienceMode>{Sender::FixedImageQuality, Sender::AdjustBandwidth}),
              sender->display().experienceModes());
    EXPECT_EQ(2, arrived.load());
    EXPECT_EQ(std::vector<std::string>{"setMinimumImageQuality 33"}, sender->display().tunings());
}

// The view's mouse synchronisation, as its device sub-session asks it: the
// asking returns at once, a second and third ask while the first is held
// leave only the last waiting, each answer comes on the GUI thread, and one
// cut by a disconnect never comes.
TEST_F(SenderCallThreadTest, ADeviceQuestionIsAnsweredOnTheGuiThreadTheLastOfItsKindAndNeverAfterACut)
{
    Receiver::ReceiverSession& session = connectedSession();
    const auto device =
        sender->proxyOn<KvrKeybdMouse::KeybdMouseSessionIceIntfPrx>(communicator, ScriptedSender::keybdMouseName);
    auto gate = std::make_shared<QxTest::Gate>();
    std::atomic<int> arrived{0};
    sender->script(ScriptedSender::keybdMouseName, "setMouseSync",
                   OperationScript().onCall([gate, &arrived](const Ice::Current&) {
                       if (++arrived != 2)
                           gate->wait(20s);
                   }));
    struct Answer
    {
        int ask;
        bool accepted;
        bool onGuiThread;
    };
    // Shared with the answers still queued should the test stop early.
    const auto kept = std::make_shared<std::vector<Answer>>();
    std::vector<Answer>& answers = *kept;
    const auto ask = [&](int number, bool on) {
        session.askDevice(
            Receiver::IReceiverSession::DeviceQuestion::MouseSync, [device, on] { return device->begin_setMouseSync(on); },
            [device, on](const Ice::AsyncResultPtr& call) {
                try {
                    device->end_setMouseSync(call);
                    return on;
                } catch (const Ice::Exception&) {
                    return false;
                }
            },
            [kept, number](bool accepted) {
                kept->push_back({number, accepted, QThread::currentThread() == qApp->thread()});
            });
    };
    auto start = std::chrono::steady_clock::now();
    ask(1, true);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived.load() == 1; }, 30000));
    ask(2, false);
    ask(3, true); // replaces the second, still waiting
    EXPECT_LT(since(start).count(), 2000) << "ms";
    gate->open();
    // The answers go to the GUI thread one waiting at most: the third
    // replaces the first when both wait at once.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !answers.empty() && answers.back().ask == 3; }, 30000));
    ASSERT_LE(answers.size(), 2u);
    if (answers.size() == 2) {
        EXPECT_EQ(1, answers[0].ask);
    }
    for (const Answer& answer : answers) {
        EXPECT_TRUE(answer.accepted);
        EXPECT_TRUE(answer.onGuiThread);
    }
    EXPECT_EQ((std::vector<std::string>{"sync 1", "sync 1"}), sender->inputLog().texts());

    // A held question, then a disconnect: it returns at once, and the cut
    // question is never answered.
    const auto held = hold(ScriptedSender::keybdMouseName, "setMouseSync");
    ask(4, true);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return held->load() == 1; }, 30000));
    start = std::chrono::steady_clock::now();
    session.disconnect(Receiver::DisconnectLocal);
    EXPECT_LT(since(start).count(), 2000) << "ms";
    const size_t answered = answers.size();
    session.retire(); // the Sender-call thread has ended: nothing more is posted
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answered, answers.size());
}

TEST_F(SenderCallThreadTest, ADisconnectEndsTheDeviceSessionsWithoutWaitingForASenderThatTakesNoConnection)
{
    // The device sessions' connection to the Sender is gone, and the Sender
    // takes new connections but never answers on them: the goodbye of each
    // device session (and of the session's device factory) would open one
    // and wait for it.
    std::mutex connectionMutex;
    Ice::ConnectionPtr deviceConnection;
    sender->script(ScriptedSender::sessionName, "createKeybdMouseDevice",
                   OperationScript().onCall([&](const Ice::Current& current) {
                       std::lock_guard<std::mutex> lock(connectionMutex);
                       deviceConnection = current.con;
                   }));
    // The time-out of the device sessions' calls (the error time-out, a user
    // setting): a goodbye that waits for the connection ends only there.
    Receiver::ReceiverSession& session = makeSession();
    session.setErrorTimeout(20000);
    connectAndSettle(session);
    ASSERT_TRUE(session.isConnected());
    ASSERT_NE(nullptr, session.createKeybdMouseSession());
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::keybdMouseName, "connectRemoteSession", 1, 30s));
    Ice::ConnectionPtr connection;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        connection = deviceConnection;
    }
    ASSERT_TRUE(connection);
    sender->adapter()->hold();
    connection->close(Ice::ConnectionCloseForcefully);

    const auto start = std::chrono::steady_clock::now();
    session.disconnect(Receiver::DisconnectLocal);
    const auto disconnected = since(start);
    EXPECT_LT(disconnected.count(), 3000) << "ms";
    EXPECT_EQ(nullptr, session.getKeybdMouseSession());
    std::cout << "[ measured ] disconnect " << disconnected.count() << " ms" << std::endl;
    sender->adapter()->activate();
}

TEST_F(SenderCallThreadTest, AHeldResolutionRequestOfTheConnectNeitherStallsTheGuiThreadNorHoldsUpTheEnd)
{
    // The connect's GUI step sets the view up, and the view asks the Sender
    // for the local desktop's size: the Sender holds either call of it, or
    // takes the size and never reports the change the request waits for.
    struct Row
    {
        const char* operation;
        bool disconnectFirst; // else the session ends while the call is held
    };
    const Row rows[] = {
        {"setDisplayProperties", true},
        {"setDisplayProperties", false},
        {"getDisplayProperties", true},
        {"getDisplayProperties", false},
        {"changeDisplayResolution", true},
        {"changeDisplayResolution", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + (row.disconnectFirst ? ", disconnect" : ", end"));
        Receiver::ReceiverSession& session = makeSession();
        auto shown = std::make_unique<ShownSession>(session);
        auto gate = std::make_shared<QxTest::Gate>();
        auto arrived = std::make_shared<std::atomic<int>>(0);
        auto requested = std::make_shared<std::atomic<bool>>(false);
        const std::shared_ptr<Receiver::DisplayModel> model = shown->model;
        // The connect reads the Sender's display too: only the request's
        // reading is held.
        sender->script(ScriptedSender::displayName, "setDisplayProperties",
                       OperationScript().onCall([=](const Ice::Current& current) {
                           *requested = true;
                           if (current.operation == row.operation) {
                               ++*arrived;
                               gate->wait(20s);
                           } else if (std::string(row.operation) == "changeDisplayResolution") {
                               ++*arrived;
                           } else {
                               model->setResolutionChangeDone(true);
                           }
                       }));
        sender->script(ScriptedSender::displayName, "getDisplayProperties",
                       OperationScript().onCall([=](const Ice::Current& current) {
                           if (*requested && current.operation == row.operation) {
                               ++*arrived;
                               gate->wait(20s);
                           }
                       }));
        StallWatch watch;

        auto start = std::chrono::steady_clock::now();
        connectAndSettle(session);
        const auto connected = since(start);
        ASSERT_TRUE(session.isConnected());
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() >= 1; }, 30000));
        ASSERT_LT(watch.longest().count(), 2000) << "ms, the longest stall of the connect";
        // A burst of requests while one is held: one waits, the latest.
        for (int width = 1000; width < 1100; ++width)
            shown->view.handleResolutionUpdateRequested(0, 0, 700, width, true);
        QxTest::processEventsUntil([] { return false; }, 300); // the loop turns while the call is held
        const auto stall = watch.longest();
        EXPECT_LT(stall.count(), 2000) << "ms, the longest stall";
        EXPECT_EQ(QSize(1024, 768), shown->frame()); // the Sender's size until it answers

        std::chrono::milliseconds disconnected{0};
        if (row.disconnectFirst) {
            start = std::chrono::steady_clock::now();
            session.disconnect(Receiver::DisconnectLocal);
            disconnected = since(start);
            EXPECT_LT(disconnected.count(), 2000) << "ms";
        }
        start = std::chrono::steady_clock::now();
        destroy(session);
        const auto ended = since(start);
        EXPECT_LT(ended.count(), 2000) << "ms";
        std::cout << "[ measured ] " << row.operation << ": connected in " << connected.count()
                  << " ms, longest stall " << stall.count() << " ms, disconnect " << disconnected.count()
                  << " ms, end " << ended.count() << " ms" << std::endl;
        EXPECT_EQ(1, arrived->load()); // the waiting request never went out
        EXPECT_EQ(1u, sender->log().count(ScriptedSender::displayName, "setDisplayProperties"));
        gate->open();
        shown.reset();
        sender->log().clear();
        for (const char* operation : {"setDisplayProperties", "getDisplayProperties"})
            sender->script(ScriptedSender::displayName, operation, OperationScript());
    }
}

TEST_F(SenderCallThreadTest, TheSendersAnswerToTheResolutionRequestSizesTheFrameOnTheGuiThread)
{
    // The Sender's display is 1024 x 768 at connect; the view asks for the
    // local desktop's 1600 x 900. A Sender that takes a size changes its
    // display and reports the change (the receiver's call-back sets the
    // model's resolution and its resolution-change flag) before it answers.
    struct Row
    {
        const char* what;
        QSize senderSize; // what the Sender changes to and then reports
        std::shared_ptr<const Ice::UserException> refusal;
        QSize frame;
        bool matched;
        std::vector<int> errors;
    };
    const Row rows[] = {
        {"taken", QSize(1600, 900), nullptr, QSize(1600, 900), true, {}},
        {"another size", QSize(1280, 720), nullptr, QSize(1024, 768), false, {31}},
        {"not supported", QSize(1024, 768), std::make_shared<Sender::DisplayResolutionNotSupportedException>(),
         QSize(1024, 768), false, {31}},
        {"not authorised", QSize(1024, 768), std::make_shared<Sender::DisplayResolutionNotAuthorizedException>(),
         QSize(1024, 768), false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Receiver::ReceiverSession& session = makeSession();
        ShownSession shown(session);
        const std::shared_ptr<Receiver::DisplayModel> model = shown.model;
        QxTest::ScriptedSender* const scripted = sender.get();
        OperationScript request = OperationScript().onCall([row, model, scripted](const Ice::Current&) {
            scripted->script(ScriptedSender::displayName, "getDisplayProperties",
                             OperationScript().answer(Sender::IDisplayPropertiesPtr(new Sender::IDisplayProperties(
                                 row.senderSize.width(), row.senderSize.height()))));
            if (!row.refusal) {
                model->setResolution(row.senderSize.width(), row.senderSize.height());
                model->setResolutionChangeDone(true);
            }
        });
        if (row.refusal)
            request.raise(*row.refusal);
        sender->script(ScriptedSender::displayName, "setDisplayProperties", request);
        QxAppTest::LogCapture log;
        connectAndSettle(session);
        ASSERT_TRUE(session.isConnected());
        ASSERT_TRUE(QxTest::processEventsUntil([&] {
            return log.contains("Resolution Change Succeeded!") || log.contains("ResolutionChange Failed - Reverting to");
        }, 30000));
        EXPECT_EQ(1u, sender->log().count(ScriptedSender::displayName, "setDisplayProperties"));
        if (!row.refusal) {
            EXPECT_EQ((std::pair<int, int>(1600, 900)), sender->display().sizes().back());
        }
        EXPECT_EQ(row.frame, shown.frame());
        EXPECT_EQ(row.matched, shown.view.resolutionMatched());
        EXPECT_EQ(row.errors, shown.viewSession.errors);
        destroy(session);
        sender->log().clear();
        for (const char* operation : {"setDisplayProperties", "getDisplayProperties"})
            sender->script(ScriptedSender::displayName, operation, OperationScript());
    }
}

} // namespace
} // namespace QxSessionTest
