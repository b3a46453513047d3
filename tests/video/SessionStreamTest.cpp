// A receiver session connected to the scripted Sender over SSL on loopback
// with media streams: whole and sliced H.264 frames reach the session's
// display model as FFmpeg decodes them, pause and resume keep them coming,
// the cursor arrives, and the disconnect tears the streams down in order.
#include "FeederReference.h"

#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "app/PropertyAccessors.h"
#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "display/DisplayTestSupport.h"
#include "muvra/Framework.h"
#include "session/CommandFactory.h"
#include "session/ICommand.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/ScriptedSender.h"
#include "video/CursorStreamAdapter.h"
#include "video/DisplayModelAdapter.h"
#include "video/IStreamAdapterSession.h"
#include "video/MediaControl.h"
#include "video/MediaStreamSetup.h"
#include "video/VideoStreamAdapter.h"

#include <MediaStream/MediaStreamException.h>

#include <QMetaObject>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace VideoKit;
using QxTest::ScriptedSender;

namespace {

// Sets the receiver's invocation time-out for the connections made while it
// lives and puts the earlier value back.
class ErrorTimeout
{
public:
    explicit ErrorTimeout(int milliseconds) : m_earlier(Receiver::getIntProperty("Network.Timeout.Error"))
    {
        Receiver::setIntProperty("Network.Timeout.Error", milliseconds);
    }
    ~ErrorTimeout() { Receiver::setIntProperty("Network.Timeout.Error", m_earlier); }
    ErrorTimeout(const ErrorTimeout&) = delete;
    ErrorTimeout& operator=(const ErrorTimeout&) = delete;

private:
    const int m_earlier;
};

// The frames the display model ended, copied as each ends.
class FrameTap
{
public:
    explicit FrameTap(Receiver::DisplayModel& model) : m_model(model)
    {
        QObject::connect(&model, &Receiver::DisplayModel::bufferEnd, &model, [this] { take(); },
                         Qt::DirectConnection);
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_frames.size());
    }
    bool waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return int(m_frames.size()) >= count; });
    }
    std::vector<Frame> since(int first)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<Frame>(m_frames.begin() + first, m_frames.end());
    }

private:
    void take()
    {
        Frame frame;
        {
            QMutexLocker lock(&m_model.mutex());
            const QImage& image = m_model.frameBuffer().surface();
            for (int row = 0; row < image.height(); ++row)
                frame.insert(frame.end(), image.constScanLine(row), image.constScanLine(row) + image.width() * 4);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
    }
    Receiver::DisplayModel& m_model;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
};

// The session's side of its stream adapters: its display model, statistics
// and connection state.
class ModelSession : public Receiver::IStreamAdapterSession
{
public:
    ModelSession(Receiver::DisplayModel& model, Receiver::IReceiverSession*& session)
        : m_adapter(model), m_session(session)
    {
    }
    Receiver::IDisplayModel* getDisplayModel() override { return &m_adapter; }
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override
    {
        return m_session->getConnectionStatisticsProvider();
    }
    bool isConnected() override { return m_session && m_session->isConnected(); }

private:
    Receiver::DisplayModelAdapter m_adapter;
    Receiver::IReceiverSession*& m_session;
};

