// The consumer factory and the media control against the scripted Sender's
// stream objects: stream set-up, proxies, pipeline builds per stream
// generation, start/pause/resume/stop and teardown.
#include "FeederReference.h"
#include "RecordingDisplayModel.h"

#include "AccessUnits.h"
#include "MediaStream/IMediaSource.h"
#include "codecs/PixelKernels.h"

#include "app/PropertyAccessors.h"
#include "app/TouchPreference.h"
#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "muvra/Task.h"
#include "session/SenderCallWatch.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/JournaledSignalingPlanes.h"
#include "support/RouterProcess.h"
#include "support/ScriptedSender.h"
#include "video/ConsumerFactoryBase.h"
#include "video/CursorStreamAdapter.h"
#include "video/DisplayModelAdapter.h"
#include "video/MediaControl.h"
#include "video/MuvraVideoSource.h"
#include "video/MuvraMediaConsumer.h"
#include "video/VideoStreamAdapter.h"

#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/DisplayViewHandle.h"
#include "display/DisplayViewWindow.h"
#include "display/IDisplayWindowDirector.h"
#include "display/IDisplayWindowSession.h"
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/IScreenGeometry.h"
#include "display/ZoomCalculator.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <Glacier2/Glacier2.h>
#include <IceUtil/UUID.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <thread>

using namespace VideoKit;

namespace {

constexpr int32_t kConsumerFactorySession = 7;

// The factory over plain TCP, as the scripted Sender serves.
class TcpFactory : public MediaStream::ConsumerFactoryBase
{
public:
    using ConsumerFactoryBase::ConsumerFactoryBase;

protected:
    std::string endpointWord() const override { return "tcp"; }
};

class ConsumerFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", 2);
        Muvra::begin();
        adapter = ice.clientAdapter();
        factory = std::static_pointer_cast<TcpFactory>(
            std::shared_ptr<MediaStream::ConsumerFactoryBase>(MediaStream::ConsumerFactoryBase::createById(
                kConsumerFactorySession, new TcpFactory([this](bool) { return adapter; }))));
        factory->createMediaControl();
        control = Zindra::ZindraRegistry::instance()->get<MediaStream::MediaControl>();
    }
    void TearDown() override
    {
        // The sinks and their servants hold each other until detached.
        control->destroyAllStreamsWithoutCommunication(kConsumerFactorySession);
        control.reset();
        factory.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
        Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", 0);
        Muvra::end();
    }
    MediaStream::IStreamControlPrx streamControl()
    {
        return sender.proxyOn<MediaStream::IStreamControlPrx>(ice.client(),
                                                              QxTest::ScriptedSender::streamControlName);
    }
    void createStreams(bool useGpu = false, Receiver::IStreamAdapterSession* videoSession = nullptr,
                       MediaStream::IStreamControlPrx ctl = nullptr)
    {
        if (!ctl)
            ctl = streamControl();
        EXPECT_EQ(factory->createVideoStream(
                      "127.0.0.1", sender.port(),
                      std::make_shared<Receiver::VideoStreamAdapter>(videoSession ? videoSession : &session),
                      useGpu, kConsumerFactorySession, ctl),
                  "vid7");
        EXPECT_EQ(factory->createCursorStream("127.0.0.1", sender.port(),
                                              std::make_shared<Receiver::CursorStreamAdapter>(&session),
                                              kConsumerFactorySession, ctl),
                  "cur7");
        EXPECT_EQ(factory->createNotificationStream("127.0.0.1", sender.port(), kConsumerFactorySession, ctl),
                  "not7");
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (Muvra::Task* task : factory->tasks())
            result.push_back(task->getName());
        return result;
    }
    bool registered(const std::string& name)
    {
        return Zindra::ZindraRegistry::instance()->contains(
            Zindra::ZindraRegistry::makeKey(kConsumerFactorySession, name));
    }

    QxTest::ScriptedSender sender;
    QxTest::ScriptedStreams& streams = sender.streams();
    // The proxies' time-outs bound their calls; setting up a connection has a
    // hang guard of its own, so that a short time-out a test gives its calls
    // never turns a slow connection set-up (under load) into a connect
    // time-out.
    QxTest::IceTestPair ice{{}, {{"Ice.Override.ConnectTimeout", "60000"}}};
    Ice::ObjectAdapterPtr adapter;
    AdapterSession session;
    std::shared_ptr<TcpFactory> factory;
    std::shared_ptr<MediaStream::MediaControl> control;
};

// The session around a real display model and the view showing it.
class ShownSession : public Receiver::IStreamAdapterSession, public Receiver::IDisplayViewSession
{
public:
    Receiver::IDisplayModel* getDisplayModel() override { return &adapter; }
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override
    {
        return statistics;
    }
    bool isConnected() override { return true; }
    int sessionId() const override { return kConsumerFactorySession; }
    bool isConnected() const override { return true; }
    void requestDisplayResolution(int, int, int, int) override {}
    bool hasKeybdMouseSession() const override { return false; }
    void setMouseSync(bool, std::function<void(bool)> answered) override { answered(false); }
    bool isRelativeMouseMoveSupported() override { return false; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    void reportError(int) override {}
    void floorOwnerChanged(bool) override {}
    bool registerRawMouseInput() override { return false; }

    Receiver::DisplayModel model;
    Receiver::DisplayModelAdapter adapter{model};
    std::shared_ptr<CountingStatistics> statistics = std::make_shared<CountingStatistics>();
};

class DefaultSettings : public Receiver::IDisplayViewSettings
{
public:
    bool boolValue(const std::string&, int) const override { return false; }
    int intValue(const std::string&, int) const override { return 0; }
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
};

class OneScreen : public Receiver::IScreenGeometry
{
public:
    int numScreens() const override { return 1; }
    QRect virtualGeometry() const override { return QRect(0, 0, 1280, 1024); }
    QRect availableGeometryAt(const QPoint&) const override { return virtualGeometry(); }
    QRect screenGeometry(int) const override { return virtualGeometry(); }
};

// Counts of pixels whose colour differs (alpha ignored); sizes must match.
int colourDifferences(const QImage& expected, const QImage& actual)
{
    int off = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            off += (expected.pixel(x, y) & 0xFFFFFFu) != (actual.pixel(x, y) & 0xFFFFFFu);
    return off;
}

} // namespace

