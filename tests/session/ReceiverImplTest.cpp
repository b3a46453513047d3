#include "session/ReceiverImpl.h"
#include "app/IceFacade.h"
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "codecs/ThreadedDecoder.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <atomic>
#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Receiver::ReceiverImpl;

class PamAnswers : public Receiver::AMD_IReceiverIntf_getPamResponse
{
public:
    void ice_response(const Ice::StringSeq& answers) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers = answers;
        m_done = true;
        m_condition.notify_all();
    }
    void ice_exception(const std::exception&) override { ice_response({"failed"}); }
    void ice_exception() override { ice_response({"failed"}); }
    Ice::StringSeq wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return m_done; });
        return m_answers;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
    Ice::StringSeq m_answers;
};

// A decoder whose results the test hands out one by one.
class ScriptedDecoder : public KvrCodec::IThreadedDecoder
{
public:
    void enqueue(KvrCodec::ImageCodec codec, const uint8_t*, size_t, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t, std::shared_ptr<KvrCodec::ImageRegion>) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        jobs.push_back(std::to_string(codec) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                       std::to_string(width) + "x" + std::to_string(height));
    }
    bool popResult(KvrCodec::DecodeResultElement& result) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || !m_results.empty(); });
        if (m_stopped)
            return false;
        result = m_results.front();
        m_results.pop_front();
        return true;
    }
    void resultDone() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done;
        m_changed.notify_all();
    }
    void shutDown() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    // Hands out one result and waits until the servant has handled it.
    void deliver(int16_t x, int16_t y, uint16_t width, uint16_t height)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int target = ++m_delivered;
        m_results.push_back({x, y, width, height});
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_done >= target || m_stopped; });
    }
    std::vector<std::string> jobs;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<KvrCodec::DecodeResultElement> m_results;
    int m_delivered = 0;
    int m_done = 0;
    bool m_stopped = false;
};

class ReceiverImplTest : public ::testing::Test
{
protected:
    ReceiverImplTest() : m_communicator(QxTest::makeIceCommunicator())
    {
        Receiver::SessionEnvironment environment;
        environment.communicator = m_communicator;
        m_session = std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment);
        m_model.setResolution(64, 48);
    }
    ~ReceiverImplTest() override
    {
        m_servant = nullptr;
        m_session.reset();
        m_communicator->destroy();
        Receiver::setIntProperty("Network.Timeout.Error", Receiver::getDefaultIntProperty("Network.Timeout.Error"));
    }
    ReceiverImpl& servant()
    {
        if (!m_servant)
            m_servant = new ReceiverImpl(*m_session, m_model);
        return *m_servant;
    }
    // A servant with the scripted decoder and the test's clock.
    ReceiverImpl& scriptedServant()
    {
        auto decoder = std::make_unique<ScriptedDecoder>();
        m_decoder = decoder.get();
        m_servant = new ReceiverImpl(*m_session, m_model, std::move(decoder), [this] { return m_now.load(); });
        return *m_servant;
    }
    std::vector<uint8_t> frame()
    {
        QMutexLocker lock(&m_model.mutex());
        const uint8_t* pixels = m_model.frameBuffer().data();
        return std::vector<uint8_t>(pixels, pixels + m_model.bufferSize());
    }
    // Closes an update of n rectangles the display has painted already;
    // false when they were not all counted in time.
    bool endUpdate(ReceiverImpl& target, int n)
    {
        QxAppTest::LogCapture log(TRACE_WARN);
        target.setImageFinished();
        target.endImageUpdate(n, Ice::Current());
        return !log.contains("after the time-out");
    }
    void advanceClock(int ms) { m_now = m_now.load() + std::chrono::milliseconds(ms); }

    Ice::CommunicatorPtr m_communicator;
    std::unique_ptr<Receiver::ReceiverSession> m_session;
    Receiver::DisplayModel m_model;
    IceUtil::Handle<ReceiverImpl> m_servant;
    ScriptedDecoder* m_decoder = nullptr;
    std::atomic<std::chrono::steady_clock::time_point> m_now{std::chrono::steady_clock::time_point() +
                                                             std::chrono::hours(1)};
};

