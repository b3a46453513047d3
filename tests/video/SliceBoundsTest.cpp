// Hostile sliced streams through the receive pipelines the consumer
// factories build, fed real H.264 slices as the video plane sink hands them
// on: a slice index that never arrives, trailers that claim more than their
// slices, and a pipeline that outlives the factory that built it.
#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Task.h"
#include "support/ScriptedStreamFeeder.h"
#include "video/FrameReassembler.h"
#include "video/GridConsumerFactory.h"
#include "video/GridReassembler.h"
#include "video/IVideoStreamObserver.h"
#include "video/MuvraMediaConsumer.h"
#include "video/MuvraVideoSource.h"
#include "video/SliceTrailer.h"
#include "video/UmcConsumerFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kSliceBoundsSession = 11;
using Bytes = QxTest::ScriptedStreamFeeder::Bytes;

// What the renderer hands on: every size it announces, and the frames.
class FrameSizes : public MediaStream::IVideoStreamObserver
{
public:
    void updateResolution(int32_t width, int32_t height) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizes.emplace_back(width, height);
    }
    void updateData(const uint8_t*, int32_t) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_frames;
        }
        m_changed.notify_all();
    }
    bool waitForFrames(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_frames >= count; });
    }
    int frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    std::vector<std::pair<int, int>> sizes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sizes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_frames = 0;
    std::vector<std::pair<int, int>> m_sizes;
};

enum class Pipeline { Software, Grid };

const char* nameOf(Pipeline pipeline)
{
    return pipeline == Pipeline::Software ? "software" : "grid";
}

// One session's sliced pipeline as its factory builds it, running; payloads
// go in through the session's video source as the plane sink hands them on.
class SlicedSession
{
public:
    SlicedSession(Pipeline pipeline, int slices) : m_pipeline(pipeline)
    {
        auto noAdapters = [](bool) { return Ice::ObjectAdapterPtr(); };
        if (pipeline == Pipeline::Software)
            factory = MediaStream::UmcConsumerFactory::create(kSliceBoundsSession, noAdapters);
        else
            factory = MediaStream::GridConsumerFactory::create(kSliceBoundsSession, noAdapters);
        factory->createMediaPipeline("s", observer, kSliceBoundsSession, uint32_t(slices));
        auto* registry = Zindra::ZindraRegistry::instance();
        m_source = registry->getById<MediaStream::MuvraVideoSource>(kSliceBoundsSession);
        m_consumer = registry->getById<MediaStream::MuvraMediaConsumer>(kSliceBoundsSession);
        m_consumer->start();
    }
    // The session's teardown order: the source, then the graph.
    ~SlicedSession()
    {
        auto* registry = Zindra::ZindraRegistry::instance();
        m_consumer->stop();
        m_source.reset();
        registry->removeById<MediaStream::MuvraVideoSource>(kSliceBoundsSession);
        m_consumer.reset();
        registry->removeById<MediaStream::MuvraMediaConsumer>(kSliceBoundsSession);
        factory.reset();
        if (registry->contains(Zindra::ZindraRegistry::makeKey(kSliceBoundsSession, "ConsumerFactoryBase")))
            registry->removeById<MediaStream::ConsumerFactoryBase>(kSliceBoundsSession);
    }
    void send(const Bytes& payload) { m_source->handleMedia(payload.data(), int32_t(payload.size())); }
    void send(const std::vector<Bytes>& payloads)
    {
        for (const Bytes& payload : payloads)
            send(payload);
    }
    // The feeder's next frames, every slice.
    void sendFrames(QxTest::ScriptedStreamFeeder& feeder, int frames)
    {
        for (int f = 0; f < frames; ++f)
            send(feeder.encodeFrame());
    }
    Muvra::Task* reassembler() const
    {
        return Muvra::findTask(m_pipeline == Pipeline::Software ? "framereassemblers" : "gridreassemblers");
    }

    std::shared_ptr<FrameSizes> observer = std::make_shared<FrameSizes>();
    std::shared_ptr<MediaStream::ConsumerFactoryBase> factory;

private:
    Pipeline m_pipeline;
    std::shared_ptr<MediaStream::MuvraVideoSource> m_source;
    std::shared_ptr<MediaStream::MuvraMediaConsumer> m_consumer;
};

class SliceBoundsTest : public ::testing::TestWithParam<Pipeline>
{
protected:
    void SetUp() override { Muvra::begin(); }
    void TearDown() override
    {
        Zindra::ZindraRegistry::instance()->removeAll();
        Muvra::end();
    }
};

// Media of the framework in use in the whole process.
size_t mediaInUse()
{
    size_t count = 0;
    std::sscanf(Muvra::outstandingMedia2string().c_str(), "There are %zu", &count);
    return count;
}