class SessionStreamTest : public ::testing::Test
{
protected:
    SessionStreamTest()
        : m_receiver(QxTest::makeIceCommunicator(QxAppTest::sslProperties())),
          m_sender(std::make_unique<ScriptedSender>(QxAppTest::sslProperties()))
    {
        Receiver::setBoolProperty("ImageCodec.IsH264Enabled", true);
        Receiver::setBoolProperty("ImageCodec.UseGPU", false);
        Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", 2);
        m_facade.setCommunicator(m_receiver);
        m_sender->script(ScriptedSender::securityName, "getSupportedAuthenticationMethods",
                         QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
        m_sender->offerStreamControl();
        Receiver::SessionEnvironment environment;
        environment.communicator = m_receiver;
        environment.adapter = m_facade.getAdapter();
        environment.keloAdapter = m_facade.getKeloAdapter();
        environment.getIdOfSender = [this](const std::string& host, int port,
                                           const Receiver::SessionEnvironment::ConnectionWatch& watch) {
            return m_facade.getIdOfSender(host, static_cast<unsigned int>(port), watch);
        };
        // A failed connect or a reconnect looks for a new Sender briefly.
        environment.senderPollInterval = std::chrono::milliseconds(20);
        environment.media = std::make_shared<Receiver::MediaStreamSetup>(
            [this](int) {
                return Receiver::MediaStreamSetup::StreamObservers{
                    std::make_shared<Receiver::VideoStreamAdapter>(&m_adapterSession),
                    std::make_shared<Receiver::CursorStreamAdapter>(&m_adapterSession)};
            },
            [this](bool kelo) { return kelo ? m_facade.getKeloAdapter() : m_facade.getAdapter(); });
        environment.makeAuthenticationRunner = [this](Receiver::ReceiverSession& session) {
            return std::make_shared<Receiver::SenderAuthenticationRunner>(session, m_model, m_facade);
        };
        m_session = std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment);
        m_sessionInterface = m_session.get();
    }
    ~SessionStreamTest() override
    {
        if (m_session)
            QObject::disconnect(m_session.get(), nullptr, nullptr, nullptr);
        m_sessionInterface = nullptr;
        m_session.reset();
        m_sender.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
        m_receiver->destroy();
        Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", 0);
        Receiver::setBoolProperty("ImageCodec.UseGPU", true);
    }
    void connect()
    {
        Receiver::CommandFactory factory(m_session.get());
        factory.createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))->dispatch();
        ASSERT_TRUE(QxTest::processEventsUntil([this] { return !m_session->isConnecting(); }, 30000));
        ASSERT_TRUE(m_session->isConnected());
    }
    bool journalHas(const std::string& entry)
    {
        for (const std::string& e : m_sender->streams().journal.entries())
            if (e == entry)
                return true;
        return false;
    }
    bool registered(const std::string& name)
    {
        return Zindra::ZindraRegistry::instance()->contains(
            Zindra::ZindraRegistry::makeKey(m_session->getSessionNumber(), name));
    }
    std::shared_ptr<MediaStream::MediaControl> mediaControl()
    {
        return Zindra::ZindraRegistry::instance()->get<MediaStream::MediaControl>();
    }
    // Sends frames and waits until all but the newest two have ended (the
    // decoders may hold those until more arrive); "" when the frames that
    // ended equal FFmpeg's decode.
    std::string stream(QxTest::ScriptedStreamFeeder& feeder, int frames)
    {
        const int before = m_frames.count();
        auto plane = m_sender->streams().videoPlane();
        for (int f = 0; f < frames; ++f)
            feeder.sendFrame(plane);
        if (!m_frames.waitFor(before + frames - 2))
            return "too few frames: " + std::to_string(m_frames.count() - before);
        return matchInOrder(m_frames.since(before), referenceFrames(feeder));
    }

    // The stream calls the journal holds, in order, without the rest.
    std::vector<std::string> streamSetUp()
    {
        std::vector<std::string> calls;
        for (const std::string& e : m_sender->streams().journal.entries())
            if (e.rfind("ctl.create", 0) == 0 || e == "media.connect" || e.find(".start") != std::string::npos)
                calls.push_back(e);
        return calls;
    }
    static std::vector<std::string> fullSetUp(bool gpu)
    {
        return {gpu ? "ctl.createVideoStream 1" : "ctl.createVideoStream 0",
                "media.connect",
                "ctl.createCursorStream",
                "ctl.createNotificationStream",
                "notification.start",
                "video.start",
                "cursor.start"};
    }
    void expectAllStreamObjects()
    {
        for (const char* name : {"MuvraVideoSource", "IceVideoMediaPlaneSink", "MuvraMediaConsumer",
                                 "IceVideoSignalingPlaneSink", "IceCursorSignalingPlaneSink", "IceCursorMediaPlaneSink",
                                 "IceNotificationSignalingPlaneSink", "IceNotificationPlaneSink", "ConsumerFactoryBase"})
            EXPECT_TRUE(registered(name)) << name;
    }
    // The Sender restarts under a new id and asks the receiver back with its
    // cookie; as the user interface does, the request becomes a reconnect
    // command on the GUI thread.
    void restartSenderAndAskForReconnect()
    {
        const std::string cookie = "stream-reconnect-cookie";
        Receiver::ReceiverSession* session = m_session.get();
        QObject::connect(session, &Receiver::IReceiverSession::signalReconnect,
                         [session](Receiver::IReceiverSession&, const std::string& c) {
                             QMetaObject::invokeMethod(
                                 session,
                                 [session, c] {
                                     Receiver::CommandFactory(session).createReconnectCommand(c)->dispatch();
                                 },
                                 Qt::QueuedConnection);
                         });
        Receiver::IReceiverIntfPrx receiver = m_sender->security().receiver();
        ASSERT_TRUE(receiver);
        receiver->setReconnectCookie(cookie);
        m_sender->security().setReconnectCookie(cookie);
        m_sender->script(ScriptedSender::securityName, "getId",
                         QxTest::OperationScript().answer(std::string("ScriptedSender-2")));
        receiver->reconnect(cookie);
    }

    Receiver::DisplayModel m_model;
    FrameTap m_frames{m_model};
    Receiver::IReceiverSession* m_sessionInterface = nullptr;
    ModelSession m_adapterSession{m_model, m_sessionInterface};
    Ice::CommunicatorPtr m_receiver;
    Receiver::IceFacade m_facade;
    std::unique_ptr<ScriptedSender> m_sender;
    std::unique_ptr<Receiver::ReceiverSession> m_session;
};