TEST_F(ReceiverImplTest, ForgedRectanglesAreCountedButNeverWritten)
{
    struct Case
    {
        int x, y, width, height;
        size_t bytes;
        KvrCodec::ImageCodec codec;
    };
    const Case cases[] = {
        {10, 0, -5, 4, 80, KvrCodec::Raw},        // negative width
        {0, 10, 4, -5, 80, KvrCodec::Raw},        // negative height
        {-1, 0, 4, 4, 64, KvrCodec::Raw},         // negative edge
        {0, 0, 0, 4, 0, KvrCodec::Raw},           // empty
        {61, 0, 4, 4, 64, KvrCodec::Raw},         // past the right edge
        {0, 45, 4, 4, 64, KvrCodec::Raw},         // past the bottom edge
        {32767, 32767, 32767, 32767, 64, KvrCodec::Raw},
        {0, 0, 4, 4, 63, KvrCodec::Raw},          // too little data
        {61, 0, 4, 4, 64, KvrCodec::Fenra},       // past the right edge
        {0, 0, 4, 4, 64, KvrCodec::Nc},           // forged sub-stream lengths
        {0, 0, 4, 4, 64, KvrCodec::JpegLs},       // no JPEG-LS magic
        {-4, 0, 4, 4, 64, KvrCodec::Nc},          // negative position
        {62, 46, 4, 4, 64, KvrCodec::JpegLs},     // overhangs the corner
        {0, 0, 4, 4, 7, KvrCodec::JpegLs},        // shorter than its header
        {0, 0, 4, 4, 15, KvrCodec::Nc},
    };
    const std::vector<uint8_t> before = frame();
    int sent = 0;
    for (const Case& c : cases) {
        servant().putImageUpdate(c.codec, static_cast<Ice::Short>(c.x), static_cast<Ice::Short>(c.y),
                                 static_cast<Ice::Short>(c.width), static_cast<Ice::Short>(c.height),
                                 Ice::ByteSeq(c.bytes, 0xAB), Ice::Current());
        Imagery::IImage image{c.codec, c.x, c.y, c.width, c.height, 32, Ice::ByteSeq(c.bytes, 0xAB)};
        servant().putImage(image, Ice::Current());
        sent += 2;
    }
    // 32-bit edges that overflow when added.
    Imagery::IImage wrap{KvrCodec::Raw, INT_MAX, 0, INT_MAX, 1, 32, Ice::ByteSeq(64, 0xAB)};
    servant().putImage(wrap, Ice::Current());
    ++sent;
    // A copy reading or writing outside the frame does nothing, but counts.
    servant().putCopy(0, 0, 8, 8, 60, 0, Ice::Current());
    servant().putCopy(-4, 0, 8, 8, 0, 0, Ice::Current());
    servant().putCopy(0, 0, -8, 8, 0, 0, Ice::Current());
    sent += 3;
    EXPECT_TRUE(endUpdate(servant(), sent));
    EXPECT_EQ(0, servant().completedRects());
    EXPECT_EQ(before, frame());

    // A rectangle touching the bottom-right corner is written.
    servant().putImageUpdate(KvrCodec::Raw, 60, 44, 4, 4, Ice::ByteSeq(64, 0xAB), Ice::Current());
    EXPECT_TRUE(endUpdate(servant(), 1));
    const std::vector<uint8_t> after = frame();
    EXPECT_EQ(0xAB, after[(47 * 64 + 63) * 4 + 3]);
    EXPECT_EQ(64u * 0xAB, std::accumulate(after.begin(), after.end(), 0u));

    // Bytes after the rectangle's rows are not read.
    Ice::ByteSeq longer(65, 0x11);
    longer.back() = 0xFF;
    servant().putImageUpdate(KvrCodec::Raw, 0, 0, 4, 4, longer, Ice::Current());
    EXPECT_TRUE(endUpdate(servant(), 1));
    const std::vector<uint8_t> last = frame();
    EXPECT_EQ(64u * 0xAB + 64u * 0x11, std::accumulate(last.begin(), last.end(), 0u));
}

TEST_F(ReceiverImplTest, DecodedRectanglesReachTheDisplayInStrips)
{
    ReceiverImpl& impl = scriptedServant();
    std::atomic<int> changed{0}, modified{0};
    QObject::connect(&m_model, &Receiver::DisplayModel::bufferChanged, [&] { ++changed; });
    QObject::connect(&m_model, &Receiver::DisplayModel::bufferModify, [&](int, int, int, int) { ++modified; });
    m_model.clearDirtyRect();

    impl.putImageUpdate(KvrCodec::Raw, 0, 0, 16, 4, Ice::ByteSeq(256, 1), Ice::Current());
    impl.putImageUpdate(KvrCodec::Nc, 0, 4, 16, 4, Ice::ByteSeq(3, 1), Ice::Current());
    EXPECT_EQ((std::vector<std::string>{"0 0,0 16x4", "2 0,4 16x4"}), m_decoder->jobs);

    struct Step
    {
        int16_t x, y;
        uint16_t width, height;
        int changedAfter; // bufferChanged emissions so far
    };
    // The first rectangle of an update opens the changed area; one that starts
    // on its last row with its left edge and width joins it; others flush it.
    const Step steps[] = {{0, 0, 16, 4, 0}, {0, 3, 16, 4, 0}, {0, 8, 16, 4, 1}, {20, 6, 4, 4, 2}};
    for (const Step& s : steps) {
        m_decoder->deliver(s.x, s.y, s.width, s.height);
        EXPECT_EQ(s.changedAfter, changed.load()) << s.x << "," << s.y;
    }
    EXPECT_EQ(4, modified.load());
    impl.putImageUpdate(KvrCodec::Raw, 62, 0, 4, 4, Ice::ByteSeq(64, 1), Ice::Current()); // dropped: not sent on
    EXPECT_EQ(2u, m_decoder->jobs.size());
    const Utilities::Pixel::Rectangle box = m_model.dirtyRect();
    EXPECT_EQ(0, box.left);
    EXPECT_EQ(0, box.top);
    EXPECT_EQ(23, box.right);
    EXPECT_EQ(11, box.bottom);
    EXPECT_EQ(5, impl.completedRects()); // four decoded and one dropped
    EXPECT_TRUE(endUpdate(impl, 5));
    EXPECT_EQ(3, changed.load()); // the end of the update paints

    // A copy-only update flushes before the first decoded rectangle of the next.
    impl.putCopy(0, 0, 4, 4, 8, 8, Ice::Current());
    m_decoder->deliver(0, 0, 4, 4);
    EXPECT_EQ(4, changed.load());
}

