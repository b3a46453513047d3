// The legacy path's decoder pool: worker count, codec changes on a worker,
// one result per update, the bound on queued payloads, shut-down dropping
// the queued work, and frame buffers replaced while their updates are queued.
#include "codecs/ThreadedDecoder.h"
#include "LegacyFrame.h"
#include "app/LogCapture.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using KvrCodec::ThreadedDecoder;
using QxAppTest::LogCapture;
using QxCodecsTest::LegacyFrame;

struct Update
{
    KvrCodec::ImageCodec codec;
    std::vector<uint8_t> payload;
    int x, y, width, height;
};

void enqueue(ThreadedDecoder& pool, const Update& update, const LegacyFrame& frame)
{
    pool.enqueue(update.codec, update.payload.data(), update.payload.size(), update.x, update.y, update.width,
                 update.height, frame.target()->width, frame.target());
}

Update rawUpdate(const std::vector<uint32_t>& picture, int x, int y, int width, int height)
{
    Update update{KvrCodec::Raw, std::vector<uint8_t>(picture.size() * 4), x, y, width, height};
    std::memcpy(update.payload.data(), picture.data(), update.payload.size());
    return update;
}

Update ncUpdate(const std::vector<uint32_t>& picture, int x, int y, int width, int height)
{
    return {KvrCodec::Nc, NcEncoder().encode(picture.data(), width, height, width), x, y, width, height};
}

// Takes n results and hands each back as handled.
std::vector<KvrCodec::DecodeResultElement> takeResults(ThreadedDecoder& pool, int n)
{
    std::vector<KvrCodec::DecodeResultElement> results;
    for (int i = 0; i < n; ++i) {
        KvrCodec::DecodeResultElement result;
        if (!pool.popResult(result))
            break;
        results.push_back(result);
        pool.resultDone();
    }
    return results;
}

TEST(ThreadedDecoderTest, WorkersFollowTheSetting)
{
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(processors, ThreadedDecoder(0).threadCount());
    EXPECT_EQ(2, ThreadedDecoder(2).threadCount());
}

TEST(ThreadedDecoderTest, ACodecChangeGivesTheWorkerAFreshCodecObject)
{
    LogCapture log;
    LegacyFrame frame(32, 16);
    const std::vector<uint32_t> nc = QxCodecsTest::legacyPicture(16, 16, true, 1);
    const std::vector<uint32_t> raw = QxCodecsTest::legacyPicture(16, 16, false, 2);
    {
        ThreadedDecoder pool(1);
        enqueue(pool, ncUpdate(nc, 0, 0, 16, 16), frame);
        enqueue(pool, rawUpdate(raw, 16, 0, 16, 16), frame);
        const auto results = takeResults(pool, 2);
        ASSERT_EQ(2u, results.size());
        EXPECT_EQ(16, results[1].x);
        EXPECT_EQ(16u, results[1].width);
    }
    EXPECT_TRUE(frame.holds(0, 0, 16, 16, nc));
    EXPECT_TRUE(frame.holds(16, 0, 16, 16, raw));
    // The worker starts on NC (one codec object made, selected to NC); the
    // raw update makes a second one, which starts and stays on RAW.
    EXPECT_EQ(1, log.count("DecoderImpl::setCodec, Using NC codec"));
    EXPECT_EQ(2, log.count("DecoderImpl::setCodec, Using RAW codec"));
    EXPECT_EQ(1, log.count("ThreadedDecoder::worker: thread interrupted"));
}