TEST_F(SessionStreamTest, FramesReachTheDisplayModelThroughPauseAndResumeUntilTheDisconnect)
{
    connect();
    ASSERT_TRUE(m_session->isMediaStreamConnection());
    // The connected handler starts the streams on the GUI thread.
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
    EXPECT_EQ(m_sender->streams().journal.entries(),
              (std::vector<std::string>{"ctl.createVideoStream 0", "media.connect", "ctl.createCursorStream",
                                        "ctl.createNotificationStream", "notification.start", "video.start",
                                        "cursor.start"}));
    const int session = m_session->getSessionNumber();

    // Whole frames, then a 2 × 2 grid in a new generation.
    QxTest::ScriptedStreamFeeder whole(640, 360, 1);
    EXPECT_EQ(stream(whole, 8), "");
    QxTest::ScriptedStreamFeeder sliced(640, 360, 4);
    sliced.newGeneration();
    EXPECT_EQ(stream(sliced, 8), "");
    EXPECT_EQ(m_model.width(), 640);
    EXPECT_EQ(m_model.height(), 360);

    // Paused and resumed: the Sender goes on with a key frame and the frames
    // keep coming, slice geometry and all.
    m_sender->streams().journal.clear();
    mediaControl()->pauseAllStreams(session);
    mediaControl()->resumeAllStreams(session);
    EXPECT_EQ(m_sender->streams().journal.entries(),
              (std::vector<std::string>{"video.pause", "cursor.pause", "video.resume", "cursor.resume"}));
    sliced.forceKeyFrame();
    const int beforeResume = m_frames.count();
    EXPECT_EQ(stream(sliced, 6), "");
    EXPECT_GE(m_frames.count() - beforeResume, 4);

    // The cursor's position and shape.
    m_sender->streams().cursorPlane()->sendPosition(30, 40);
    m_sender->streams().cursorPlane()->sendData(DisplayTest::colourCursorShape(4, 2, 0xFF00FF00u, true, 0));
    EXPECT_TRUE(QxTest::processEventsUntil(
        [this] { return m_model.cursorPosition() == Utilities::Pixel::Point(30, 40); }, 30000));
    EXPECT_TRUE(QxTest::processEventsUntil(
        [this] { return m_model.currentCursor() && m_model.currentCursor()->pixmap().size() == QSize(4, 2); },
        30000));

    // The disconnect stops and destroys the streams on the Sender, in this
    // order, and the receiver's side goes: no servant, no pipeline, no
    // factory.
    m_sender->streams().journal.clear();
    Receiver::CommandFactory(m_session.get()).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return !m_session->isConnected(); }, 30000));
    EXPECT_TRUE(QxTest::processEventsUntil(
        [this] { return m_sender->streams().journal.entries().size() >= 6; }, 30000));
    EXPECT_EQ(m_sender->streams().journal.entries(),
              (std::vector<std::string>{"video.stop", "cursor.stop", "notification.stop",
                                        "ctl.destroyVideoStream vid7", "ctl.destroyCursorStream cur7",
                                        "ctl.destroyNotificationStream not7"}));
    for (const char* name : {"MuvraVideoSource", "IceVideoMediaPlaneSink", "MuvraMediaConsumer",
                             "IceVideoSignalingPlaneSink", "IceCursorMediaPlaneSink", "IceNotificationPlaneSink",
                             "ConsumerFactoryBase"})
        EXPECT_FALSE(registered(name)) << name;
    EXPECT_EQ(Muvra::findTask("vidrendvid7"), nullptr);
    EXPECT_EQ(mediaControl()->streamState(session), 0);

    // A frame the Sender still sends finds no plane and reaches no model.
    const int after = m_frames.count();
    EXPECT_ANY_THROW(sliced.sendFrame(m_sender->streams().videoPlane()));
    EXPECT_EQ(m_frames.count(), after);
}

TEST_F(SessionStreamTest, ASenderWithoutStreamControlStaysOnImageUpdates)
{
    m_sender->script(ScriptedSender::mainName, "createStreamControl",
                     QxTest::OperationScript().answer(MediaStream::IStreamControlPrx()));
    connect();
    EXPECT_FALSE(m_session->isMediaStreamConnection());
    EXPECT_TRUE(m_sender->streams().journal.entries().empty());
    // The factory is there (codec selection asked it) but made no stream.
    EXPECT_TRUE(registered("ConsumerFactoryBase"));
    EXPECT_FALSE(registered("MuvraVideoSource"));
    m_session->disconnect(Receiver::DisconnectLocal);
    EXPECT_FALSE(registered("ConsumerFactoryBase"));
}

