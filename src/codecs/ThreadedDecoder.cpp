/*
 * Passes image updates through a bounded queue to a pool of workers. enqueue reserves bytes in a
 * budget, copies the payload and queues a task; a worker decodes it into the target, gives back
 * the payload's bytes and queues a result, which popResult hands out and resultDone acknowledges.
 * m_budgetMutex guards both the byte counts and the stop flag. shutDown sets the flag, wakes the
 * waiters, joins the workers and then empties both queues.
 */
#include "codecs/ThreadedDecoder.h"

#include "codecs/DecoderImpl.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace KvrCodec {

namespace {

int threadedDecoderWorkers(int configured)
{
    if (configured > 0)
        return configured;
    // hardware_concurrency may answer 0 when the count is unknown; one worker is started then.
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
}

} // namespace

ThreadedDecoder::ThreadedDecoder(int threadCount, std::size_t queuedBytesLimit, DecodeFunction decode)
    : m_threadCount(threadedDecoderWorkers(threadCount)),
      m_queuedBytesLimit(queuedBytesLimit),
      m_decode(std::move(decode))
{
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    // The threads start in the constructor body, when all members that worker uses are
    // initialised, also those declared after the queues.
    for (int i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this] { worker(); });
}

ThreadedDecoder::~ThreadedDecoder()
{
    shutDown();
}

std::size_t ThreadedDecoder::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(m_budgetMutex);
    return m_queuedBytes;
}

std::size_t ThreadedDecoder::peakQueuedBytes() const
{
    std::lock_guard<std::mutex> lock(m_budgetMutex);
    return m_peakQueuedBytes;
}

void ThreadedDecoder::release(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_budgetMutex);
        // Capped at the current count, so the unsigned total stops at 0 instead of wrapping round.
        m_queuedBytes -= std::min(bytes, m_queuedBytes);
    }
    // Wakes all waiters because their payloads differ in length: the one that a single wake-up
    // picked might still not fit while another would.
    m_budgetFreed.notify_all();
}

void ThreadedDecoder::enqueue(ImageCodec codec, const uint8_t* payload, size_t payloadLength, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t frameWidth,
                              std::shared_ptr<ImageRegion> target)
{
    const std::size_t length = payload ? payloadLength : 0;
    {
        std::unique_lock<std::mutex> lock(m_budgetMutex);
        // With a limit of 64 MiB and 60 queued, 10 more wait, since 70 exceeds it. With nothing
        // queued even 100 MiB go in, or such an update would wait for ever.
        m_budgetFreed.wait(lock, [&] {
            return m_stopping || m_queuedBytes == 0 || m_queuedBytes + length <= m_queuedBytesLimit;
        });
        if (m_stopping)
            return;
        // Reserved before the copy is made, so that several callers at once cannot pass the check
        // on the same free bytes.
        m_queuedBytes += length;
        m_peakQueuedBytes = std::max(m_peakQueuedBytes, m_queuedBytes);
    }
    DecodeTaskElement task;
    task.codec = codec;
    task.target = std::move(target);
    try {
        // The task gets its own copy: the caller may reuse its buffer once enqueue returns.
        task.payload = std::make_shared<std::vector<uint8_t>>(payload, payload + length);
    } catch (const std::bad_alloc&) {
        QX_LOG_REPEATED(TRACE_ERROR, "ThreadedDecoder::enqueue: payloads without memory",
                        "ThreadedDecoder::enqueue: no memory for a payload of " << length << " bytes");
        task.payload = std::make_shared<std::vector<uint8_t>>();
    }
    task.source = std::make_shared<ImageRegion>();
    task.source->data = task.payload->data();
    task.source->length = task.payload->size();
    task.source->owner = task.payload;
    task.source->x = x;
    task.source->y = y;
    task.source->width = width;
    task.source->height = height;
    // Sizes come from the Sender: the product may not fit.
    const int64_t pixels =
        width > 0 && height > 0 && width <= 65535 && height <= 65535 ? int64_t(width) * height : 0;
    // 1920 x 1080 gives 8294400 bytes; 65535 x 65535 would give about 17 billion, so the 64-bit
    // product is capped before the cast.
    task.source->size = static_cast<int32_t>(std::min<int64_t>(pixels * 4, INT32_MAX));
    task.source->stride = frameWidth;
    {
        // Under the lock that shutDown marks the stop with, so that no task
        // arrives after the queue was drained.
        std::lock_guard<std::mutex> lock(m_budgetMutex);
        if (!m_stopping) {
            m_inputQueue.push(std::move(task));
            return;
        }
    }
    // Reached when the stop came during the copy: no worker will see this task, so its reservation
    // is returned here.
    release(length);
}