TEST(ConsumerFactoryTextTest, StreamProxyTextsFollowTheTransport)
{
    TcpFactory factory([](bool) { return Ice::ObjectAdapterPtr(); });
    EXPECT_EQ(factory.createStringifiedProxy("ctl", "vid7", "pc1", 4000), "ctl/vid7:ssl -h pc1 -p 4000");
    EXPECT_EQ(factory.createStringifiedProxy("ctl", "MediaSourcevid7", "pc1", 4000),
              "ctl/MediaSourcevid7:ssl -h pc1 -p 4000");
    factory.enableKeloTransport();
    EXPECT_EQ(factory.createStringifiedProxy("ctl", "vid7", "pc1", 4000), "ctl/vid7:kelossl -h pc1 -p 4000");
    factory.disableKeloTransport();
    EXPECT_EQ(factory.createStringifiedProxy("c", "n", "10.0.0.1", 1), "c/n:ssl -h 10.0.0.1 -p 1");
}

TEST(ConsumerFactoryTextTest, DecodeThreadsPerSessionCountAreCappedAndBadSettingsRefused)
{
    struct Case
    {
        int setting, sessions, threads;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 8}, {0, 4, 32}, {3, 4, 3}, {3, 0, 3}, {0, 0, 8}, {0, 13, 100}, {100, 1, 100}})
        EXPECT_EQ(MediaStream::ConsumerFactoryBase::decodePipelineThreads(c.setting, c.sessions), c.threads)
            << c.setting << "/" << c.sessions;
    for (int bad : {101, -1})
        EXPECT_THROW(MediaStream::ConsumerFactoryBase::decodePipelineThreads(bad, 1), std::string) << bad;
}

TEST_F(ConsumerFactoryTest, StreamsAreCreatedOnTheSenderAndServedHere)
{
    createStreams(true);
    EXPECT_EQ(streams.journal.entries(),
              (std::vector<std::string>{"ctl.createVideoStream 1", "media.connect", "ctl.createCursorStream",
                                        "ctl.createNotificationStream"}));
    for (const char* name : {"MuvraVideoSource", "IceVideoMediaPlaneSink", "MuvraMediaConsumer",
                             "IceVideoSignalingPlaneSink", "IceCursorSignalingPlaneSink", "IceCursorMediaPlaneSink",
                             "IceNotificationSignalingPlaneSink", "IceNotificationPlaneSink"})
        EXPECT_TRUE(registered(name)) << name;
    EXPECT_EQ(names(), (std::vector<std::string>{"videosourceadaptervid7", "vidrendvid7", "umcdecodervid7",
                                                 "imgconverterbgravid70"}));
    // The Sender reaches the receiver's planes over the media source's connection.
    streams.cursorPlane()->sendPosition(3, 4);
    streams.notificationPlane()->notify(2, "over the media connection");
    EXPECT_EQ(session.model.calls(), (std::vector<std::string>{"setCursorPosition 3,4,0,0"}));
}

TEST_F(ConsumerFactoryTest, EveryStreamGenerationRebuildsThePipelineWithUniqueNames)
{
    createStreams();
    control->startAllStreams(kConsumerFactorySession);
    auto plane = streams.videoPlane();
    plane->sendData({1}, 0, 4, {});
    EXPECT_EQ(names(), (std::vector<std::string>{"framereassemblervid7", "vidadpvid7", "vidrendvid7", "umcdecodervid70",
                                                 "umcdecodervid71", "umcdecodervid72", "umcdecodervid73"}));
    plane->sendData({1}, 0, 4, {}); // the same generation: no rebuild
    plane->sendData({2}, 0, 2, {});
    EXPECT_EQ(names(), (std::vector<std::string>{"framereassemblervid7", "vidadpvid7", "vidrendvid7", "umcdecodervid70",
                                                 "umcdecodervid71"}));
    plane->sendData({3}, 0, 0, {});
    EXPECT_EQ(names(), (std::vector<std::string>{"videosourceadaptervid7", "vidrendvid7", "umcdecodervid7",
                                                 "imgconverterbgravid70"}));
    EXPECT_EQ(Muvra::findTask("videosourceadaptervid7")->getGraphState(), "running");
    // The display observer moves from graph to graph.
    auto consumer =
        Zindra::ZindraRegistry::instance()->getById<MediaStream::MuvraMediaConsumer>(kConsumerFactorySession);
    EXPECT_NE(consumer->getVideoRendererAdapterObserver(), nullptr);
}