// The sliced and the grid pipeline: the Sender's capabilities and the GPU
// setting that make the receiver choose each.
struct PipelineCase
{
    const char* name;
    const char* capabilities;
    bool gpu;
};

void PrintTo(const PipelineCase& c, std::ostream* os)
{
    *os << c.name;
}

void choosePipeline(ScriptedSender& sender, const PipelineCase& c)
{
    Receiver::setBoolProperty("ImageCodec.UseGPU", c.gpu);
    if (*c.capabilities)
        sender.script(ScriptedSender::streamControlName, "getCapabilities",
                      QxTest::OperationScript().answer(std::string(c.capabilities)));
}

const auto kPipelines = ::testing::Values(PipelineCase{"sliced", "", false},
                                          PipelineCase{"grid", "enctype:H264cpu;captype:grid;", true});

std::string pipelineName(const ::testing::TestParamInfo<PipelineCase>& info)
{
    return info.param.name;
}

// Reconnecting a media-stream session while the Sender keeps sending slices:
// the old planes, pipeline and stream entries go and all three streams are
// made and started again, for the sliced and the grid pipeline.
class SessionReconnectTest : public SessionStreamTest, public ::testing::WithParamInterface<PipelineCase>
{
};

TEST_P(SessionReconnectTest, ASenderRestartGetsAllThreeStreamsAgainWhileSlicesKeepComing)
{
    const PipelineCase& c = GetParam();
    choosePipeline(*m_sender, c);
    int reconnected = 0;
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalReconnected, [&] { ++reconnected; });
    connect();
    ASSERT_TRUE(m_session->isMediaStreamConnection());
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
    QxTest::ScriptedStreamFeeder sliced(640, 360, 4);
    EXPECT_EQ(stream(sliced, 6), "");

    // The Sender goes on sending slices over its media connection while the
    // receiver reconnects.
    m_sender->streams().journal.clear();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sending([&] {
        for (int f = 0; f < 3000 && !stop; ++f) {
            try {
                sliced.sendFrame(m_sender->streams().videoPlane());
                ++sent;
            } catch (const std::exception&) {
                // The receiver's plane is gone or not there yet.
            }
        }
    });
    restartSenderAndAskForReconnect();
    const bool back = QxTest::processEventsUntil(
        [&] {
            return (reconnected > 0 && journalHas("cursor.start")) ||
                   (!m_session->isConnecting() && !m_session->isConnected());
        },
        60000);
    stop = true;
    sending.join();
    ASSERT_TRUE(back);
    ASSERT_EQ(reconnected, 1);
    ASSERT_TRUE(m_session->isConnected());
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(streamSetUp(), fullSetUp(c.gpu));
    expectAllStreamObjects();
    // The Sender journals the start as it gets it; the receiver marks the
    // streams started once the answer is back.
    EXPECT_TRUE(QxTest::processEventsUntil(
        [this] { return mediaControl()->streamState(m_session->getSessionNumber()) == 1; }, 30000))
        << "state " << mediaControl()->streamState(m_session->getSessionNumber());

    // Frames flow through the rebuilt pipeline: the newest equals FFmpeg's
    // decode of what the restarted Sender's new encoders sent.
    sliced.newGeneration();
    const int before = m_frames.count();
    auto plane = m_sender->streams().videoPlane();
    for (int f = 0; f < 8; ++f)
        sliced.sendFrame(plane);
    ASSERT_TRUE(m_frames.waitFor(before + 6));
    const std::vector<Frame> received = m_frames.since(m_frames.count() - 1);
    EXPECT_EQ(matchInOrder(received, referenceFrames(sliced)), "");

    // The disconnect destroys the new streams on the Sender.
    m_sender->streams().journal.clear();
    Receiver::CommandFactory(m_session.get()).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return !m_session->isConnected(); }, 30000));
    EXPECT_TRUE(QxTest::processEventsUntil(
        [this] { return journalHas("ctl.destroyNotificationStream not7"); }, 30000));
    EXPECT_TRUE(journalHas("ctl.destroyVideoStream vid7"));
    EXPECT_FALSE(registered("MuvraVideoSource"));
    EXPECT_FALSE(registered("ConsumerFactoryBase"));
}

INSTANTIATE_TEST_SUITE_P(Pipelines, SessionReconnectTest, kPipelines, pipelineName);