TEST_F(ReceiverImplTest, EndImageUpdateWaitsForThePaintAndMarksTheOrigin)
{
    m_session->startImageUpdates(); // the legacy updates' display reports its paint
    ReceiverImpl& impl = scriptedServant();
    m_model.clearDirtyRect();
    impl.setImageFinished();
    impl.endImageUpdate(0, Ice::Current()); // painted already: returns at once
    EXPECT_EQ(0, m_model.dirtyRect().left);
    EXPECT_EQ(0, m_model.dirtyRect().top);

    // Unpainted, the Sender's call is held until the time-out.
    Receiver::setIntProperty("Network.Timeout.Error", 50);
    ReceiverImpl& unpainted = scriptedServant();
    unpainted.putCopy(0, 0, 4, 4, 8, 8, Ice::Current()); // clears the painted flag
    {
        QxAppTest::LogCapture log(TRACE_WARN);
        unpainted.endImageUpdate(1, Ice::Current());
        EXPECT_TRUE(log.contains("the display did not finish painting before the time-out"));
    }

    // The display is told to paint; its paint ends the Sender's call.
    Receiver::setIntProperty("Network.Timeout.Error", 30000);
    ReceiverImpl& waiting = scriptedServant();
    waiting.putCopy(0, 0, 4, 4, 8, 8, Ice::Current());
    std::atomic<int> paints{0};
    QObject::connect(&m_model, &Receiver::DisplayModel::bufferEnd, [&] {
        ++paints;
        waiting.setImageFinished();
    });
    QxAppTest::LogCapture log(TRACE_WARN);
    std::thread sender([&] { waiting.endImageUpdate(1, Ice::Current()); });
    sender.join();
    EXPECT_EQ(1, paints.load());
    EXPECT_FALSE(log.contains("time-out"));
}

TEST_F(ReceiverImplTest, CodecChangesAreAnnouncedOnceBeforeDecoding)
{
    ReceiverImpl& impl = scriptedServant();
    std::vector<std::string> events;
    struct Listener
    {
        std::vector<std::string>* events;
        ScriptedDecoder* decoder;
        void onCodec(KvrCodec::ImageCodec codec)
        {
            events->push_back("codec " + std::to_string(codec) + " after " + std::to_string(decoder->jobs.size()));
        }
    } listener{&events, m_decoder};
    KvrUtils::CSlot<Listener, KvrCodec::ImageCodec> slot(&listener, &Listener::onCodec);
    impl.codecSignal().connect(&slot);

    EXPECT_EQ(KvrCodec::Raw, impl.getCodec());
    impl.putImageUpdate(KvrCodec::Nc, 0, 0, 4, 4, Ice::ByteSeq(9, 1), Ice::Current());
    impl.putImageUpdate(KvrCodec::Nc, 4, 0, 4, 4, Ice::ByteSeq(9, 1), Ice::Current());
    impl.putImageUpdate(KvrCodec::Raw, 8, 0, 4, 4, Ice::ByteSeq(64, 1), Ice::Current());
    EXPECT_EQ((std::vector<std::string>{"codec 2 after 0", "codec 0 after 2"}), events);
    EXPECT_EQ(KvrCodec::Raw, impl.getCodec());
}