TEST_F(ConsumerFactoryTest, ControlStatesDriveTheSenderAndRefuseTheWrongTransitions)
{
    QxTest::LogCapture log;
    createStreams();
    streams.journal.clear();
    struct Step
    {
        const char* operation;
        int state;
        std::vector<std::string> calls;
    };
    const std::vector<Step> steps = {
        {"pause", 0, {}},
        {"resume", 0, {}},
        {"stop", 0, {}},
        {"start", 1, {"notification.start", "video.start", "cursor.start"}},
        {"resume", 1, {}},
        {"pause", 3, {"video.pause", "cursor.pause"}},
        {"pause", 3, {}},
        {"start", 3, {}},
        {"resume", 1, {"video.resume", "cursor.resume"}},
        {"quality", 1, {"video.setQuality 55"}},
        {"stop", 2, {"video.stop", "cursor.stop", "notification.stop"}},
        {"stop", 2, {"video.stop", "cursor.stop", "notification.stop"}},
        {"start", 1, {"notification.start", "video.start", "cursor.start"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.operation);
        const std::string op = s.operation;
        if (op == "start")
            control->startAllStreams(kConsumerFactorySession);
        else if (op == "stop")
            control->stopAllStreams(kConsumerFactorySession);
        else if (op == "pause")
            control->pauseAllStreams(kConsumerFactorySession);
        else if (op == "resume")
            control->resumeAllStreams(kConsumerFactorySession);
        else
            control->setQuality(kConsumerFactorySession, 55);
        EXPECT_EQ(control->streamState(kConsumerFactorySession), s.state);
        EXPECT_EQ(streams.journal.entries(), s.calls);
        streams.journal.clear();
    }
    EXPECT_TRUE(log.contains("MediaControl::pauseAllStreams: invalid transition to paused state from 3"));
    EXPECT_TRUE(log.contains("MediaControl::startAllStreams: invalid state transition to started from 3"));
    EXPECT_TRUE(log.contains("MediaControl::stopAllStreams: invalid state transition to stopped from 0"));
    // A session never added fails on its missing sinks and stays idle.
    control->startAllStreams(99);
    EXPECT_EQ(control->streamState(99), 0);
}

namespace {

// A stream call that the Sender holds (on its dispatch thread) until the
// test lets it go, or a hang guard passes.
struct HeldStreamCall
{
    void holdHere()
    {
        holding = true;
        arrived.open();
        release.wait(std::chrono::seconds(60));
        holding = false;
    }
    QxTest::Gate arrived, release;
    std::atomic<bool> holding{false};
};

} // namespace

// While the Sender holds one session's pause, the media control's other
// callers go on: another session's start and a look at the state return
// while the call is still held.
TEST_F(ConsumerFactoryTest, AHeldPauseHoldsUpNoOtherCallerOfTheMediaControl)
{
    createStreams();
    control->startAllStreams(kConsumerFactorySession);
    ASSERT_EQ(control->streamState(kConsumerFactorySession), 1);
    // Shared with the Sender's dispatch thread, which the hook may outlive.
    const auto hold = std::make_shared<HeldStreamCall>();
    struct ReleaseAtEnd
    {
        HeldStreamCall& held;
        ~ReleaseAtEnd() { held.release.open(); }
    } releaseAtEnd{*hold};
    streams.journal.setHook([hold](const std::string& entry) {
        if (entry == "video.pause")
            hold->holdHere();
    });
    std::thread pausing([this] { control->pauseAllStreams(kConsumerFactorySession); });
    ASSERT_TRUE(hold->arrived.wait(std::chrono::seconds(30)));

    QxTest::Gate done;
    std::atomic<int> state{-1};
    std::thread other([&] {
        state = control->streamState(kConsumerFactorySession);
        control->startAllStreams(99);
        done.open();
    });
    // The hold lasts until released: a caller waiting for the pause's lock
    // would not be done before the hang guard.
    const bool doneWhileHeld = done.wait(std::chrono::seconds(20)) && hold->holding;
    hold->release.open();
    other.join();
    pausing.join();
    streams.journal.setHook(nullptr);
    EXPECT_TRUE(doneWhileHeld) << "the other caller waited for the Sender's answer";
    EXPECT_EQ(state, 1);
    EXPECT_EQ(control->streamState(99), 0);
    EXPECT_EQ(control->streamState(kConsumerFactorySession), 3);
}

TEST_F(ConsumerFactoryTest, TeardownTellsTheSenderInOrderOrNothingAtAll)
{
    for (bool tellSender : {true, false}) {
        SCOPED_TRACE(tellSender ? "destroyAllStreams" : "without communication");
        createStreams();
        control->startAllStreams(kConsumerFactorySession);
        streams.journal.clear();
        if (tellSender)
            control->destroyAllStreams(kConsumerFactorySession);
        else
            control->destroyAllStreamsWithoutCommunication(kConsumerFactorySession);
        if (tellSender) {
            // The Sender hears of it on the media control's thread, one call
            // after the other.
            EXPECT_TRUE(
                QxTest::processEventsUntil([&] { return streams.journal.entries().size() >= 6; }, 30000));
            EXPECT_EQ(streams.journal.entries(),
                      (std::vector<std::string>{"video.stop", "cursor.stop", "notification.stop",
                                                "ctl.destroyVideoStream vid7", "ctl.destroyCursorStream cur7",
                                                "ctl.destroyNotificationStream not7"}));
        } else {
            EXPECT_TRUE(streams.journal.entries().empty());
        }
        EXPECT_EQ(control->streamState(kConsumerFactorySession), 0);
        for (const char* name : {"MuvraVideoSource", "IceVideoMediaPlaneSink", "MuvraMediaConsumer",
                                 "IceVideoSignalingPlaneSink", "IceCursorMediaPlaneSink", "IceNotificationPlaneSink"})
            EXPECT_FALSE(registered(name)) << name;
        EXPECT_TRUE(registered("ConsumerFactoryBase"));
        EXPECT_EQ(Muvra::findTask("vidrendvid7"), nullptr);
    }
}

// The source adapter registers under the name of its pipeline's kind; the
// teardown takes each kind off the source, so no payload reaches an adapter
// whose pipeline is going.
TEST_F(ConsumerFactoryTest, TeardownTakesEveryKindOfSourceAdapterOffTheSource)
{
    class Spy : public MediaStream::IMuvraVideoSourceObserver
    {
    public:
        void onHandleMedia(const uint8_t*, int32_t) override { ++payloads; }
        int payloads = 0;
    };
    constexpr int32_t kOther = 42;
    for (const char* name : {"VideoSourceAdapter", "SlicedVideoSourceAdapter", "SlicedGridSourceAdapter"}) {
        SCOPED_TRACE(name);
        Spy spy;
        std::shared_ptr<MediaStream::MuvraVideoSource> source =
            MediaStream::MuvraVideoSource::createById(kOther, new MediaStream::MuvraVideoSource);
        source->registerObserver(name, &spy);
        control->addVideoStream(kOther, "vid42");
        control->addStreamControl(kOther, sender.proxyOn<MediaStream::IStreamControlPrx>(
                                              ice.client(), QxTest::ScriptedSender::streamControlName));
        const uint8_t payload[4] = {0, 0, 0, 1};
        source->handleMedia(payload, 4);
        ASSERT_EQ(spy.payloads, 1);
        control->destroyAllStreamsWithoutCommunication(kOther);
        source->handleMedia(payload, 4);
        EXPECT_EQ(spy.payloads, 1);
        EXPECT_FALSE(Zindra::ZindraRegistry::instance()->contains(
            Zindra::ZindraRegistry::makeKey(kOther, "MuvraVideoSource")));
    }
}

TEST_F(ConsumerFactoryTest, AFailedPipelineBuildStillGivesTheStreamButNoControl)
{
    QxTest::LogCapture log;
    Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", 101);
    createStreams();
    EXPECT_TRUE(log.contains("ConsumerFactoryBase::createVideoStream: failed to create media pipeline. Error: "));
    EXPECT_FALSE(registered("MuvraMediaConsumer"));
    control->recreateVideoStream(kConsumerFactorySession, 4); // no video stream recorded: nothing
    EXPECT_FALSE(registered("MuvraMediaConsumer"));
}

TEST_F(ConsumerFactoryTest, TheSendersH264FramesReachTheDisplayModel)
{
    const auto units = ClipKit::readAccessUnits(std::string(QX_CODECS_CLIPS) + "/baseline.h264");
    std::ifstream yuvFile(std::string(QX_CODECS_CLIPS) + "/baseline.yuv", std::ios::binary);
    const std::vector<uint8_t> yuv((std::istreambuf_iterator<char>(yuvFile)), std::istreambuf_iterator<char>());
    const int width = 200, height = 120, frameBytes = width * height * 3 / 2;
    ASSERT_EQ(yuv.size(), units.size() * size_t(frameBytes));
    createStreams();
    control->startAllStreams(kConsumerFactorySession);
    auto plane = streams.videoPlane();
    for (const auto& unit : units)
        plane->sendData({5, 1}, 0, 1, unit); // one generation, whole frames
    // The decoder may keep the last pictures until more arrive: at least the
    // first frames reach the model, each equal to ffmpeg's decode converted
    // by the reference kernel.
    ASSERT_TRUE(session.model.waitForFrames(int(units.size()) - 2));
    control->pauseAllStreams(kConsumerFactorySession);
    const auto history = session.model.history();
    for (size_t f = 0; f < history.size(); ++f) {
        SCOPED_TRACE(f);
        const uint8_t* y = &yuv[f * size_t(frameBytes)];
        const uint8_t* u = y + width * height;
        const uint8_t* v = u + width * height / 4;
        std::vector<uint8_t> expected(size_t(width) * height * 4);
        PixelKernels::yuv420ToBgra({y, width}, {u, width / 2}, {v, width / 2}, expected.data(), width * 4, width,
                                   height, 0);
        ASSERT_EQ(history[f].size(), expected.size());
        int off = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            off += std::abs(int(history[f][i]) - int(expected[i])) > 1;
        EXPECT_EQ(off, 0);
    }
    EXPECT_EQ(session.model.width(), width);
    EXPECT_EQ(session.model.height(), height);
}

TEST_F(ConsumerFactoryTest, TheSendersWholeAndSlicedFramesReachTheDisplayModel)
{
    // Whole frames, a 2 × 2 grid and two bands: each a generation of its own.
    const int frames = 8;
    int generation = 0;
    createStreams();
    control->startAllStreams(kConsumerFactorySession);
    auto plane = streams.videoPlane();
    for (int slices : {1, 4, 2}) {
        SCOPED_TRACE(slices);
        QxTest::ScriptedStreamFeeder feeder(640, 360, slices);
        for (int g = 0; g < generation; ++g)
            feeder.newGeneration();
        ++generation;
        const int before = session.model.frameCount();
        for (int f = 0; f < frames; ++f)
            feeder.sendFrame(plane);
        // Decoders may hold the newest pictures until more arrive.
        ASSERT_TRUE(session.model.waitForFrames(before + frames - 2));
        auto history = session.model.history();
        history.erase(history.begin(), history.begin() + before);
        EXPECT_EQ(matchInOrder(history, referenceFrames(feeder)), "");
        EXPECT_EQ(session.model.width(), 640);
        EXPECT_EQ(session.model.height(), 360);
    }
    control->pauseAllStreams(kConsumerFactorySession);
}

TEST_F(ConsumerFactoryTest, TheSendersH264FramesArePaintedInADisplayViewOnScreen)
{
    const auto units = ClipKit::readAccessUnits(std::string(QX_CODECS_CLIPS) + "/baseline.h264");
    const int width = 200, height = 120;
    auto zoom = Receiver::ZoomCalculator::createById(kConsumerFactorySession, new Receiver::ZoomCalculator);
    ShownSession shown;
    DefaultSettings settings;
    OneScreen screens;
    shown.model.setResolution(width, height);
    Receiver::DisplayView view(&shown, nullptr, "displayView", &shown.model, &settings, &screens);
    QObject::connect(&shown.model, &Receiver::DisplayModel::bufferChanged, &view,
                     &Receiver::DisplayView::postPaintEvent, Qt::DirectConnection);
    QObject::connect(&shown.model, &Receiver::DisplayModel::signalResolutionModified, &view,
                     &Receiver::DisplayView::slotResolutionModified);
    int w = width, h = height;
    view.setup(w, h);

    // Frame ends reach the GUI thread as queued calls; the loop runs until
    // enough have arrived.
    const int wanted = int(units.size()) - 2;
    int ended = 0;
    QEventLoop loop;
    QObject::connect(&shown.model, &Receiver::DisplayModel::bufferEnd, &loop, [&] {
        if (++ended >= wanted)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);

    createStreams(false, &shown);
    control->startAllStreams(kConsumerFactorySession);
    auto plane = streams.videoPlane();
    for (const auto& unit : units)
        plane->sendData({5, 1}, 0, 1, unit);
    if (ended < wanted)
        loop.exec();
    ASSERT_GE(ended, wanted);
    control->pauseAllStreams(kConsumerFactorySession);
    QCoreApplication::sendPostedEvents();

    // The model's mutex keeps late frames out while the picture is compared.
    QMutexLocker lock(&shown.model.mutex());
    const QImage frame = shown.model.frameBuffer().surface().copy();
    ASSERT_EQ(frame.size(), QSize(width, height));
    EXPECT_GT(frame.convertToFormat(QImage::Format_Grayscale8).bits()[width * height / 2], 0); // not black
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), frame.size());
    EXPECT_EQ(colourDifferences(frame, shot), 0);

    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        lock.unlock();
        zoom.reset();
        Zindra::ZindraRegistry::instance()->removeById<Receiver::ZoomCalculator>(kConsumerFactorySession);
        GTEST_SKIP() << "no X display (platform " << QGuiApplication::platformName().toStdString()
                     << "): the on-screen half needs one";
    }
    lock.unlock();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    lock.relock();
    view.repaint();
    QScreen* screen = view.screen();
    ASSERT_NE(screen, nullptr);
    const QImage onScreen = screen->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage current = shown.model.frameBuffer().surface().copy();
    lock.unlock();
    ASSERT_EQ(onScreen.size(), current.size());
    EXPECT_EQ(colourDifferences(current, onScreen), 0);
    zoom.reset();
    Zindra::ZindraRegistry::instance()->removeById<Receiver::ZoomCalculator>(kConsumerFactorySession);
}

