#pragma once
// The one-item queue of a video source adapter between the Ice dispatch
// thread, which queues "Video" media and waits while an item is queued, and
// the scheduler thread, which pushes the queued media onto their pins.
#include "muvra/Semaphore.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class ThreadContext;

namespace Muvra {
class Media;
}

class VideoPayloadQueue
{
public:
    // Media go out on the group given (and the pin of each item).
    explicit VideoPayloadQueue(const std::string& semaphoreName, const std::string& group = "out");
    // Ends the queue's use of media still queued.
    ~VideoPayloadQueue();

    VideoPayloadQueue(const VideoPayloadQueue&) = delete;
    VideoPayloadQueue& operator=(const VideoPayloadQueue&) = delete;

    // A "Video" media whose buffer 0 holds a copy of length bytes (length >= 0).
    static Muvra::Media* makeVideoMedia(const uint8_t* data, int32_t length, int64_t timestamp);

    // Waits while an item is queued (until produce, release or close), then
    // queues the media for the pin; counts the payload. Before it waits it
    // asks for production (suggest), so that an item left queued when the
    // graph last stopped is taken. A closed queue (before the wait or after
    // it) takes nothing: the media's use is ended and false returned.
    bool enqueue(Muvra::Media* media, const std::string& pin, const std::function<void()>& suggest);
    // Pushes every queued media on group "out" and wakes a waiting payload.
    void produce(ThreadContext* context);
    // Wakes every waiting payload; true when one was waiting.
    bool release();
    // Ends the queue's use of every queued media and empties the queue.
    void flush();
    // The graph stops: flushes the queue, wakes every waiting payload and
    // refuses payloads until open; true when one was waiting.
    bool close();
    // The graph starts: payloads are queued again.
    void open();

    // Counters since the last takeCounts.
    void takeCounts(uint32_t& waited, uint32_t& processed);
    size_t queued();
    uint32_t waiting();

private:
    bool releaseLocked();
    void flushLocked();

    std::string m_group;
    std::mutex m_mutex;
    std::deque<Muvra::Media*> m_queue;
    std::deque<std::string> m_pinQueue;
    Tolm::Semaphore m_queueSpace;
    uint32_t m_waitedCount = 0;
    uint32_t m_processedCount = 0;
    uint32_t m_producersWaiting = 0; // waiters not yet given a post
    bool m_closed = false;
};