// A Sender alternating codecs on rectangles the display drops (outside the
// frame) announces nothing; on drawn ones only each real change is announced.
TEST_F(ReceiverImplTest, CodecNoticesComeOnlyForDrawnRectanglesThatChangeTheCodec)
{
    ReceiverImpl& impl = scriptedServant();
    std::atomic<int> notices{0};
    struct Listener
    {
        std::atomic<int>* notices;
        void onCodec(KvrCodec::ImageCodec) { ++*notices; }
    } listener{&notices};
    KvrUtils::CSlot<Listener, KvrCodec::ImageCodec> slot(&listener, &Listener::onCodec);
    impl.codecSignal().connect(&slot);

    QxAppTest::LogCapture quiet(TRACE_ERROR); // one warning per dropped rectangle
    for (int i = 0; i < 2000; ++i)
        impl.putImageUpdate(i % 2 ? KvrCodec::Nc : KvrCodec::Raw, 100, 100, 1, 1,
                            Ice::ByteSeq(i % 2 ? 9 : 3, 1), Ice::Current());
    EXPECT_EQ(0, notices.load());
    EXPECT_EQ(KvrCodec::Raw, impl.getCodec());

    const KvrCodec::ImageCodec drawn[] = {KvrCodec::Nc, KvrCodec::Nc, KvrCodec::Raw, KvrCodec::Raw, KvrCodec::Nc};
    for (KvrCodec::ImageCodec codec : drawn)
        impl.putImageUpdate(codec, 0, 0, 1, 1, Ice::ByteSeq(codec == KvrCodec::Nc ? 9 : 3, 1), Ice::Current());
    EXPECT_EQ(3, notices.load());
    EXPECT_EQ(KvrCodec::Nc, impl.getCodec());
}

TEST_F(ReceiverImplTest, CopyAverageOverWindowsOnTheInjectedClock)
{
    ReceiverImpl& impl = scriptedServant();
    EXPECT_EQ(1, impl.getAverageCopiesPerUpdate());
    auto update = [&](int copies) {
        for (int i = 0; i < copies; ++i)
            impl.putCopy(0, 0, 4, 4, 8, 8, Ice::Current());
        EXPECT_TRUE(endUpdate(impl, copies));
    };
    for (int i = 0; i < 4; ++i) {
        update(10);
        advanceClock(50);
    }
    EXPECT_EQ(1, impl.getAverageCopiesPerUpdate()); // the window is still open
    advanceClock(1);
    update(99); // closes the window; its own copies count in none
    EXPECT_EQ(10, impl.getAverageCopiesPerUpdate());
    update(6);
    advanceClock(200);
    update(0); // exactly 200 ms: still the same window
    EXPECT_EQ(10, impl.getAverageCopiesPerUpdate());
    advanceClock(1);
    update(0);
    EXPECT_EQ(3, impl.getAverageCopiesPerUpdate()); // (6 + 0) / 2
    advanceClock(201);
    update(0); // a window without a counted update
    EXPECT_EQ(0, impl.getAverageCopiesPerUpdate());
}

TEST_F(ReceiverImplTest, DecoderWorkersFollowTheSetting)
{
    EXPECT_EQ(2, KvrCodec::ThreadedDecoder(2).threadCount());
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(processors, KvrCodec::ThreadedDecoder(0).threadCount());
    Receiver::setIntProperty("Decoder.ThreadPoolSize", 3);
    EXPECT_EQ(3, m_session->getDecoderThreadPoolSize());
    Receiver::setIntProperty("Decoder.ThreadPoolSize", 0);

    // Each update gives one result; only a raw one wholly inside is written.
    KvrCodec::ThreadedDecoder pool(1);
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    auto target = std::make_shared<KvrCodec::ImageRegion>();
    target->data = pixels.data();
    target->width = target->height = target->stride = 4;
    target->size = 64;
    const std::vector<uint8_t> bytes(64, 0xEE);
    pool.enqueue(KvrCodec::Raw, bytes.data(), 64, INT32_MIN, 0, INT32_MIN, INT32_MIN, 4, target);
    pool.enqueue(KvrCodec::Raw, bytes.data(), 64, 2, 2, 4, 4, 4, target); // overhangs
    pool.enqueue(KvrCodec::Raw, bytes.data(), 64, 0, 0, 4, 4, 4, nullptr);
    pool.enqueue(KvrCodec::Nc, bytes.data(), 64, 0, 0, 4, 4, 4, target);
    pool.enqueue(KvrCodec::Raw, bytes.data(), 4, 3, 3, 1, 1, 4, target);
    for (int i = 0; i < 5; ++i) {
        KvrCodec::DecodeResultElement result;
        ASSERT_TRUE(pool.popResult(result));
        EXPECT_GE(pool.pendingResults(), 1);
        pool.resultDone();
    }
    EXPECT_EQ(0xEE * 4u, std::accumulate(pixels.begin(), pixels.end(), 0u));
    EXPECT_EQ(0xEE, pixels[(3 * 4 + 3) * 4]);

    // A shut-down decoder takes nothing more and hands out nothing.
    KvrCodec::ThreadedDecoder decoder(1);
    decoder.shutDown();
    decoder.shutDown();
    decoder.enqueue(KvrCodec::Raw, nullptr, 0, 0, 0, 1, 1, 1, nullptr);
    KvrCodec::DecodeResultElement result;
    EXPECT_FALSE(decoder.popResult(result));
}