namespace {

// The Sender's media source and video signaling plane of a Sender that
// never answers connect or start (until the test ends); their types they do
// answer.
class SilentMediaSource : public MediaStream::IMediaSource
{
public:
    explicit SilentMediaSource(std::shared_ptr<QxTest::Gate> gate) : m_gate(std::move(gate)) {}
    void connect(const Ice::Current&) override { m_gate->wait(); }

private:
    std::shared_ptr<QxTest::Gate> m_gate;
};

class SilentVideoPlane : public QxTest::JournaledVideoPlane
{
public:
    SilentVideoPlane(QxTest::StreamJournal& journal, std::shared_ptr<QxTest::Gate> gate)
        : JournaledVideoPlane(journal, "video"), m_gate(std::move(gate))
    {
    }
    void start(const Ice::Current&) override { m_gate->wait(); }

private:
    std::shared_ptr<QxTest::Gate> m_gate;
};

} // namespace

TEST_F(ConsumerFactoryTest, AStreamCallTheSenderNeverAnswersEndsWithTheSessionsTimeOut)
{
    // The Sender's calls end with the test.
    auto answer = std::make_shared<QxTest::Gate>();
    struct OpenAtEnd
    {
        QxTest::Gate& gate;
        ~OpenAtEnd() { gate.open(); }
    } openAtEnd{*answer};
    auto replace = [&](const std::string& name, const Ice::ObjectPtr& servant) {
        Ice::Identity identity;
        identity.category = QxTest::ScriptedSender::streamControlName;
        identity.name = name;
        sender.adapter()->remove(identity);
        sender.adapter()->add(servant, identity);
    };
    // The session's proxies to the Sender carry its time-out as connection
    // and invocation time-out. The calls the Sender answers while the
    // streams are made carry it too: it is long enough for them on a busy
    // machine under ThreadSanitizer, and each silent call takes that long.
    const int timeout = 10000;
    auto ctl = MediaStream::IStreamControlPrx::uncheckedCast(
        streamControl()->ice_timeout(timeout)->ice_invocationTimeout(timeout));

    // start (on the GUI thread in the program) fails with it and leaves the
    // streams idle.
    QxTest::LogCapture log;
    replace("vid7", new SilentVideoPlane(streams.journal, answer));
    createStreams(false, nullptr, ctl);
    control->startAllStreams(kConsumerFactorySession);
    EXPECT_EQ(control->streamState(kConsumerFactorySession), 0);
    EXPECT_TRUE(log.contains("MediaControl::startAllStreams - Ice::Exception"));
    EXPECT_TRUE(log.contains("InvocationTimeoutException")) << "the call ended otherwise";
    control->destroyAllStreamsWithoutCommunication(kConsumerFactorySession);

    // connect on the media source, inside createVideoStream.
    replace("MediaSourcevid7", new SilentMediaSource(answer));
    EXPECT_THROW(factory->createVideoStream("127.0.0.1", sender.port(),
                                            std::make_shared<Receiver::VideoStreamAdapter>(&session), false,
                                            kConsumerFactorySession, ctl),
                 Ice::InvocationTimeoutException);
    EXPECT_FALSE(answer->isOpen());
}

