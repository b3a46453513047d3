/*
 * Turns sliced video payloads into Muvra media, one output pin per slice index. onHandleMedia
 * checks the payload, stores its trailer as that slice's geometry, marks the slice as received and
 * queues the remaining bytes; produce later hands the queue on to the graph. commence clears the
 * state and opens the queue, conclude closes it. The geometry lock comes from the creator and
 * guards the slice records, the frame progress and the observer list.
 */
#include "video/SlicedVideoSourceAdapter.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "muvra/Media.h"
#include "video/VideoPayloadQueue.h"

#include <atomic>
#include <mutex>
#include <vector>

class SlicedVideoSourceAdapter::State
{
public:
    // The complete mask has one bit per slice: 4 slices give (1 << 4) - 1 = 15. 32 slices need
    // their own case because shifting a 32-bit value by 32 is undefined.
    State(SlicedVideoSourceAdapter* owner, int32_t sliceCount, std::shared_ptr<Tolm::Mutex> geometryLock)
        : m_queue("SlicedVideoSourceAdapter::m_queueSpace"), m_owner(owner),
          m_geometry(std::make_shared<SliceGeometry>(sliceCount)), m_geometryLock(std::move(geometryLock)),
          m_sliceCount(sliceCount),
          m_completeMask(sliceCount == 32 ? 0xFFFFFFFFu : (uint32_t(1) << sliceCount) - 1u)
    {
        for (int32_t i = 0; i < sliceCount; ++i)
            m_pinNames.push_back("video" + std::to_string(i));
    }
    ~State() { reset(); }

    void onHandleMedia(const uint8_t* data, int32_t size)
    {
        if (m_owner->getGraphState() != "running") {
            // The exchange lets only the first such payload log; reset arms the message again for
            // the next run.
            if (m_notRunningArmed.exchange(false))
                QX_LOG_DEBUG("SlicedVideoSourceAdapter::State::onHandleMedia - Received a frame while the graph "
                             "was not running");
            return;
        }
        if (size < SliceTrailer::kSize) {
            QX_LOG_REPEATED(TRACE_ERROR, "SlicedVideoSourceAdapter: payloads without a trailer",
                            "SlicedVideoSourceAdapter::State::onHandleMedia - payload of "
                                << size << " bytes has no trailer");
            return;
        }
        const SliceTrailer trailer = SliceTrailer::read(data, size);
        // The index comes from the payload and later selects a geometry slot, a pin name and a
        // mask bit, so it must be in range before any of them is used.
        if (trailer.sliceIndex < 0 || trailer.sliceIndex >= m_sliceCount) {
            QX_LOG_REPEATED(TRACE_ERROR, "SlicedVideoSourceAdapter: slice indexes outside the slices",
                            "SlicedVideoSourceAdapter::State::onHandleMedia - slice index "
                                << trailer.sliceIndex << " outside the " << m_sliceCount << " slices");
            return;
        }
        // The geometry is stored before the media is queued, so a slice leaving the queue already
        // has its record. Both calls have let go of the geometry lock by the time enqueue may wait
        // for space.
        updateSlicesReceived(storeSliceGeometry(trailer));

        Muvra::Media* media =
            VideoPayloadQueue::makeVideoMedia(data, size - SliceTrailer::kSize, trailer.frameNumber);
        m_queue.enqueue(media, m_pinNames[size_t(trailer.sliceIndex)], [this] { m_owner->suggestProduction(); });
        m_owner->suggestProduction();
    }

    SliceTrailerPtr storeSliceGeometry(const SliceTrailer& trailer)
    {
        std::lock_guard<Tolm::Mutex> lock(*m_geometryLock);
        SliceTrailerPtr& slot = m_geometry->m_slices[size_t(trailer.sliceIndex)];
        // Puts a new record in the slot instead of overwriting the old one, so whoever still holds
        // the earlier pointer keeps consistent values.
        slot = std::make_shared<SliceTrailer>(trailer);
        return slot;
    }

    // Tracks one frame at a time. With two slices and frame 7 arriving first, slice 0 sets the
    // current frame to 7 and the mask to 1; slice 1 makes the mask 3, which is complete, so the
    // frame becomes 8 and the mask 0. A repeated slice sets the same bit again and completes
    // nothing. A slice of any other frame drops the partial mask and restarts at its own number.
    void updateSlicesReceived(const SliceTrailerPtr& trailer)
    {
        std::lock_guard<Tolm::Mutex> lock(*m_geometryLock);
        if (trailer->frameNumber != m_currentFrame) {
            QX_LOG_DEBUG("SlicedVideoSourceAdapter::State::updateSlicesReceived - slice/frame mismatch");
            QX_LOG_DEBUG("  slice " << trailer->sliceIndex << " current frame " << m_currentFrame << " slice frame "
                                    << trailer->frameNumber);
            QX_LOG_DEBUG("  re-starting slice state");
            m_receivedMask = 0;
            m_currentFrame = trailer->frameNumber;
        }
        m_receivedMask |= uint32_t(1) << trailer->sliceIndex;
        if (m_receivedMask != m_completeMask)
            return;
        ++m_currentFrame;
        m_receivedMask = 0;
        // The geometry goes out with the first frame completed after a
        // start, whatever its number.
        if (!m_published) {
            m_published = true;
            notifyGeometryObservers();
        }
    }