// Slices whose trailers, true to the slices, make a frame larger than the
// display the Sender announced: no such frame is built or reaches the
// display model until the Sender announces a display that large.
class SenderDisplayBoundTest : public SessionStreamTest, public ::testing::WithParamInterface<PipelineCase>
{
};

TEST_P(SenderDisplayBoundTest, FramesBeyondTheAnnouncedDisplayAreNotBuiltUntilTheDisplayGrows)
{
    const PipelineCase& c = GetParam();
    choosePipeline(*m_sender, c);
    m_sender->script(ScriptedSender::displayName, "getDisplayProperties",
                     QxTest::OperationScript().answer(
                         Sender::IDisplayPropertiesPtr(new Sender::IDisplayProperties(320, 180))));
    connect();
    ASSERT_TRUE(m_session->isMediaStreamConnection());
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
    const int width = m_model.width(), height = m_model.height();

    QxTest::LogCapture log;
    QxTest::ScriptedStreamFeeder large(640, 360, 4);
    const int frames = 6;
    auto plane = m_sender->streams().videoPlane();
    for (int f = 0; f < frames; ++f)
        large.sendFrame(plane);
    // Every frame the decoders gave is refused (they may hold the newest two
    // until more arrive).
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return log.count("larger than the Sender's display; dropped") >= size_t(frames - 2); }, 60000))
        << log.count("larger than the Sender's display; dropped");
    EXPECT_EQ(m_frames.count(), 0);
    EXPECT_EQ(m_model.width(), width);
    EXPECT_EQ(m_model.height(), height);

    // The Sender reports that its display grew to that size: the same
    // stream's frames are built and shown.
    Receiver::IReceiverIntfPrx receiver = m_sender->security().receiver();
    ASSERT_TRUE(receiver);
    receiver->changeDisplayResolution(new Sender::IDisplayProperties(640, 360));
    EXPECT_EQ(stream(large, 6), "");
    EXPECT_EQ(m_model.width(), 640);
    EXPECT_EQ(m_model.height(), 360);
}

INSTANTIATE_TEST_SUITE_P(Pipelines, SenderDisplayBoundTest, kPipelines, pipelineName);

TEST_F(SessionStreamTest, AConnectThatFailedAfterTheVideoStreamLeavesNothingAndTheNextConnectWorks)
{
    // The Sender refuses the cursor stream: the video stream is made by then.
    m_sender->script(ScriptedSender::streamControlName, "createCursorStream",
                     QxTest::OperationScript().raise(MediaStream::MediaStreamException("no cursor")));
    Receiver::CommandFactory(m_session.get())
        .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
        ->dispatch();
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return !m_session->isConnecting(); }, 60000));
    ASSERT_FALSE(m_session->isConnected());
    ASSERT_TRUE(journalHas("media.connect"));
    for (const char* name : {"MuvraVideoSource", "IceVideoMediaPlaneSink", "MuvraMediaConsumer",
                             "IceVideoSignalingPlaneSink", "ConsumerFactoryBase"})
        EXPECT_FALSE(registered(name)) << name;
    EXPECT_EQ(mediaControl()->streamState(m_session->getSessionNumber()), 0);

    // The Sender answers again: the same session connects with all three
    // streams and shows frames.
    m_sender->scripts().remove(ScriptedSender::streamControlName, "createCursorStream");
    m_sender->streams().journal.clear();
    connect();
    ASSERT_TRUE(m_session->isMediaStreamConnection());
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
    EXPECT_EQ(streamSetUp(), fullSetUp(false));
    expectAllStreamObjects();
    QxTest::ScriptedStreamFeeder sliced(640, 360, 2);
    EXPECT_EQ(stream(sliced, 6), "");
}

// The Sender closes the connection while the connect sequence waits for its
// answer: the session says so, not that the connect timed out.
TEST_F(SessionStreamTest, ASenderThatClosesTheConnectionMidConnectIsReportedAsSuch)
{
    struct Case
    {
        const std::string* object;
        const char* operation;
    };
    const std::vector<Case> cases = {{&ScriptedSender::displayName, "getDisplayProperties"},
                                     {&ScriptedSender::streamControlName, "createVideoStream"}};
    int closed = 0, timedOut = 0, unable = 0;
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalConnectionClosedBySender, [&] { ++closed; });
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalConnectTimeout, [&] { ++timedOut; });
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalUnableToConnect, [&] { ++unable; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        closed = timedOut = unable = 0;
        m_sender->script(*c.object, c.operation, QxTest::OperationScript().onCall([](const Ice::Current& current) {
            current.con->close(Ice::ConnectionCloseForcefully);
        }));
        Receiver::CommandFactory(m_session.get())
            .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
            ->dispatch();
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return closed + timedOut + unable > 0; }, 60000));
        ASSERT_TRUE(QxTest::processEventsUntil([this] { return !m_session->isConnecting(); }, 30000));
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(timedOut, 0);
        EXPECT_EQ(unable, 0);
        EXPECT_FALSE(m_session->isConnected());
        m_sender->scripts().remove(*c.object, c.operation);
    }
}