namespace {

// The director's part a display window needs, for one shown session.
class OneWindowDirector : public Receiver::IDisplayWindowDirector, public Receiver::IDisplayWindowSession
{
public:
    void disconnectSession(Receiver::DisplayViewWindow*) override {}
    void sendCtrlAltDel(Receiver::DisplayViewWindow*) override {}
    Receiver::IDisplayWindowSession* displaySession(Receiver::DisplayView*) override { return this; }
    QObject* bordersHandler() override { return nullptr; }
    QObject* imageQualityHandler() override { return nullptr; }
    bool isDisplayConnected(Receiver::DisplayView*) override { return true; }
    QString displayLabel(int) override { return QString(); }
    int sessionId() const override { return kConsumerFactorySession; }
    bool isCodecLossless() const override { return false; }
    bool isLensActive() const override { return false; }
    void lensOrigin(int& x, int& y) const override { x = y = 0; }
    bool isResolutionChangedBySender() const override { return false; }
    void senderDisplaySize(int& width, int& height) const override { width = height = 0; }
};

} // namespace

TEST_F(ConsumerFactoryTest, TheSendersStreamIsShownInABorderlessDisplayWindowThatFollowsItsSizeOnScreen)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display (platform " << QGuiApplication::platformName().toStdString()
                     << "): the window is checked on screen";
    const auto units = ClipKit::readAccessUnits(std::string(QX_CODECS_CLIPS) + "/baseline.h264");
    const int width = 200, height = 120;
    auto zoom = Receiver::ZoomCalculator::createById(kConsumerFactorySession, new Receiver::ZoomCalculator);
    Zindra::ZindraRegistry::instance()->set(Receiver::TouchPreference::zindraName(),
                                            std::make_shared<Receiver::TouchPreference>([] { return false; }));
    ShownSession shown;
    DefaultSettings settings;
    OneScreen screens;
    OneWindowDirector director;
    shown.model.setResolution(640, 360);
    auto* view = new Receiver::DisplayView(&shown, nullptr, "displayView", &shown.model, &settings, &screens);
    QObject::connect(&shown.model, &Receiver::DisplayModel::bufferChanged, view,
                     &Receiver::DisplayView::postPaintEvent, Qt::DirectConnection);
    QObject::connect(&shown.model, &Receiver::DisplayModel::signalResolutionModified, view,
                     &Receiver::DisplayView::slotResolutionModified);
    view->slotResolutionModified(640, 360);
    QCoreApplication::sendPostedEvents();
    {
        Receiver::DisplayViewWindow window(&director, nullptr);
        QObject::connect(&shown.model, &Receiver::DisplayModel::signalResolutionModified, &window,
                         &Receiver::DisplayViewWindow::slotResolutionModified);
        window.setDisplayView(view);
        view->show();
        window.show();
        window.setBorderChangeArmed(true);
        window.setBorders(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Away from the corner where other test programs' windows open on
        // the shared display.
        const QPoint place = window.screen()->geometry().bottomRight() - QPoint(260, 200);
        window.move(place);
        QTRY_COMPARE_WITH_TIMEOUT(QPoint(window.storedX(), window.storedY()), place, 5000);

        // The stream's frame size (200 x 120) reaches the model, the view and
        // the window.
        const int wanted = int(units.size()) - 2;
        int ended = 0;
        QEventLoop loop;
        QObject::connect(&shown.model, &Receiver::DisplayModel::bufferEnd, &loop, [&] {
            if (++ended >= wanted)
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        createStreams(false, &shown);
        control->startAllStreams(kConsumerFactorySession);
        auto plane = streams.videoPlane();
        for (const auto& unit : units)
            plane->sendData({5, 1}, 0, 1, unit);
        if (ended < wanted)
            loop.exec();
        ASSERT_GE(ended, wanted);
        control->pauseAllStreams(kConsumerFactorySession);
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(width, height), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window.pos(), place, 5000);
        EXPECT_EQ(place, QPoint(window.storedX(), window.storedY()));

        // What the screen shows of the view, outside the borderless strip and
        // the handle floating over it, is the frame buffer. The model's mutex
        // keeps late frames out meanwhile.
        QMutexLocker lock(&shown.model.mutex());
        const QImage frame = shown.model.frameBuffer().surface().copy();
        ASSERT_EQ(QSize(width, height), frame.size());
        const QRect strip = window.borderlessMenubarGeometry();
        const QRect handle(window.mapFromGlobal(window.handleGeometry().topLeft()), window.handleGeometry().size());
        const QPoint origin = view->mapTo(&window, QPoint(0, 0));
        int compared = 0, off = 0;
        // Windows of other test programs on the same display may pass over
        // this one for a moment: the screen is read again until it settles.
        QxTest::processEventsUntil([&] {
            view->repaint();
            const QImage shot =
                window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            if (shot.size() != window.size())
                return false;
            compared = off = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const QPoint at = origin + QPoint(x, y);
                    if (strip.contains(at) || (window.handle()->isVisible() && handle.contains(at)))
                        continue;
                    ++compared;
                    off += (frame.pixel(x, y) & 0xFFFFFFu) != (shot.pixel(at) & 0xFFFFFFu);
                }
            return off == 0;
        });
        lock.unlock();
        EXPECT_GT(compared, width * height / 4);
        EXPECT_EQ(0, off);
    }
    zoom.reset();
    Zindra::ZindraRegistry::instance()->removeById<Receiver::ZoomCalculator>(kConsumerFactorySession);
}

namespace {

using QxTest::underThreadSanitizer;

// The streams behind a real glacier2router (Debian package zeroc-glacier2)
// on 127.0.0.1: the receiver's communicator has the router as its default,
// a router session and an adapter bound to the router, as the program has
// in gateway mode.
class RoutedStreamsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (underThreadSanitizer())
            GTEST_SKIP() << "starting the router forks, which is not safe under ThreadSanitizer";
        if (!QxTest::RouterProcess::installed())
            GTEST_SKIP() << QxTest::RouterProcess::program() << " is not installed (Debian package zeroc-glacier2)";
        const std::string routerProxy = router.start("QxGlacier2/NullPermissionsVerifier");
        ASSERT_FALSE(routerProxy.empty()) << "glacier2router did not start";
        receiver = QxTest::makeIceCommunicator({{"Ice.Default.Router", routerProxy}});
        Glacier2::RouterPrx::checkedCast(receiver->getDefaultRouter())->createSession("user", "password");
        adapter = receiver->createObjectAdapterWithRouter(IceUtil::generateUUID(), receiver->getDefaultRouter());
        adapter->activate();
        Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", 2);
        Muvra::begin();
        factory = std::static_pointer_cast<TcpFactory>(
            std::shared_ptr<MediaStream::ConsumerFactoryBase>(MediaStream::ConsumerFactoryBase::createById(
                kConsumerFactorySession, new TcpFactory([this](bool) { return adapter; }))));
        factory->createMediaControl();
        control = Zindra::ZindraRegistry::instance()->get<MediaStream::MediaControl>();
    }
    void TearDown() override
    {
        if (control)
            control->destroyAllStreamsWithoutCommunication(kConsumerFactorySession);
        control.reset();
        factory.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
        if (receiver) {
            Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", 0);
            Muvra::end();
            receiver->destroy();
        }
        sender.shutdown();
    }

    // The three streams made through the router, with a stream-control
    // proxy whose invocation time-out outlasts any hold, and started; the
    // router session's connection.
    void startStreams(MediaStream::IStreamControlPrx& ctl, Ice::ConnectionPtr& routerConnection)
    {
        ctl = MediaStream::IStreamControlPrx::uncheckedCast(
            sender.proxyOn<MediaStream::IStreamControlPrx>(receiver, QxTest::ScriptedSender::streamControlName)
                ->ice_invocationTimeout(120000));
        ASSERT_NO_THROW({
            factory->createVideoStream("127.0.0.1", sender.port(),
                                       std::make_shared<Receiver::VideoStreamAdapter>(&session), false,
                                       kConsumerFactorySession, ctl);
            factory->createCursorStream("127.0.0.1", sender.port(),
                                        std::make_shared<Receiver::CursorStreamAdapter>(&session),
                                        kConsumerFactorySession, ctl);
            factory->createNotificationStream("127.0.0.1", sender.port(), kConsumerFactorySession, ctl);
        });
        control->startAllStreams(kConsumerFactorySession);
        ASSERT_EQ(control->streamState(kConsumerFactorySession), 1);
        routerConnection = receiver->getDefaultRouter()->ice_getCachedConnection();
        ASSERT_TRUE(routerConnection);
    }
    // Lets a held call go at the end of the test, whatever its outcome.
    struct ReleaseAtEnd
    {
        HeldStreamCall& held;
        ~ReleaseAtEnd() { held.release.open(); }
    };

    QxTest::ScriptedSender sender;
    QxTest::ScriptedStreams& streams = sender.streams();
    QxTest::RouterProcess router;
    Ice::CommunicatorPtr receiver;
    Ice::ObjectAdapterPtr adapter;
    AdapterSession session;
    std::shared_ptr<TcpFactory> factory;
    std::shared_ptr<MediaStream::MediaControl> control;
};

} // namespace

