/*
 * Turns incoming payloads into queued media, which the graph's produce call pushes. onHandleMedia
 * drops a payload when the graph is not running or the size is not positive; otherwise it copies
 * the bytes, queues them for the pin "video" and asks for production. conclude closes the queue
 * through State::reset, and commence opens it again.
 */
#include "video/VideoSourceAdapter.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "muvra/Media.h"
#include "video/VideoPayloadQueue.h"

#include <atomic>

class VideoSourceAdapter::State
{
public:
    explicit State(VideoSourceAdapter* owner) : m_queue("VideoSourceAdapter::m_queueSpace"), m_owner(owner) {}
    ~State()
    {
        QX_LOG_DEBUG("VideoSourceAdapter::State::dtor");
        reset();
    }

    void onHandleMedia(const uint8_t* data, int32_t size)
    {
        if (m_owner->getGraphState() != "running") {
            // The atomic exchange lets one of several racing payloads write the message; commence
            // arms it again, so it appears at most once between two starts.
            if (m_notRunningArmed.exchange(false))
                QX_LOG_DEBUG("VideoSourceAdapter::State::onHandleMedia - Received a frame while the graph was not "
                             "running");
            return;
        }
        if (size <= 0) {
            QX_LOG_REPEATED(TRACE_ERROR, "VideoSourceAdapter: empty payloads",
                            "VideoSourceAdapter::State::onHandleMedia - empty payload dropped");
            return;
        }
        Muvra::Media* media = VideoPayloadQueue::makeVideoMedia(data, size, 0);
        // The result needs no check, since a refused media has already had its use ended. The
        // callback asks for production of an older item in the way, the call after it for the one
        // just queued.
        m_queue.enqueue(media, "video", [this] { m_owner->suggestProduction(); });
        m_owner->suggestProduction();
    }

    // Runs at conclude and again from the destructor. Taking the counts zeroes them, so each log
    // covers the time since the previous reset.
    void reset()
    {
        uint32_t waited = 0, processed = 0;
        m_queue.takeCounts(waited, processed);
        QX_LOG_DEBUG("VideoSourceAdapter::State::reset - Frames that needed to wait for previous ones to be "
                     "processed: "
                     << waited);
        QX_LOG_DEBUG("VideoSourceAdapter::State::reset - Total amount of frames processed: " << processed);
        // Nothing waits or stays queued while the graph is stopped, not even
        // a payload that found it running just before it stopped.
        m_queue.close();
    }

    VideoPayloadQueue m_queue;
    VideoSourceAdapter* m_owner;
    std::atomic<bool> m_notRunningArmed{true};
};

VideoSourceAdapter::VideoSourceAdapter(const std::string& name)
    : TaskSource(name, "VideoSourceAdapter"), m_state(new State(this))
{
    addOutputPin("out", "video", "Video");
}

VideoSourceAdapter::~VideoSourceAdapter() = default;

void VideoSourceAdapter::commence()
{
    m_state->m_notRunningArmed = true;
    m_state->m_queue.open();
}

void VideoSourceAdapter::conclude()
{
    m_state->reset();
}

bool VideoSourceAdapter::process(const std::string&, std::vector<Muvra::Media*>&, ThreadContext*)
{
    // The constructor declares just an output pin, so no input is expected; the literal is thrown
    // as a const char*.
    throw "VideoSourceAdapter::process: internal error";
}

bool VideoSourceAdapter::produce(ThreadContext* context)
{
    m_state->m_queue.produce(context);
    return true;
}

void VideoSourceAdapter::onHandleMedia(const uint8_t* data, int32_t size)
{
    m_state->onHandleMedia(data, size);
}