// The payload with its trailer's place and size replaced.
Bytes forged(Bytes payload, int32_t x, int32_t y, int32_t width, int32_t height)
{
    uint8_t* trailer = payload.data() + payload.size() - SliceTrailer::kSize;
    const int32_t values[4] = {x, y, width, height};
    for (int v = 0; v < 4; ++v)
        for (int b = 0; b < 4; ++b)
            trailer[4 * v + b] = uint8_t(uint32_t(values[v]) >> (8 * b));
    return payload;
}

// Waits (yielding) until the condition holds; false after a minute.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

} // namespace

TEST_P(SliceBoundsTest, ASliceIndexThatNeverArrivesHoldsABoundedNumberOfFrames)
{
    SlicedSession session(GetParam(), 2);
    QxTest::ScriptedStreamFeeder feeder(320, 180, 2);
    const int whole = 3;
    session.sendFrames(feeder, whole);
    // Decoders may hold the newest pictures until more arrive.
    ASSERT_TRUE(session.observer->waitForFrames(1));
    // The Sender announced two slices and from now on sends only slice 0.
    const int64_t before = int64_t(mediaInUse());
    const int frames = 150;
    for (int f = 0; f < frames; ++f)
        session.send(feeder.encodeFrame()[0]);
    // A sent payload is a media until it has been decoded and placed, and
    // the plane's call waits while one is queued: without a bound the
    // decoded slices 0 would all still be held here.
    const int64_t held = int64_t(mediaInUse()) - before;
    EXPECT_LE(held, int64_t(FrameReassembler::kMaxUnmatchedStages) + 12);
    // And they are held no more because they were dropped, and reported.
    Muvra::Task* reassembler = session.reassembler();
    ASSERT_NE(reassembler, nullptr);
    EXPECT_TRUE(waitUntil([&] { return reassembler->getDroppedCount() >= frames - 20; }))
        << reassembler->getDroppedCount();
    EXPECT_LE(session.observer->frames(), whole);
}

TEST_P(SliceBoundsTest, TrailersThatClaimMoreThanTheirSlicesAllocateNoLargerFrame)
{
    // Two real bands of 320 x 90 per frame; the trailers lie about them from
    // the first frame on.
    struct Case
    {
        const char* what;
        int band0[4]; // x, y, width, height as the trailers claim
        int band1[4];
    };
    const std::vector<Case> cases = {
        {"sizes far beyond the slices", {0, 0, 4096, 2048}, {0, 2048, 4096, 2048}},
        {"a place far below the other", {0, 0, 320, 90}, {0, 4000, 320, 90}},
        {"a place far to the right", {0, 0, 320, 90}, {7000, 90, 320, 90}},
    };
    const int sliceArea = 320 * 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QxTest::LogCapture log;
        SlicedSession session(GetParam(), 2);
        QxTest::ScriptedStreamFeeder feeder(320, 180, 2);
        const int frames = 4;
        for (int f = 0; f < frames; ++f) {
            std::vector<Bytes> payloads = feeder.encodeFrame();
            session.send(forged(payloads[0], c.band0[0], c.band0[1], c.band0[2], c.band0[3]));
            session.send(forged(payloads[1], c.band1[0], c.band1[1], c.band1[2], c.band1[3]));
        }
        // Every frame either comes out or is refused for its slices
        // (decoders may hold the newest pictures until more arrive).
        ASSERT_TRUE(waitUntil([&] {
            return session.observer->frames() +
                       int(log.count("the slices do not cover the") + log.count("gives no usable frame")) >=
                   frames - 2;
        }));
        for (const auto& size : session.observer->sizes()) {
            EXPECT_LE(int64_t(size.first) * size.second, 2 * sliceArea) << size.first << "x" << size.second;
            EXPECT_LE(size.first, 320);
        }
    }
}

TEST_P(SliceBoundsTest, APipelineGoesOnAfterItsFactoryIsGone)
{
    SlicedSession session(GetParam(), 2);
    QxTest::ScriptedStreamFeeder feeder(320, 180, 2);
    const int frames = 4;
    session.sendFrames(feeder, frames);
    // Decoders may hold the newest pictures until more arrive.
    ASSERT_TRUE(session.observer->waitForFrames(frames - 2));
    // The session drops the factory (a reconnect does) while the graph it
    // built lives and the Sender goes on sending slices.
    std::weak_ptr<MediaStream::ConsumerFactoryBase> gone = session.factory;
    session.factory.reset();
    Zindra::ZindraRegistry::instance()->removeById<MediaStream::ConsumerFactoryBase>(kSliceBoundsSession);
    ASSERT_TRUE(gone.expired());
    const int before = session.observer->frames();
    session.sendFrames(feeder, frames);
    EXPECT_TRUE(session.observer->waitForFrames(before + frames - 2));
}

INSTANTIATE_TEST_SUITE_P(BothPipelines, SliceBoundsTest,
                         ::testing::Values(Pipeline::Software, Pipeline::Grid),
                         [](const ::testing::TestParamInfo<Pipeline>& info) { return nameOf(info.param); });