// A call the Sender holds until the GUI thread has turned. Once the Sender
// holds it, a watcher posts something to the GUI thread and lets the Sender
// answer when that ran there, or after a hang guard. A GUI thread that waits
// for the held call cannot run it before the call ends: by the hang guard,
// or, earlier, by the receiver's invocation time-out, which the receiver
// logs (the tests look for it). No time limit decides the outcome for a GUI
// thread that is merely slow.
struct HeldCall
{
    static constexpr int kWatchMs = 120000; // the watcher's guards, together

    // On the Sender's dispatch thread, inside the call.
    void holdHere()
    {
        holding = true;
        arrived.open();
        // Beyond the watcher's guards: only the watcher ends the hold.
        release.wait(std::chrono::milliseconds(2 * kWatchMs));
        holding = false;
    }

    // On the watcher's thread: whether the GUI thread turned while the
    // Sender still held the call; the call is released in any case.
    bool turnGuiThreadThenRelease(QObject* guiObject)
    {
        bool turnedWhileHeld = false;
        if (arrived.wait(std::chrono::milliseconds(kWatchMs / 2))) {
            const std::shared_ptr<QxTest::Gate> ran = turned;
            QMetaObject::invokeMethod(guiObject, [ran] { ran->open(); }, Qt::QueuedConnection);
            turnedWhileHeld = turned->wait(std::chrono::milliseconds(kWatchMs / 2)) && holding;
        }
        release.open();
        return turnedWhileHeld;
    }

    QxTest::Gate arrived, release;
    // Shared with the posted call, which may run after the test.
    std::shared_ptr<QxTest::Gate> turned = std::make_shared<QxTest::Gate>();
    std::atomic<bool> holding{false};
};

// A Sender slow to answer a call of the connect sequence: the GUI thread's
// event loop keeps turning while the Sender holds the call.
class SlowSenderTest : public SessionStreamTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(SlowSenderTest, TheGuiThreadKeepsTurningWhileTheSenderHoldsTheCall)
{
    const std::string held = GetParam();
    QxTest::LogCapture log;
    // The held call may outlive a failed body: what it touches is shared.
    const auto hold = std::make_shared<HeldCall>();
    if (held == "getSyncTimeout")
        m_sender->script(ScriptedSender::mainName, "getSyncTimeout",
                         QxTest::OperationScript().onCall([hold](const Ice::Current&) { hold->holdHere(); }));
    else
        m_sender->streams().journal.setHook([hold, held](const std::string& entry) {
            if (entry == held)
                hold->holdHere();
        });
    bool turnedWhileHeld = false;
    std::thread watcher([&] { turnedWhileHeld = hold->turnGuiThreadThenRelease(m_session.get()); });
    Receiver::CommandFactory(m_session.get())
        .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
        ->dispatch();
    QxTest::processEventsUntil([&] { return hold->release.isOpen() && !m_session->isConnecting(); },
                               HeldCall::kWatchMs + 60000);
    watcher.join();
    m_sender->streams().journal.setHook(nullptr);
    EXPECT_TRUE(turnedWhileHeld);
    EXPECT_EQ(log.count("InvocationTimeoutException"), 0u) << "a call ended without the Sender's answer";
    EXPECT_TRUE(m_session->isConnected());
    EXPECT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
}

INSTANTIATE_TEST_SUITE_P(HeldCalls, SlowSenderTest, ::testing::Values("getSyncTimeout", "video.start"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "getSyncTimeout" ? "SyncTimeout" : "Start";
                         });