TEST_F(ReceiverImplTest, StatisticsCountTheUpdate)
{
    ReceiverImpl& impl = servant();
    auto statistics = m_session->getConnectionStatisticsProvider();
    const int64_t frames = statistics->getFrames();
    const int64_t bytes = statistics->getUncompressedBytes();
    impl.putImageUpdate(KvrCodec::Raw, 0, 0, 4, 2, Ice::ByteSeq(32, 1), Ice::Current()); // 9 + 4 x 2 x 3
    Imagery::IImage hostile{KvrCodec::Raw, 0, 0, INT_MAX, INT_MAX, 0, Ice::ByteSeq()}; // 21 + at most 2^31 - 1
    impl.putImage(hostile, Ice::Current());
    Imagery::IImage negative{KvrCodec::Raw, 0, 0, -4, 2, 0, Ice::ByteSeq()}; // 21 + 0
    impl.putImage(negative, Ice::Current());
    EXPECT_TRUE(endUpdate(impl, 3));
    EXPECT_EQ(frames + 1, statistics->getFrames());
    EXPECT_EQ(bytes + 9 + 24 + 21 + INT32_MAX + 21, statistics->getUncompressedBytes());
}

// Only the legacy image updates' display reports the end of its paint: an
// update's end that no paint report will follow (a video stream's session,
// whose Sender still ends its updates) must not hold the Sender's connection,
// and with it every later call on it, until the time-out.
TEST_F(ReceiverImplTest, EndImageUpdateWaitsForNoPaintWithoutImageUpdates)
{
    Receiver::setIntProperty("Network.Timeout.Error", 60000);
    ReceiverImpl& impl = scriptedServant();
    impl.putCopy(0, 0, 4, 4, 8, 8, Ice::Current()); // counted; no paint report follows
    std::promise<void> ended;
    std::future<void> returned = ended.get_future();
    std::thread sender([&] {
        impl.endImageUpdate(1, Ice::Current());
        ended.set_value();
    });
    const bool inTime = returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "the update's end waited for a paint report that does not come";
    if (!inTime)
        impl.prepareForDisconnect(); // frees the call, so that the thread can be joined
    sender.join();
}

TEST_F(ReceiverImplTest, EndImageUpdateKeepsSurplusRectanglesAndIsFreedByDisconnect)
{
    ReceiverImpl& impl = scriptedServant();
    for (int i = 0; i < 3; ++i)
        impl.putCopy(0, 0, 1, 1, 2, 2, Ice::Current());
    EXPECT_TRUE(endUpdate(impl, 2));
    EXPECT_EQ(1, impl.completedRects()); // the next update's early rectangle stays

    // A count the Sender never reaches no longer parks the call for good.
    Receiver::setIntProperty("Network.Timeout.Error", 30000);
    ReceiverImpl& fresh = scriptedServant();
    std::atomic<bool> returned{false};
    std::thread blocked([&] {
        fresh.endImageUpdate(5, Ice::Current());
        returned = true;
    });
    fresh.prepareForDisconnect();
    blocked.join();
    EXPECT_TRUE(returned.load());
    fresh.endImageUpdate(INT_MAX, Ice::Current()); // returns at once while disconnecting
    // Bookkeeping only: nothing reaches the decoder any more.
    fresh.putImageUpdate(KvrCodec::Raw, 0, 0, 1, 1, Ice::ByteSeq(4, 1), Ice::Current());
    EXPECT_TRUE(m_decoder->jobs.empty());
}

TEST_F(ReceiverImplTest, WaitsAreBoundedByTheErrorTimeOut)
{
    Receiver::setIntProperty("Network.Timeout.Error", 20);
    ReceiverImpl& impl = scriptedServant();
    impl.putCopy(0, 0, 1, 1, 2, 2, Ice::Current());
    impl.endImageUpdate(5, Ice::Current()); // neither enough rectangles nor a paint
    EXPECT_EQ(0, impl.completedRects());
    impl.endImageUpdate(-7, Ice::Current());
    EXPECT_EQ(0, impl.completedRects());
}

// Forged counts and sizes from a Sender that speaks Ice to the servant.
TEST_F(ReceiverImplTest, ForgedImageCallsOverIceAreRefused)
{
    Receiver::setIntProperty("Network.Timeout.Error", 2000);
    QxTest::IceTestPair ice;
    const Receiver::IReceiverIntfPrx receiver = ice.addAs<Receiver::IReceiverIntfPrx>(&servant());
    const std::vector<uint8_t> before = frame();
    auto forged = [&](const std::string& operation, const std::function<void(Ice::OutputStream&)>& write) {
        Ice::OutputStream out(ice.client(), Ice::Encoding_1_0);
        out.startEncapsulation();
        write(out);
        out.endEncapsulation();
        Ice::ByteSeq in, reply;
        out.finished(in);
        return receiver->ice_invoke(operation, Ice::Normal, in, reply);
    };
    // putImageUpdate announcing far more data bytes than it carries.
    for (int count : {0x7fffffff, 0x10000000, 65}) {
        EXPECT_THROW(forged("putImageUpdate",
                            [&](Ice::OutputStream& out) {
                                out.write(KvrCodec::Raw);
                                out.write(Ice::Short(0));
                                out.write(Ice::Short(0));
                                out.write(Ice::Short(4));
                                out.write(Ice::Short(4));
                                out.writeSize(count);
                                for (int i = 0; i < 64; ++i)
                                    out.write(Ice::Byte(0xAB));
                            }),
                     Ice::UnknownLocalException)
            << count;
    }
    // Well-formed calls with hostile sizes are dropped and counted.
    receiver->putImage({KvrCodec::Raw, -100, -100, 32767, 32767, 0, Ice::ByteSeq(64, 0xAB)});
    receiver->putImageUpdate(KvrCodec::Raw, 0, 0, -1, -1, Ice::ByteSeq(64, 0xAB));
    receiver->putCopy(32767, 32767, 32767, 32767, -32768, -32768);
    servant().setImageFinished();
    receiver->endImageUpdate(3);
    EXPECT_EQ(0, servant().completedRects());
    EXPECT_EQ(before, frame());
    // And the servant goes on.
    receiver->putImageUpdate(KvrCodec::Raw, 0, 0, 1, 1, Ice::ByteSeq(4, 0xCD));
    servant().setImageFinished();
    receiver->endImageUpdate(1);
    EXPECT_EQ(0xCD, frame()[0]);
}