// With the session's time-out on the stream control, as the session gives it,
// the streams are made, started, paused, resumed and torn down through the
// router session's one connection; every call reaches the Sender, and that
// connection, which every session shares, stays open.
TEST_F(RoutedStreamsTest, StreamCallsKeepToTheRouterSessionsConnection)
{
    const auto ctl = MediaStream::IStreamControlPrx::uncheckedCast(
        sender.proxyOn<MediaStream::IStreamControlPrx>(receiver, QxTest::ScriptedSender::streamControlName)
            ->ice_invocationTimeout(30000));
    ASSERT_TRUE(ctl->ice_getRouter());
    ASSERT_NO_THROW(ctl->ice_ping());
    const Ice::ConnectionPtr routerConnection = receiver->getDefaultRouter()->ice_getCachedConnection();
    ASSERT_TRUE(routerConnection);

    ASSERT_NO_THROW({
        factory->createVideoStream("127.0.0.1", sender.port(), std::make_shared<Receiver::VideoStreamAdapter>(&session),
                                   false, kConsumerFactorySession, ctl);
        factory->createCursorStream("127.0.0.1", sender.port(),
                                    std::make_shared<Receiver::CursorStreamAdapter>(&session),
                                    kConsumerFactorySession, ctl);
        factory->createNotificationStream("127.0.0.1", sender.port(), kConsumerFactorySession, ctl);
    });
    control->startAllStreams(kConsumerFactorySession);
    control->pauseAllStreams(kConsumerFactorySession);
    control->resumeAllStreams(kConsumerFactorySession);
    EXPECT_EQ(control->streamState(kConsumerFactorySession), 1);
    EXPECT_EQ(streams.journal.entries(),
              (std::vector<std::string>{"ctl.createVideoStream 0", "media.connect", "ctl.createCursorStream",
                                        "ctl.createNotificationStream", "notification.start", "video.start",
                                        "cursor.start", "video.pause", "cursor.pause", "video.resume",
                                        "cursor.resume"}));

    streams.journal.clear();
    control->destroyAllStreams(kConsumerFactorySession);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return streams.journal.entries().size() >= 6; }, 30000));
    EXPECT_EQ(streams.journal.entries(),
              (std::vector<std::string>{"video.stop", "cursor.stop", "notification.stop",
                                        "ctl.destroyVideoStream vid7", "ctl.destroyCursorStream cur7",
                                        "ctl.destroyNotificationStream not7"}));
    // The planes' connections went with the streams; the router's stayed.
    EXPECT_EQ(routerConnection, receiver->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_NO_THROW(ctl->ice_ping());
    EXPECT_EQ(routerConnection, ctl->ice_getCachedConnection());
}