    // The caller holds the geometry lock, so observers run under it. They receive the shared
    // object itself, which is why later trailers reach them without another call.
    void notifyGeometryObservers()
    {
        for (IFrameGeometryObserver* observer : m_geometryObservers)
            observer->onGeometryChanged(m_geometry);
    }

    // Runs at each commence and at destruction. Slice records and observers are kept; counts,
    // frame progress and the published flag start afresh.
    void reset()
    {
        uint32_t waited = 0, processed = 0;
        m_queue.takeCounts(waited, processed);
        QX_LOG_DEBUG("SlicedVideoSourceAdapter::State::reset - Frames that needed to wait for previous ones to be "
                     "processed: "
                     << waited);
        QX_LOG_DEBUG("SlicedVideoSourceAdapter::State::reset - Total amount of frames processed: " << processed);
        QX_LOG_DEBUG("SlicedVideoSourceAdapter::State::reset - Frames in queue:" << m_queue.queued());
        {
            std::lock_guard<Tolm::Mutex> lock(*m_geometryLock);
            m_receivedMask = 0;
            m_currentFrame = 0;
            m_published = false;
        }
        m_notRunningArmed = true;
        releaseWaiting();
    }

    void releaseWaiting()
    {
        if (m_queue.release())
            QX_LOG_DEBUG("SlicedVideoSourceAdapter::State::reset - unblocking waiting frames");
    }

    VideoPayloadQueue m_queue;
    SlicedVideoSourceAdapter* m_owner;
    // Not owned, and nothing takes an entry off the list, so an observer must outlive the handling
    // of payloads.
    std::vector<IFrameGeometryObserver*> m_geometryObservers;
    SliceGeometryPtr m_geometry;
    const std::shared_ptr<Tolm::Mutex> m_geometryLock;
    const int32_t m_sliceCount;
    const uint32_t m_completeMask;
    // The frame being collected, or after a completed one the number expected next.
    int32_t m_currentFrame = 0;
    uint32_t m_receivedMask = 0;
    bool m_published = false;
    std::vector<std::string> m_pinNames;
    std::atomic<bool> m_notRunningArmed{true};
};

namespace {

// Refuses the slice count before the task exists.
const std::string& checkedSlicedName(const std::string& name, int32_t sliceCount)
{
    // Called from the base class initialiser, so a bad count throws before TaskSource is built.
    // The upper bound matches the 32 bits of the received mask.
    if (sliceCount < 1 || sliceCount > SlicedVideoSourceAdapter::kMaxSlices)
        throw std::string("SlicedVideoSourceAdapter: slice count " + std::to_string(sliceCount) +
                          " outside 1 to 32");
    return name;
}

} // namespace

SlicedVideoSourceAdapter::SlicedVideoSourceAdapter(const std::string& name, int32_t sliceCount,
                                                   std::shared_ptr<Tolm::Mutex> geometryLock)
    : TaskSource(checkedSlicedName(name, sliceCount), "SlicedVideoSourceAdapter"),
      m_state(new State(this, sliceCount, std::move(geometryLock)))
{
    // These names must equal those in m_pinNames, by which onHandleMedia queues each slice.
    for (int32_t i = 0; i < sliceCount; ++i)
        addOutputPin("out", "video" + std::to_string(i), "Video");
}

SlicedVideoSourceAdapter::~SlicedVideoSourceAdapter() = default;

// An observer added after the geometry went out hears nothing until a restart clears the published
// flag.
void SlicedVideoSourceAdapter::addGeometryObserver(IFrameGeometryObserver* observer)
{
    std::lock_guard<Tolm::Mutex> lock(*m_state->m_geometryLock);
    m_state->m_geometryObservers.push_back(observer);
}

void SlicedVideoSourceAdapter::commence()
{
    // The old run's state is cleared before the queue opens for the new one.
    m_state->reset();
    m_state->m_queue.open();
}

void SlicedVideoSourceAdapter::conclude()
{
    QX_LOG_DEBUG("SlicedVideoSourceAdapter::conclude");
    // No payload waits for queue space, or is queued, while the graph is
    // stopped: not one that was waiting, nor one that found the graph
    // running just before it stopped.
    if (m_state->m_queue.close())
        QX_LOG_DEBUG("SlicedVideoSourceAdapter::conclude - unblocking waiting frames");
}

// The constructor adds output pins only, so there is no input to process; media leaves through
// produce.
bool SlicedVideoSourceAdapter::process(const std::string&, std::vector<Muvra::Media*>&, ThreadContext*)
{
    throw "SlicedVideoSourceAdapter::process: internal error";
}

bool SlicedVideoSourceAdapter::produce(ThreadContext* context)
{
    m_state->m_queue.produce(context);
    return true;
}

void SlicedVideoSourceAdapter::onHandleMedia(const uint8_t* data, int32_t size)
{
    m_state->onHandleMedia(data, size);
}

int32_t SlicedVideoSourceAdapter::currentFrame() const
{
    std::lock_guard<Tolm::Mutex> lock(*m_state->m_geometryLock);
    return m_state->m_currentFrame;
}

// Bit i stands for slice i: 5 means slices 0 and 2 have arrived. A full mask is never seen here,
// as it is cleared under the same lock.
uint32_t SlicedVideoSourceAdapter::receivedMask() const
{
    std::lock_guard<Tolm::Mutex> lock(*m_state->m_geometryLock);
    return m_state->m_receivedMask;
}

// The pointer is set once at construction and needs no lock; reading the records behind it does.
SliceGeometryPtr SlicedVideoSourceAdapter::geometry() const
{
    return m_state->m_geometry;
}