TEST_F(ReceiverImplTest, ResolutionsBeyondTheSideOrPixelCapAreIgnored)
{
    // What one 8K screen shows fits, in either orientation, and so does any
    // layout up to its pixel count and 8192 a side; beyond either does not.
    const std::pair<int, int> fitting[] = {{1, 1}, {7680, 4320}, {4320, 7680}, {8192, 4050}, {8192, 1}, {1, 8192}};
    for (const auto& size : fitting)
        EXPECT_TRUE(Receiver::DisplayModel::isAcceptedSize(size.first, size.second))
            << size.first << "x" << size.second;

    Receiver::setIntProperty("Network.Timeout.Error", 2000);
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Receiver::IReceiverIntfPrx receiver = ice.addAs<Receiver::IReceiverIntfPrx>(&servant());
    const std::pair<int, int> refused[] = {{0, 10},      {-1, 10},           {10, -5},     {8193, 10},
                                           {10, 8193},   {INT_MAX, INT_MAX}, {INT_MIN, 2}, {8192, 8192},
                                           {7681, 4320}, {8192, 4051},       {15360, 4320}};
    for (const auto& size : refused) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        EXPECT_FALSE(Receiver::DisplayModel::isAcceptedSize(size.first, size.second));
        receiver->changeDisplayResolution(new Sender::IDisplayProperties(size.first, size.second));
        EXPECT_EQ(64, m_model.width());
        EXPECT_EQ(48, m_model.height());
        EXPECT_FALSE(m_model.resolutionChangedBySender());
        EXPECT_FALSE(m_model.resolutionChangeDone());
        EXPECT_FALSE(m_session->isResolutionChangedBySender());
    }
    EXPECT_THROW(receiver->changeDisplayResolution(nullptr), Ice::UnknownException);

    // The Sender's call returns once the new size is in place.
    receiver->changeDisplayResolution(new Sender::IDisplayProperties(1, 3));
    EXPECT_EQ(1, m_model.width());
    EXPECT_EQ(3, m_model.height());
    EXPECT_TRUE(m_model.resolutionChangedBySender());
    EXPECT_TRUE(m_model.resolutionChangeDone());
    EXPECT_TRUE(m_session->isResolutionChangedBySender());
}

TEST_F(ReceiverImplTest, ANewFrameBufferIsMadeOffTheIceThread)
{
    Receiver::setIntProperty("Network.Timeout.Error", 2000);
    // One dispatch thread: a change that held it would hold every later call.
    QxTest::IceTestPair ice(
        QxTest::IceProperties{{"Ice.ThreadPool.Server.Size", "1"}, {"Ice.ThreadPool.Server.SizeMax", "1"}});
    const Receiver::IReceiverIntfPrx receiver = ice.addAs<Receiver::IReceiverIntfPrx>(&servant());
    QxTest::Gate allocating, release, secondAllocating, secondRelease;
    std::mutex appliedMutex;
    std::vector<int> applied;
    const QMetaObject::Connection watch = QObject::connect(
        &m_model, &Receiver::DisplayModel::signalResolutionModified, &m_model,
        [&](int width, int) {
            {
                std::lock_guard<std::mutex> lock(appliedMutex);
                applied.push_back(width);
            }
            if (width == 320) {
                allocating.open();
                release.wait();
            } else if (width == 100) {
                secondAllocating.open();
                secondRelease.wait();
            }
        },
        Qt::DirectConnection);
    Ice::AsyncResultPtr change =
        receiver->begin_changeDisplayResolution(new Sender::IDisplayProperties(320, 200));
    ASSERT_TRUE(allocating.wait());
    // Sync pulses go on while the frame buffer is being made.
    EXPECT_NO_THROW(Receiver::IReceiverIntfPrx::uncheckedCast(receiver->ice_invocationTimeout(5000))->sync());
    EXPECT_FALSE(change->isCompleted());
    release.open();
    receiver->end_changeDisplayResolution(change);
    EXPECT_EQ(320, m_model.width());
    EXPECT_EQ(200, m_model.height());
    EXPECT_TRUE(m_model.resolutionChangeDone());

    // Changes that wait behind a running one replace one another: the
    // replaced call is answered at once and only the latest is applied.
    Ice::AsyncResultPtr first =
        receiver->begin_changeDisplayResolution(new Sender::IDisplayProperties(100, 10));
    ASSERT_TRUE(secondAllocating.wait());
    Ice::AsyncResultPtr replaced =
        receiver->begin_changeDisplayResolution(new Sender::IDisplayProperties(200, 10));
    Ice::AsyncResultPtr latest =
        receiver->begin_changeDisplayResolution(new Sender::IDisplayProperties(300, 10));
    receiver->end_changeDisplayResolution(replaced);
    EXPECT_FALSE(first->isCompleted());
    secondRelease.open();
    receiver->end_changeDisplayResolution(first);
    receiver->end_changeDisplayResolution(latest);
    EXPECT_EQ(300, m_model.width());
    EXPECT_EQ(10, m_model.height());
    QObject::disconnect(watch);
    std::lock_guard<std::mutex> lock(appliedMutex);
    EXPECT_EQ((std::vector<int>{320, 100, 300}), applied);
}

