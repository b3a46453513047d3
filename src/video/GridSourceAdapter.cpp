/*
 * Sorts incoming payloads by the slice index in their trailer and hands them to the graph through
 * one queue per index. The receiving thread strips the trailer, reports a changed geometry to the
 * reassembler, queues the slice and suggests production; the framework then calls produce, which
 * empties the queues into their output groups. Starting the graph opens the queues and forgets the
 * geometries, stopping it closes them, and payloads that arrive while it is not running are
 * dropped.
 */
#include "video/GridSourceAdapter.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "muvra/StopWatch.h"
#include "video/GridReassembler.h"
#include "video/SliceTrailer.h"
#include "video/SlicedVideoSourceAdapter.h"
#include "video/VideoPayloadQueue.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// The mutex guards the geometry alone. onHandleMedia uses the queue without holding it, so a
// payload waiting in enqueue does not block restart. The group name, "out0" for index 0, has to
// match the output pin added in the adapter's constructor.
struct SliceQueue
{
    explicit SliceQueue(int32_t index)
        : queue("Frame" + std::to_string(index), "out" + std::to_string(index))
    {
    }
    std::mutex mutex; // the geometry
    SliceTrailerPtr geometry;
    VideoPayloadQueue queue;
};

// The index is not compared, as both trailers come from the same queue. A new geometryTag counts
// as a change even when place and size stay the same.
bool sameGeometry(const SliceTrailer& a, const SliceTrailer& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.geometryTag == b.geometryTag;
}

// Called while the base class is being initialized, so a bad count throws before the task or any
// queue exists.
const std::string& checkedName(const std::string& name, int32_t sliceCount)
{
    if (sliceCount < 1 || sliceCount > SlicedVideoSourceAdapter::kMaxSlices)
        throw std::string("GridSourceAdapter: slice count " + std::to_string(sliceCount) + " outside 1 to 32");
    return name;
}

} // namespace

class GridSourceAdapter::State
{
public:
    State(GridSourceAdapter* owner, int32_t sliceCount) : m_owner(owner)
    {
        for (int32_t i = 0; i < sliceCount; ++i)
            m_sliceQueues.emplace_back(new SliceQueue(i));
    }

    void onHandleMedia(const uint8_t* data, int32_t size)
    {
        if (m_owner->getGraphState() != "running") {
            // The exchange lets one message through for each start, however many payloads arrive;
            // restart arms it again.
            if (m_notRunningArmed.exchange(false))
                QX_LOG_DEBUG("GridSourceAdapter::State::onHandleMedia - Received a frame while the graph was not "
                             "running");
            return;
        }
        // Has to come before the read, which needs a whole trailer. A payload of exactly kSize
        // bytes passes and gives media of length 0.
        if (size < SliceTrailer::kSize) {
            QX_LOG_REPEATED(TRACE_ERROR, "GridSourceAdapter: payloads without a trailer",
                            "GridSourceAdapter::State::onHandleMedia - payload of "
                                << size << " bytes has no trailer");
            return;
        }
        auto trailer = std::make_shared<SliceTrailer>(SliceTrailer::read(data, size));
        // The sign is tested first, because a negative index cast to size_t would become a huge
        // number.
        if (trailer->sliceIndex < 0 || size_t(trailer->sliceIndex) >= m_sliceQueues.size()) {
            QX_LOG_REPEATED(TRACE_ERROR, "GridSourceAdapter: slice indexes outside the slices",
                            "GridSourceAdapter::State::onHandleMedia - slice index "
                                << trailer->sliceIndex << " outside the " << m_sliceQueues.size()
                                << " slices");
            return;
        }
        SliceQueue& slice = *m_sliceQueues[size_t(trailer->sliceIndex)];
        bool changed = false;
        {
            // Comparing and replacing are one step, as restart clears the geometry under the same
            // mutex. The flag carries the result out, so the reassembler's lock is never taken
            // while this one is held.
            std::lock_guard<std::mutex> lock(slice.mutex);
            if (!slice.geometry || !sameGeometry(*slice.geometry, *trailer)) {
                slice.geometry = trailer;
                changed = true;
            }
        }
        if (changed) {
            // The reassembler keeps one geometry per index, not per frame, so a slice still queued
            // under the old one would be placed by the new. Flushing and reporting come before
            // enqueue, so that the new place is known before this slice can reach a decoder.
            slice.queue.flush();
            if (m_reassembler)
                m_reassembler->setSliceGeometry(trailer);
        }
        Muvra::Media* media =
            VideoPayloadQueue::makeVideoMedia(data, size - SliceTrailer::kSize, Tolm::StopWatch::now());
        slice.queue.enqueue(media, "video", [this] { m_owner->suggestProduction(); });
        m_owner->suggestProduction();
    }

    void produce(ThreadContext* context)
    {
        // Each call visits every queue, so one suggestion can serve several slices.
        for (auto& slice : m_sliceQueues)
            slice->queue.produce(context);
    }

    // A start forgets the geometries, so that each slice reports its own
    // to the reassembler (which starts without any) with its next payload.
    void restart()
    {
        m_notRunningArmed = true;
        for (auto& slice : m_sliceQueues) {
            std::lock_guard<std::mutex> lock(slice->mutex);
            slice->geometry.reset();
            slice->queue.open();
        }
    }

    // Nothing waits or stays queued while the graph is stopped, not even a
    // payload that found it running just before it stopped.
    void conclude()
    {
        for (auto& slice : m_sliceQueues)
            slice->queue.close();
    }

    GridSourceAdapter* m_owner;
    // Not owned. While it is null, geometry changes are noted here but not reported.
    GridReassembler* m_reassembler = nullptr;
    // Held by pointer because a mutex cannot be moved. The vector is filled in the constructor and
    // never resized afterwards, so it is indexed without a lock.
    std::vector<std::unique_ptr<SliceQueue>> m_sliceQueues;
    std::atomic<bool> m_notRunningArmed{true};
};

GridSourceAdapter::GridSourceAdapter(const std::string& name, int32_t sliceCount)
    : TaskSource(checkedName(name, sliceCount), "MySlicedVideoSourceAdapter"), m_state(new State(this, sliceCount))
{
    for (int32_t i = 0; i < sliceCount; ++i)
        addOutputPin("out" + std::to_string(i), "video", "Video");
}

GridSourceAdapter::~GridSourceAdapter() = default;

void GridSourceAdapter::setReassembler(GridReassembler* reassembler)
{
    m_state->m_reassembler = reassembler;
}

void GridSourceAdapter::commence()
{
    m_state->restart();
}

void GridSourceAdapter::conclude()
{
    m_state->conclude();
}

bool GridSourceAdapter::produce(ThreadContext* context)
{
    m_state->produce(context);
    return true;
}

void GridSourceAdapter::onHandleMedia(const uint8_t* data, int32_t size)
{
    m_state->onHandleMedia(data, size);
}