TEST(ThreadedDecoderTest, EveryUpdateGivesOneResult)
{
    LogCapture log(TRACE_FATAL);
    // Workers decode at once: each round writes rectangles of its own.
    const int rounds = 25;
    LegacyFrame frame(64, 16 * rounds);
    const std::vector<uint32_t> picture = QxCodecsTest::legacyPicture(8, 8, true, 3);
    const Update good = ncUpdate(picture, 8, 8, 8, 8);
    const std::vector<Update> updates = {
        good,
        rawUpdate(picture, 0, 0, 8, 8),
        {KvrCodec::Nc, std::vector<uint8_t>(good.payload.begin(), good.payload.begin() + 20), 0, 8, 8, 8},
        {KvrCodec::JpegLs, std::vector<uint8_t>(16, 0), 16, 0, 8, 8},
        {KvrCodec::Fenra, good.payload, 24, 0, 8, 8},
        {KvrCodec::Raw, std::vector<uint8_t>(), 60, 60 * rounds, 8, 8},
        {KvrCodec::Raw, std::vector<uint8_t>(), -8, 0, 8, 8},
        {KvrCodec::Nc, good.payload, 32, 0, 0, 0},
    };
    ThreadedDecoder pool(4);
    for (int round = 0; round < rounds; ++round)
        for (Update update : updates) {
            update.y += 16 * round;
            enqueue(pool, update, frame);
        }
    EXPECT_EQ(size_t(rounds) * updates.size(), takeResults(pool, rounds * int(updates.size())).size());
    EXPECT_EQ(0, pool.pendingResults());
    for (int round = 0; round < rounds; ++round) {
        EXPECT_TRUE(frame.holds(8, 8 + 16 * round, 8, 8, picture));
        EXPECT_TRUE(frame.holds(0, 16 * round, 8, 8, picture));
    }
    for (int row = 0; row < 16 * rounds; ++row) {
        for (int column = 16; column < 64; ++column) {
            if (column < 24 || column >= 32) { // the Fenra rectangle may hold a part decoded
                ASSERT_EQ(LegacyFrame::kCanary, frame.at(column, row)) << column << "," << row;
            }
        }
    }
}