TEST_F(ReceiverImplTest, PamPromptsAreAnsweredInOrderOffTheIceThread)
{
    std::vector<std::string> asked;
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalGetPamResponse, m_session.get(),
                     [&](Receiver::IReceiverSession&, const Receiver::PamMessage& message, std::string& answer) {
                         asked.push_back(message.text);
                         answer = "answer to " + message.text;
                     },
                     Qt::DirectConnection);
    IceUtil::Handle<PamAnswers> none = new PamAnswers;
    servant().getPamResponse_async(none, {}, Ice::Current());
    EXPECT_TRUE(none->wait().empty());

    IceUtil::Handle<PamAnswers> three = new PamAnswers;
    servant().getPamResponse_async(three,
                                   {{Receiver::PromptEchoOn, "user"},
                                    {Receiver::PromptEchoOff, "password"},
                                    {Receiver::TextInfo, "otp"}},
                                   Ice::Current());
    EXPECT_EQ((Ice::StringSeq{"answer to user", "answer to password", "answer to otp"}), three->wait());
    EXPECT_EQ((std::vector<std::string>{"user", "password", "otp"}), asked);
}

TEST_F(ReceiverImplTest, PamQuestionsWaitForTheSessionsOneWorkerWhichEndsWithTheSession)
{
    std::atomic<int> inside{0}, most{0}, asked{0};
    std::mutex mutex;
    std::condition_variable changed;
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalGetPamResponse, m_session.get(),
                     [&](Receiver::IReceiverSession&, const Receiver::PamMessage&, std::string& answer) {
                         const int now = ++inside;
                         int seen = most;
                         while (now > seen && !most.compare_exchange_weak(seen, now)) {
                         }
                         answer = "a";
                         --inside;
                         std::lock_guard<std::mutex> lock(mutex);
                         ++asked;
                         changed.notify_all();
                     },
                     Qt::DirectConnection);
    // A flood of calls, then the session ends while they are answered: each
    // call gets its answer or a refusal, one at a time, and none reaches the
    // session after its end.
    std::vector<IceUtil::Handle<PamAnswers>> calls;
    for (int i = 0; i < 40; ++i) {
        calls.push_back(new PamAnswers);
        servant().getPamResponse_async(calls.back(), {{Receiver::PromptEchoOn, "user"}}, Ice::Current());
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return asked > 0; }));
    }
    m_servant = nullptr;
    m_session.reset();
    const int askedAtEnd = asked;
    int answered = 0;
    for (const IceUtil::Handle<PamAnswers>& call : calls) {
        const Ice::StringSeq answer = call->wait();
        EXPECT_TRUE(answer == Ice::StringSeq{"a"} || answer == Ice::StringSeq{"failed"});
        answered += answer == Ice::StringSeq{"a"} ? 1 : 0;
    }
    EXPECT_EQ(asked.load(), askedAtEnd);
    EXPECT_EQ(asked.load(), answered);
    EXPECT_EQ(most.load(), 1);
}

