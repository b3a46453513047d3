/*
 * Passes image updates through two queues guarded by one mutex: enqueue stores a copy of the
 * payload, a worker decodes it outside the lock, and popResult hands out the finished rectangle. A
 * task that wrote no pixels still yields a result, so a consumer counting rectangles stays in
 * step. With several workers, results can arrive in a different order from the updates. shutDown
 * is final: it discards both queues, wakes the waiters and joins the workers.
 */
#include "session/RawThreadedDecoder.h"

#include "core/Log.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace KvrCodec {

namespace {

constexpr int64_t kBytesPerPixel = 4;

} // namespace

namespace {

int workerCount(int configured)
{
    if (configured > 0)
        return configured;
    // hardware_concurrency may return 0 when the number is unknown; one worker is then used, since
    // without any the queue would not drain.
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
}

} // namespace

RawThreadedDecoder::RawThreadedDecoder(int threadCount) : m_threadCount(workerCount(threadCount))
{
    // Started in the constructor body, when the mutex, conditions and queues the workers use have
    // been constructed.
    for (int i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this] { worker(); });
}

RawThreadedDecoder::~RawThreadedDecoder()
{
    shutDown();
}

bool RawThreadedDecoder::fits(const ImageRegion& source, size_t payloadLength, const ImageRegion& target)
{
    const int64_t x = source.x, y = source.y, width = source.width, height = source.height;
    // Written as x > target width - width so that no sum is needed. At x 1910, a 16 pixel wide
    // rectangle in a 1920 wide target fails, as 1910 > 1904.
    if (!target.data || x < 0 || y < 0 || width <= 0 || height <= 0 || x > int64_t(target.width) - width ||
        y > int64_t(target.height) - height || target.stride < target.width)
        return false;
    // The length must match exactly: a 16x16 rectangle needs 1024 bytes.
    return static_cast<uint64_t>(width * height * kBytesPerPixel) == payloadLength;
}

void RawThreadedDecoder::decode(const Task& task)
{
    // The row copies below do no checking of their own, so fits must pass first. The worker
    // reports the rectangle either way.
    if (task.codec != Raw || !task.target || !fits(task.source, task.payload.size(), *task.target))
        return;
    const ImageRegion& target = *task.target;
    const size_t rowBytes = static_cast<size_t>(task.source.width) * kBytesPerPixel;
    const size_t stride = static_cast<size_t>(target.stride) * kBytesPerPixel;
    // Source rows are packed, target rows are a stride apart. With a stride of 1920 pixels, a
    // rectangle at 10,2 starts at byte 2 * 7680 + 40 = 15400.
    for (int32_t row = 0; row < task.source.height; ++row)
        std::memcpy(target.data + static_cast<size_t>(task.source.y + row) * stride +
                        static_cast<size_t>(task.source.x) * kBytesPerPixel,
                    task.payload.data() + static_cast<size_t>(row) * rowBytes, rowBytes);
}

void RawThreadedDecoder::enqueue(ImageCodec codec, const uint8_t* payload, size_t payloadLength, int32_t x,
                                 int32_t y, int32_t width, int32_t height, int32_t frameWidth,
                                 std::shared_ptr<ImageRegion> target)
{
    // The payload is copied, so the caller's buffer may go once this returns. A null payload
    // becomes an empty one, which fits rejects.
    Task task{codec, std::vector<uint8_t>(payload, payload + (payload ? payloadLength : 0)), ImageRegion(),
              std::move(target)};
    // Stays valid when the task is moved through the queue, because moving a vector keeps its
    // storage.
    task.source.data = task.payload.data();
    task.source.x = x;
    task.source.y = y;
    task.source.width = width;
    task.source.height = height;
    // Sizes come from the Sender: the product may not fit.
    const int64_t pixels = width > 0 && height > 0 && width <= 65535 && height <= 65535 ? int64_t(width) * height : 0;
    // 65535x65535 would give 17179344900 bytes, which is capped at INT32_MAX.
    task.source.size = static_cast<int32_t>(std::min<int64_t>(pixels * kBytesPerPixel, INT32_MAX));
    task.source.stride = frameWidth;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An update that arrives after shutDown is dropped and yields no result.
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_taskReady.notify_one();
}

void RawThreadedDecoder::worker()
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_taskReady.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Checked before the queue, so waiting tasks are abandoned on shut-down.
            if (m_stopping) {
                QX_LOG_DEBUG("ThreadedDecoder::worker: thread interrupted");
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Decoding runs without the lock so workers can copy in parallel. An exception is caught
        // to keep the thread alive and still post the result.
        try {
            decode(task);
        } catch (...) {
            QX_LOG_ERROR("ThreadedDecoder::worker: decoding failed");
        }
        DecodeResultElement result;
        result.x = static_cast<int16_t>(task.source.x);
        result.y = static_cast<int16_t>(task.source.y);
        result.width = static_cast<uint16_t>(task.source.width);
        result.height = static_cast<uint16_t>(task.source.height);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
            m_results.push_back(result);
        }
        m_resultReady.notify_one();
    }
}

// Blocks until a result or shut-down; false means shut-down. Each true return must be matched by
// resultDone, or resultsInWork stays too high.
bool RawThreadedDecoder::popResult(DecodeResultElement& result)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_resultReady.wait(lock, [this] { return m_stopping || !m_results.empty(); });
    if (m_stopping)
        return false;
    result = m_results.front();
    m_results.pop_front();
    ++m_resultsInWork;
    return true;
}

void RawThreadedDecoder::resultDone()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_resultsInWork > 0)
        --m_resultsInWork;
}

int RawThreadedDecoder::resultsInWork()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resultsInWork;
}

void RawThreadedDecoder::shutDown()
{
    // A second caller waits until the first has joined the workers.
    std::lock_guard<std::mutex> shutDownLock(m_shutDownMutex);
    std::vector<std::thread> threads;
    size_t tasks = 0, results = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Taking the threads out under the lock leaves a second caller with nothing to join.
        threads.swap(m_threads);
        tasks = m_tasks.size();
        results = m_results.size();
        m_tasks.clear();
        m_results.clear();
    }
    m_taskReady.notify_all();
    m_resultReady.notify_all();
    // m_mutex must be free here, as the workers take it on their way out. For the same reason a
    // worker must not call shutDown itself.
    for (std::thread& thread : threads)
        thread.join();
    QX_LOG_DEBUG("ThreadedDecoder::shutDown: m_inputQueue: " << tasks << " m_outputQueue: " << results);
}

} // namespace KvrCodec