// A Sender slow to answer a call of the disconnect (a plane's stop, a
// stream's destroy): the GUI thread's event loop keeps turning while the
// Sender holds the call, and the Sender still hears every call in order.
class SlowTearDownTest : public SessionStreamTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(SlowTearDownTest, TheGuiThreadKeepsTurningWhileTheSenderHoldsTheCall)
{
    connect();
    ASSERT_TRUE(m_session->isMediaStreamConnection());
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
    m_sender->streams().journal.clear();
    QxTest::LogCapture log;
    // The held call may outlive a failed body: what it touches is shared.
    const auto hold = std::make_shared<HeldCall>();
    const std::string held = GetParam();
    m_sender->streams().journal.setHook([hold, held](const std::string& entry) {
        if (entry == held)
            hold->holdHere();
    });
    bool turnedWhileHeld = false;
    std::thread watcher([&] { turnedWhileHeld = hold->turnGuiThreadThenRelease(m_session.get()); });
    Receiver::CommandFactory(m_session.get()).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
    QxTest::processEventsUntil([&] { return hold->release.isOpen(); }, HeldCall::kWatchMs + 60000);
    watcher.join();
    EXPECT_TRUE(turnedWhileHeld);
    EXPECT_FALSE(m_session->isConnected());
    EXPECT_TRUE(QxTest::processEventsUntil(
        [this] { return m_sender->streams().journal.entries().size() >= 6; }, 30000));
    m_sender->streams().journal.setHook(nullptr);
    EXPECT_EQ(log.count("InvocationTimeoutException"), 0u) << "a call ended without the Sender's answer";
    EXPECT_EQ(m_sender->streams().journal.entries(),
              (std::vector<std::string>{"video.stop", "cursor.stop", "notification.stop",
                                        "ctl.destroyVideoStream vid7", "ctl.destroyCursorStream cur7",
                                        "ctl.destroyNotificationStream not7"}));
}

// The session ends while the Sender still holds a call that tells it, after
// a disconnect, that the streams end: the end cuts the call, so that neither
// it nor the media control's end (which joins the thread that makes the
// calls, as the process's end does) waits for the Sender. The invocation
// time-out is far off, so that only a cut ends the call.
TEST_P(SlowTearDownTest, TheSessionsEndCutsTheCallAndTheMediaControlEndsAtOnce)
{
    const ErrorTimeout farOff(600000);
    // Longer than any cut takes; an end that waits for the Sender's answer
    // returns only once it passed.
    const auto guard = std::chrono::seconds(20);
    connect();
    ASSERT_TRUE(m_session->isMediaStreamConnection());
    ASSERT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
    const int number = m_session->getSessionNumber();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return mediaControl()->streamState(number) == 1; }, 30000));
    // Shared with the Sender's dispatch thread, which the hold may outlive.
    struct Hold
    {
        QxTest::Gate arrived, release;
        std::atomic<bool> holding{false};
    };
    const auto hold = std::make_shared<Hold>();
    const std::string held = GetParam();
    m_sender->streams().journal.setHook([hold, held, guard](const std::string& entry) {
        if (entry != held)
            return;
        hold->holding = true;
        hold->arrived.open();
        hold->release.wait(guard);
        hold->holding = false;
    });
    Receiver::CommandFactory(m_session.get()).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
    EXPECT_FALSE(m_session->isConnected());
    ASSERT_TRUE(hold->arrived.wait(std::chrono::seconds(30)));

    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    auto started = Clock::now();
    QObject::disconnect(m_session.get(), nullptr, nullptr, nullptr);
    m_sessionInterface = nullptr;
    m_session.reset();
    const auto sessionEnd = since(started);
    const bool heldPastTheSession = hold->holding;

    std::weak_ptr<MediaStream::MediaControl> control = mediaControl();
    started = Clock::now();
    Zindra::ZindraRegistry::instance()->removeAll();
    const auto controlEnd = since(started);
    const bool heldPastTheControl = hold->holding;
    hold->release.open();
    m_sender->streams().journal.setHook(nullptr);
    std::cout << "[ measured ] " << held << " held: session's end " << sessionEnd << " ms, media control's end "
              << controlEnd << " ms" << std::endl;
    EXPECT_TRUE(heldPastTheSession) << "the session's end waited for the Sender (" << sessionEnd << " ms)";
    EXPECT_TRUE(control.expired()) << "the media control outlived the registry";
    EXPECT_TRUE(heldPastTheControl) << "the media control's end waited for the Sender (" << controlEnd << " ms)";
}

INSTANTIATE_TEST_SUITE_P(HeldCalls, SlowTearDownTest,
                         ::testing::Values("video.stop", "ctl.destroyVideoStream vid7"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "video.stop" ? "Stop" : "Destroy";
                         });

TEST_F(SessionStreamTest, DestroyingTheSessionEndsWhileTheSenderNeverAnswers)
{
    // The invocation time-out is far off: only closing the connections can
    // end the call.
    const ErrorTimeout farOff(600000);
    // The held call goes on after the test's body has ended (until the
    // Sender shuts down), so what it touches is shared with it, not borrowed.
    struct Hold
    {
        QxTest::Gate arrived, release;
        std::atomic<bool> holding{false};
    };
    const auto hold = std::make_shared<Hold>();
    m_sender->script(ScriptedSender::displayName, "getDisplayProperties",
                     QxTest::OperationScript().onCall([hold](const Ice::Current&) {
                         hold->holding = true;
                         hold->arrived.open();
                         // A hang guard: the test releases the call.
                         hold->release.wait(std::chrono::seconds(120));
                         hold->holding = false;
                     }));
    Receiver::CommandFactory(m_session.get())
        .createConnectCommand("127.0.0.1:" + std::to_string(m_sender->port()))
        ->dispatch();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return hold->arrived.isOpen(); }, 30000));
    QObject::disconnect(m_session.get(), nullptr, nullptr, nullptr);
    m_sessionInterface = nullptr;
    m_session.reset();
    EXPECT_TRUE(hold->holding) << "the session waited for the Sender's answer";
    hold->release.open();
}

} // namespace