// Holds every decode that reaches it until opened, and counts them.
class DecodeGate
{
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_reached;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Waits until n decodes have reached the gate; false only on a hang.
    bool waitUntilHeld(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_reached >= n; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int reached() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_reached = 0;
    bool m_open = false;
};

// Shut down while every worker is inside a decode and more updates wait:
// the workers finish the decodes they hold and take no other; the queued
// updates are dropped, and with them their payloads and frame buffers.
// A second shut-down finds nothing left.
TEST(ThreadedDecoderTest, ShutDownDropsTheQueuedUpdates)
{
    for (int workers : {1, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        LogCapture log;
        const std::vector<uint32_t> picture = QxCodecsTest::legacyPicture(16, 16, false, 4);
        const Update update = rawUpdate(picture, 0, 0, 16, 16);
        LegacyFrame frame(16, 16);
        DecodeGate gate;
        ThreadedDecoder pool(workers, ThreadedDecoder::kQueuedBytesLimit,
                             [&gate](KvrCodec::ImageCodec, const std::shared_ptr<KvrCodec::ImageRegion>&,
                                     const std::shared_ptr<KvrCodec::ImageRegion>&) { gate.pass(); });
        // Opens the gate before the pool's end, whatever fails first.
        const std::shared_ptr<void> opener(nullptr, [&gate](void*) { gate.open(); });
        for (int i = 0; i < workers; ++i)
            enqueue(pool, update, frame);
        ASSERT_TRUE(gate.waitUntilHeld(workers));
        auto later = std::make_unique<LegacyFrame>(16, 16);
        const std::weak_ptr<KvrCodec::ImageRegion> laterTarget = later->target();
        const int queued = 40;
        for (int i = 0; i < queued; ++i)
            enqueue(pool, update, *later);
        later.reset();
        ASSERT_EQ(size_t(queued), pool.queuedTasks());

        std::thread stopper([&pool] { pool.shutDown(); });
        // The consumer is told once the stop has begun; only then may the
        // held decodes end.
        auto told = std::async(std::launch::async, [&pool] {
            KvrCodec::DecodeResultElement result;
            return pool.popResult(result);
        });
        const bool stopped = told.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        gate.open();
        stopper.join();
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(told.get());

        EXPECT_EQ(workers, gate.reached());
        EXPECT_TRUE(laterTarget.expired());
        EXPECT_EQ(0u, pool.queuedTasks());
        EXPECT_EQ(0, pool.pendingTasks());
        EXPECT_EQ(0, pool.pendingResults());
        EXPECT_EQ(0u, pool.queuedBytes());
        EXPECT_EQ(workers, log.count("ThreadedDecoder::worker: thread interrupted"));
        EXPECT_EQ(1, log.count("ThreadedDecoder::shutDown: m_inputQueue: "));

        pool.shutDown();
        EXPECT_TRUE(log.contains("ThreadedDecoder::shutDown: m_inputQueue: 0 m_outputQueue: 0"));
        // Nothing more is taken, and the consumer is told at once.
        enqueue(pool, update, frame);
        EXPECT_EQ(0, pool.pendingTasks());
        KvrCodec::DecodeResultElement result;
        EXPECT_FALSE(pool.popResult(result));
        EXPECT_EQ(workers, gate.reached());
    }
}

TEST(ThreadedDecoderTest, QueuedPayloadsAreBoundedAndNothingIsDropped)
{
    LegacyFrame frame(256, 128);
    const std::vector<uint32_t> picture = QxCodecsTest::legacyPicture(256, 128, false, 5);
    const Update update = ncUpdate(picture, 0, 0, 256, 128);
    const size_t limit = update.payload.size() * 2;
    ThreadedDecoder pool(1, limit);
    const int updates = 30;
    std::thread sender([&] {
        for (int i = 0; i < updates; ++i)
            enqueue(pool, update, frame);
    });
    EXPECT_EQ(size_t(updates), takeResults(pool, updates).size());
    sender.join();
    EXPECT_LE(pool.peakQueuedBytes(), limit);
    EXPECT_GE(pool.peakQueuedBytes(), update.payload.size());
    EXPECT_EQ(0u, pool.queuedBytes());
    EXPECT_TRUE(frame.holds(0, 0, 256, 128, [&] {
        // The core's own reading of the payload, as one of the workers made it.
        LegacyFrame reference(256, 128);
        ThreadedDecoder single(1);
        enqueue(single, update, reference);
        takeResults(single, 1);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x)
                pixels.push_back(reference.at(x, y));
        return pixels;
    }()));

    // An update larger than the bound alone still goes through.
    ThreadedDecoder tight(1, 16);
    enqueue(tight, update, frame);
    EXPECT_EQ(1u, takeResults(tight, 1).size());
}

TEST(ThreadedDecoderTest, ShutDownFreesASenderWaitingForRoom)
{
    LegacyFrame frame(256, 256);
    const std::vector<uint32_t> picture = QxCodecsTest::legacyPicture(256, 256, false, 6);
    const Update update = ncUpdate(picture, 0, 0, 256, 256);
    ThreadedDecoder pool(1, update.payload.size());
    std::atomic<int> sent{0};
    std::thread sender([&] {
        for (int i = 0; i < 200; ++i, ++sent)
            enqueue(pool, update, frame);
    });
    // Once the first update is in, the sender waits for room.
    while (pool.peakQueuedBytes() == 0)
        std::this_thread::yield();
    pool.shutDown();
    sender.join();
    EXPECT_EQ(200, sent.load());
    EXPECT_EQ(0, pool.pendingTasks());
    EXPECT_EQ(0u, pool.queuedBytes());
}

TEST(ThreadedDecoderTest, AReplacedFrameBufferOutlivesItsQueuedUpdates)
{
    const std::vector<uint32_t> old = QxCodecsTest::legacyPicture(128, 96, false, 7);
    const std::vector<uint32_t> fresh = QxCodecsTest::legacyPicture(64, 48, true, 8);
    ThreadedDecoder pool(2);
    auto before = std::make_unique<LegacyFrame>(128, 96);
    // Strips of two rows: workers decode at once, each into its own rows.
    for (int y = 0; y < 96; y += 2)
        enqueue(pool,
                rawUpdate(std::vector<uint32_t>(old.begin() + y * 128, old.begin() + (y + 2) * 128), 0, y,
                          128, 2),
                *before);
    // The resolution changes: the display drops its old buffer while the
    // updates for it are still queued.
    std::weak_ptr<KvrCodec::ImageRegion> oldTarget = before->target();
    before.reset();
    LegacyFrame after(64, 48);
    enqueue(pool, rawUpdate(fresh, 0, 0, 64, 48), after);
    EXPECT_EQ(49u, takeResults(pool, 49).size());
    EXPECT_TRUE(after.holds(0, 0, 64, 48, fresh));
    // The last queued update let the old buffer go.
    pool.shutDown();
    EXPECT_TRUE(oldTarget.expired());
}

} // namespace