// A pause the Sender holds behind the router ends at once when its caller's
// cancel comes (as the session's cancel cuts its calls): the call is
// cancelled on this side, and the router session's connection, which every
// session shares, stays open and goes on carrying calls.
TEST_F(RoutedStreamsTest, AHeldPauseEndsAtTheCancelAndLeavesTheRouterConnection)
{
    MediaStream::IStreamControlPrx ctl;
    Ice::ConnectionPtr routerConnection;
    ASSERT_NO_FATAL_FAILURE(startStreams(ctl, routerConnection));
    const auto hold = std::make_shared<HeldStreamCall>();
    const ReleaseAtEnd releaseAtEnd{*hold};
    streams.journal.setHook([hold](const std::string& entry) {
        if (entry == "video.pause")
            hold->holdHere();
    });
    Receiver::SenderCallWatch calls("RoutedStreamsTest");
    QxTest::Gate returned;
    std::thread pausing([&] {
        control->pauseAllStreams(kConsumerFactorySession, calls.cut());
        returned.open();
    });
    ASSERT_TRUE(hold->arrived.wait(std::chrono::seconds(30)));
    calls.cancel();
    // The hold lasts a minute: a pause left uncut returns only then.
    const bool returnedWhileHeld = returned.wait(std::chrono::seconds(20)) && hold->holding;
    hold->release.open();
    pausing.join();
    streams.journal.setHook(nullptr);
    EXPECT_TRUE(returnedWhileHeld) << "the pause waited for the Sender's answer";
    EXPECT_EQ(control->streamState(kConsumerFactorySession), 0);
    EXPECT_EQ(routerConnection, receiver->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_NO_THROW(ctl->ice_ping());
    EXPECT_EQ(routerConnection, ctl->ice_getCachedConnection());
}

// A stream's destroy that the Sender holds behind the router, after the
// streams' end was told through a cut (as a disconnect does with the
// session's), ends at once when the cut's cancel comes (as the session's
// end does): the destroys after it do not go out, the media control's end,
// which joins the thread that made the calls, does not wait for the Sender,
// and the router session's connection, which every session shares, stays
// open and goes on carrying calls.
TEST_F(RoutedStreamsTest, AHeldDestroyEndsAtTheCancelAndLeavesTheRouterConnection)
{
    MediaStream::IStreamControlPrx ctl;
    Ice::ConnectionPtr routerConnection;
    ASSERT_NO_FATAL_FAILURE(startStreams(ctl, routerConnection));
    const auto hold = std::make_shared<HeldStreamCall>();
    const ReleaseAtEnd releaseAtEnd{*hold};
    streams.journal.clear();
    streams.journal.setHook([hold](const std::string& entry) {
        if (entry == "ctl.destroyVideoStream vid7")
            hold->holdHere();
    });
    Receiver::SenderCallWatch calls("RoutedStreamsTest");
    control->destroyAllStreams(kConsumerFactorySession, calls.cut());
    ASSERT_TRUE(hold->arrived.wait(std::chrono::seconds(30)));
    calls.cancel();
    const std::weak_ptr<MediaStream::MediaControl> ended = control;
    control.reset();
    factory.reset();
    const auto started = std::chrono::steady_clock::now();
    Zindra::ZindraRegistry::instance()->removeAll();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // The hold lasts a minute; a call left uncut holds the end up until then
    // or until a time-out ends it on the way (30 s or more).
    const bool endedWhileHeld = hold->holding && took < 20000;
    hold->release.open();
    streams.journal.setHook(nullptr);
    std::cout << "[ measured ] the media control's end with the destroy held: " << took << " ms" << std::endl;
    EXPECT_TRUE(ended.expired()) << "the media control outlived the registry";
    EXPECT_TRUE(endedWhileHeld) << "the media control's end waited for the Sender (" << took << " ms)";
    EXPECT_EQ(streams.journal.entries(),
              (std::vector<std::string>{"video.stop", "cursor.stop", "notification.stop",
                                        "ctl.destroyVideoStream vid7"}));
    EXPECT_EQ(routerConnection, receiver->getDefaultRouter()->ice_getCachedConnection());
    EXPECT_NO_THROW(ctl->ice_ping());
    EXPECT_EQ(routerConnection, ctl->ice_getCachedConnection());
}