namespace {

// A Sender that holds a stream's pause, resume or quality (the session's
// Sender-call thread makes them): the disconnect, and then the end of the
// session, return while the Sender still holds the call. The invocation
// time-out is far off, so that only a cut ends the call.
struct HeldStreamCallOfTheSession
{
    const char* name;
    const char* entry; // in the Sender's stream journal
    void (*ask)(Receiver::ReceiverSession& session);
};

void PrintTo(const HeldStreamCallOfTheSession& call, std::ostream* out)
{
    *out << call.name;
}

class HeldStreamChangeTest : public SessionStreamTest, public ::testing::WithParamInterface<HeldStreamCallOfTheSession>
{
};

} // namespace

TEST_P(HeldStreamChangeTest, TheDisconnectAndTheEndReturnWhileTheSenderHoldsTheCall)
{
    const std::string held = GetParam().entry;
    const ErrorTimeout farOff(600000);
    // Longer than any cut takes; a disconnect or an end that waits for the
    // Sender's answer returns only once it passed.
    const auto guard = std::chrono::seconds(20);
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "the session's end" : "the disconnect");
        connect();
        ASSERT_TRUE(m_session->isMediaStreamConnection());
        ASSERT_TRUE(QxTest::processEventsUntil([this] { return journalHas("cursor.start"); }, 30000));
        const int number = m_session->getSessionNumber();
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return mediaControl()->streamState(number) == 1; }, 30000));
        if (held == "video.resume") {
            m_session->pauseVideoStream();
            ASSERT_TRUE(
                QxTest::processEventsUntil([&] { return mediaControl()->streamState(number) == 3; }, 30000));
        }
        // Shared with the Sender's dispatch thread, which the hold may outlive.
        struct Hold
        {
            QxTest::Gate arrived, release;
            std::atomic<bool> holding{false};
        };
        const auto hold = std::make_shared<Hold>();
        m_sender->streams().journal.setHook([hold, held, guard](const std::string& entry) {
            if (entry != held)
                return;
            hold->holding = true;
            hold->arrived.open();
            hold->release.wait(guard);
            hold->holding = false;
        });
        GetParam().ask(*m_session);
        ASSERT_TRUE(hold->arrived.wait(std::chrono::seconds(30)));

        const auto started = std::chrono::steady_clock::now();
        if (end) {
            QObject::disconnect(m_session.get(), nullptr, nullptr, nullptr);
            m_sessionInterface = nullptr;
            m_session.reset();
        } else {
            Receiver::CommandFactory(m_session.get()).createDisconnectCommand(Receiver::DisconnectLocal)->dispatch();
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 started);
        const bool stillHeld = hold->holding;
        hold->release.open();
        m_sender->streams().journal.setHook(nullptr);
        std::cout << "[ measured ] " << held << " held, " << (end ? "end" : "disconnect") << ": " << took.count()
                  << " ms" << std::endl;
        EXPECT_TRUE(stillHeld) << "returned only once the Sender let the call go (" << took.count() << " ms)";
        if (!end) {
            EXPECT_FALSE(m_session->isConnected());
            EXPECT_EQ(mediaControl()->streamState(number), 0);
            // The Sender hears of the streams' end before the next connect.
            EXPECT_TRUE(QxTest::processEventsUntil(
                [this] { return journalHas("ctl.destroyNotificationStream not7"); }, 30000));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    HeldCalls, HeldStreamChangeTest,
    ::testing::Values(
        HeldStreamCallOfTheSession{"Pause", "video.pause", [](Receiver::ReceiverSession& s) { s.pauseVideoStream(); }},
        HeldStreamCallOfTheSession{"Resume", "video.resume", [](Receiver::ReceiverSession& s) { s.resumeVideoStream(); }},
        HeldStreamCallOfTheSession{"Quality", "video.setQuality 40",
                       [](Receiver::ReceiverSession& s) { s.slotSetCodecQuality(40); }}),
    [](const ::testing::TestParamInfo<HeldStreamCallOfTheSession>& info) { return std::string(info.param.name); });