void ThreadedDecoder::worker()
{
    const LogRepeatLimit::Scope failures(m_decodeFailureLog);
    DecoderImplPtr decoder = new DecoderImpl;
    decoder->setCodec(Nc);
    ImageCodec current = Nc;
    for (;;) {
        DecodeTaskElement task;
        try {
            task = m_inputQueue.pop(true, 0);
        } catch (const locking_queue<DecodeTaskElement>::interrupted&) {
            QX_LOG_DEBUG("ThreadedDecoder::worker: thread interrupted");
            return;
        }
        // Read now, because the task is reset before the bytes are released.
        const std::size_t bytes = task.source->length;
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(m_budgetMutex);
            stopping = m_stopping;
        }
        if (stopping) {
            // The queue still hands out what it holds after the stop: the
            // update is dropped undecoded, as shutDown drops the rest.
            task = DecodeTaskElement();
            release(bytes);
            m_inputQueue.done();
            QX_LOG_DEBUG("ThreadedDecoder::worker: thread interrupted");
            return;
        }
        try {
            if (m_decode) {
                m_decode(task.codec, task.source, task.target);
            } else {
                // The codec object is kept while consecutive tasks name the same codec. decoder
                // and current change after setCodec has returned, so if it throws they still match
                // each other.
                if (task.codec != current) {
                    DecoderImplPtr fresh = new DecoderImpl;
                    fresh->setCodec(task.codec);
                    decoder = fresh;
                    current = task.codec;
                }
                decoder->decode(task.source, task.target);
            }
        } catch (const std::exception& e) {
            // A failure is logged and goes on to the result below, so the consumer still hears of
            // the rectangle.
            QX_LOG_LIMITED(m_decodeFailureLog, "ThreadedDecoder::worker: decoding failed: " << e.what());
        }
        DecodeResultElement result;
        result.x = static_cast<int16_t>(task.source->x);
        result.y = static_cast<int16_t>(task.source->y);
        result.width = static_cast<uint16_t>(task.source->width);
        result.height = static_cast<uint16_t>(task.source->height);
        // The task's references go before its bytes are released, so that a waiting enqueue is not
        // let in while this task still holds the payload.
        task = DecodeTaskElement();
        release(bytes);
        // Queued before the task counts as finished, so the update does not vanish from both
        // pending counts in between.
        m_outputQueue.push(result);
        m_inputQueue.done();
    }
}

// Blocks until a result or the interrupt arrives. A result taken here stays pending until
// resultDone is called.
bool ThreadedDecoder::popResult(DecodeResultElement& result)
{
    try {
        result = m_outputQueue.pop(true, 0);
        return true;
    } catch (const locking_queue<DecodeResultElement>::interrupted&) {
        return false;
    }
}

void ThreadedDecoder::resultDone()
{
    m_outputQueue.done();
}

// Must not be called from a worker, which would have to join itself. A later call finds no threads
// left to join.
void ThreadedDecoder::shutDown()
{
    // A second caller waits until the first has joined the workers.
    std::lock_guard<std::mutex> threadsLock(m_threadsMutex);
    {
        std::lock_guard<std::mutex> lock(m_budgetMutex);
        m_stopping = true;
    }
    m_budgetFreed.notify_all();
    // Ends the blocking pop of idle workers; a busy one first finishes its update.
    m_inputQueue.interrupt();
    m_outputQueue.interrupt();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    QX_LOG_DEBUG("ThreadedDecoder::shutDown: m_inputQueue: " << m_inputQueue.size()
                                                             << " m_outputQueue: " << m_outputQueue.size());
    // Drained after the join, when no worker can take a task or add a result any more.
    for (;;) {
        try {
            DecodeTaskElement task = m_inputQueue.pop(false);
            release(task.source ? task.source->length : 0);
            m_inputQueue.done();
        } catch (const locking_queue<DecodeTaskElement>::queue_empty&) {
            break;
        }
    }
    for (;;) {
        try {
            m_outputQueue.pop(false);
            m_outputQueue.done();
        } catch (const locking_queue<DecodeResultElement>::queue_empty&) {
            break;
        }
    }
}

} // namespace KvrCodec
