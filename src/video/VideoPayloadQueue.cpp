/*
 * Hands media from payload threads to the producing thread through two parallel deques, media and
 * pins, guarded by one mutex. enqueue takes over a use of the media, which ends in produce after
 * the push, in a flush, in the destructor, or at once when the queue is closed. A payload that
 * finds an item queued counts itself as waiting and blocks on a semaphore; produce posts for one
 * waiter, release and close for all.
 */
#include "video/VideoPayloadQueue.h"

#include "muvra/Media.h"
#include "muvra/ThreadContext.h"

VideoPayloadQueue::VideoPayloadQueue(const std::string& semaphoreName, const std::string& group)
    : m_group(group), m_queueSpace(semaphoreName)
{
}

Muvra::Media* VideoPayloadQueue::makeVideoMedia(const uint8_t* data, int32_t length, int64_t timestamp)
{
    Muvra::Media* media = Muvra::createMedia<Muvra::Media>("Video", uint32_t(sizeof(Muvra::Media)), 1u);
    // The caller never gets the media if allocating or copying throws, so its use is ended here
    // before the exception goes on.
    try {
        media->allocBuffer(0, uint32_t(length));
        if (length > 0)
            media->copyToBuffer(0, data, uint32_t(length));
    } catch (...) {
        Muvra::endMediaUsage(media);
        throw;
    }
    media->setTimestamp(timestamp);
    return media;
}

VideoPayloadQueue::~VideoPayloadQueue()
{
    for (Muvra::Media* media : m_queue)
        Muvra::endMediaUsage(media);
}

bool VideoPayloadQueue::enqueue(Muvra::Media* media, const std::string& pin,
                                const std::function<void()>& suggest)
{
    bool wait = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) {
            Muvra::endMediaUsage(media);
            return false;
        }
        if (!m_queue.empty()) {
            ++m_waitedCount;
            ++m_producersWaiting;
            wait = true;
        }
    }
    // The semaphore counts: a post given before the wait is not lost.
    if (wait) {
        // m_mutex is free here: produce locks it, so holding it through the wait would keep the
        // queue from being drained.
        suggest();
        m_queueSpace.wait();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A stop while the payload waited (or since it found the graph running)
    // has released it: it does not outlive the run it came in.
    if (m_closed) {
        Muvra::endMediaUsage(media);
        return false;
    }
    m_queue.push_back(media);
    m_pinQueue.push_back(pin);
    ++m_processedCount;
    return true;
}

void VideoPayloadQueue::produce(ThreadContext* context)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_queue.empty()) {
        Muvra::Media* media = m_queue.front();
        m_queue.pop_front();
        std::string pin = std::move(m_pinQueue.front());
        m_pinQueue.pop_front();
        // Ends the use on leaving each iteration, also when push throws; the item has left both
        // deques by then, so no flush can end it again.
        struct Release
        {
            Muvra::Media* media;
            ~Release() { Muvra::endMediaUsage(media); }
        } release{media};
        context->push(m_group, pin, media);
    }
    // One post per call, however many items were taken. The poster lowers the count, so with two
    // waiting a call leaves 1 and a following close posts just once more.
    if (m_producersWaiting > 0) {
        --m_producersWaiting;
        m_queueSpace.post();
    }
}

bool VideoPayloadQueue::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return releaseLocked();
}

bool VideoPayloadQueue::releaseLocked()
{
    if (m_producersWaiting == 0)
        return false;
    m_queueSpace.post(m_producersWaiting);
    m_producersWaiting = 0;
    return true;
}

void VideoPayloadQueue::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    flushLocked();
}

void VideoPayloadQueue::flushLocked()
{
    for (Muvra::Media* media : m_queue)
        Muvra::endMediaUsage(media);
    m_queue.clear();
    m_pinQueue.clear();
}

bool VideoPayloadQueue::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set before the posts and under the same lock, so a payload woken by this close finds it and
    // drops its media.
    m_closed = true;
    flushLocked();
    return releaseLocked();
}

void VideoPayloadQueue::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = false;
}

void VideoPayloadQueue::takeCounts(uint32_t& waited, uint32_t& processed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    waited = m_waitedCount;
    processed = m_processedCount;
    m_waitedCount = 0;
    m_processedCount = 0;
}

size_t VideoPayloadQueue::queued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

uint32_t VideoPayloadQueue::waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_producersWaiting;
}