// The Sender can go on calling the servant after the session has gone (a
// call it holds keeps the servant): nothing reaches the session any more,
// the display model still takes what is the model's, PAM questions are
// refused, and the servant keeps the display model it was given.
TEST_F(ReceiverImplTest, CallsAfterTheSessionHasGoneReachNoSession)
{
    Receiver::setIntProperty("Network.Timeout.Error", 2000);
    auto model = std::make_shared<Receiver::DisplayModel>();
    model->setResolution(64, 48);
    Receiver::DisplayModel* const shown = model.get();
    m_servant = new ReceiverImpl(*m_session, *model);
    m_servant->keepDisplayModel(std::move(model));
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Receiver::IReceiverIntfPrx receiver = ice.addAs<Receiver::IReceiverIntfPrx>(m_servant);
    m_session.reset();

    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"sync", [&] { receiver->sync(); }},
        // Decoded on the servant's worker, which counts it for the session.
        {"putImageUpdate", [&] { receiver->putImageUpdate(KvrCodec::Raw, 0, 0, 2, 1, Ice::ByteSeq(8, 0xCD)); }},
        {"putCopy", [&] { receiver->putCopy(2, 0, 2, 1, 0, 0); }},
        {"endImageUpdate",
         [&] {
             m_servant->setImageFinished();
             receiver->endImageUpdate(2);
         }},
        {"setReconnectCookie", [&] { receiver->setReconnectCookie("cookie"); }},
        {"lensEnableEvent", [&] { receiver->lensEnableEvent(); }},
        {"lensViewportEvent", [&] { receiver->lensViewportEvent({{1, 2, 3, 4}, {5, 6, 7, 8}}); }},
        {"lensDisableEvent", [&] { receiver->lensDisableEvent(); }},
        {"reconnect", [&] { receiver->reconnect("cookie"); }},
        {"disconnect", [&] { receiver->disconnect(); }},
        {"changeDisplayResolution", [&] { receiver->changeDisplayResolution(new Sender::IDisplayProperties(32, 16)); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        EXPECT_NO_THROW(call.second());
    }
    EXPECT_EQ(0, m_servant->completedRects()); // both rectangles taken by the update
    EXPECT_EQ(32, shown->width());
    EXPECT_EQ(16, shown->height());
    Ice::StringSeq answers;
    EXPECT_THROW(receiver->getPamResponse({{Receiver::PromptEchoOn, "user"}}, answers), Ice::ObjectNotExistException);
}

TEST_F(ReceiverImplTest, CodecIsTheSendersFirstThatDecodesHere)
{
    EXPECT_EQ(KvrCodec::Nc, servant().selectCodec({}));
    EXPECT_EQ(KvrCodec::JpegLs, servant().selectCodec({KvrCodec::JpegLs, KvrCodec::Fenra}));
    EXPECT_EQ(KvrCodec::Fenra, servant().selectCodec({KvrCodec::Fenra, KvrCodec::Raw}));
    EXPECT_EQ("7.2.4.9638", servant().getQxsReceiverVersion(Ice::Current()));
}

} // namespace

namespace {

// Whether, and on which thread, a display model was destroyed.
struct ModelDestruction
{
    explicit ModelDestruction(Receiver::DisplayModel& model)
    {
        QThread* const gui = QThread::currentThread();
        QObject::connect(
            &model, &QObject::destroyed, &model,
            [this, gui] {
                onTheGuiThread = QThread::currentThread() == gui;
                destroyed = true;
            },
            Qt::DirectConnection);
    }
    std::atomic<bool> destroyed{false};
    std::atomic<bool> onTheGuiThread{false};
};

// The servant outlives its session and every other owner of its display
// model, and the last handle on it goes on an Ice thread: the model, a
// GUI-thread object, is destroyed on the GUI thread.
TEST_F(ReceiverImplTest, AServantReleasedOffTheGuiThreadLeavesItsModelToTheGuiThread)
{
    auto model = std::make_shared<Receiver::DisplayModel>();
    ModelDestruction destruction(*model);
    IceUtil::Handle<ReceiverImpl> servant = new ReceiverImpl(*m_session, *model);
    servant->keepDisplayModel(std::move(model));
    m_session.reset();
    // The handle is the servant's only one.
    std::thread dispatch([&servant] { servant = nullptr; });
    dispatch.join();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return destruction.destroyed.load(); }));
    EXPECT_TRUE(destruction.onTheGuiThread.load()) << "the display model was destroyed off the GUI thread";
}

// The same for the authentication runner that owns the model the servants
// it makes draw into: the session's connect thread, whose thread object
// outlives the session, may hold the runner's last reference.
TEST_F(ReceiverImplTest, AnAuthenticationRunnerReleasedOffTheGuiThreadLeavesItsModelToTheGuiThread)
{
    Receiver::IceFacade facade;
    auto model = std::make_shared<Receiver::DisplayModel>();
    ModelDestruction destruction(*model);
    std::shared_ptr<Receiver::AuthenticationRunner> runner =
        std::make_shared<Receiver::SenderAuthenticationRunner>(*m_session, std::move(model), facade);
    // The runner's only owner goes with the session's connect thread.
    std::thread connect([&runner] { runner.reset(); });
    connect.join();
    m_session.reset();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return destruction.destroyed.load(); }));
    EXPECT_TRUE(destruction.onTheGuiThread.load()) << "the display model was destroyed off the GUI thread";
}

} // namespace
