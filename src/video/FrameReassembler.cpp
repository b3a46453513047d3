/*
 * Joins the decoded slices of one picture into a single frame and pushes it to the "out" pin.
 * onGeometryChanged supplies the slice layout, from which the frame size is derived; until a
 * usable one has come, process releases its inputs. After that each input waits in its pin's queue
 * until the fronts of all queues carry the same timestamp, and that set is assembled. The layout
 * and size are guarded by the shared geometry lock, the queues by a mutex of their own.
 */
#include "video/FrameReassembler.h"

#include "codecs/Media_Image_Raw.h"
#include "core/FrameLimits.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "muvra/ThreadContext.h"
#include "video/SlicePlacement.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Decoded slices a pin may hold while it waits for the other pins to reach
// the same frame number.
constexpr size_t kMaxPendingPerPin = 4;

} // namespace

// Lock order: doProcess holds m_pendingMutex when assemble takes the geometry lock. Code that
// holds the geometry lock must therefore not take m_pendingMutex, or the two could deadlock.
class FrameReassembler::State
{
public:
    State(int32_t sliceCount, std::shared_ptr<Tolm::Mutex> geometryLock,
          std::shared_ptr<const Receiver::SenderDisplaySize> displaySize)
        : m_sliceCount(sliceCount), m_geometryLock(std::move(geometryLock)),
          m_displaySize(std::move(displaySize)), m_pending(size_t(sliceCount))
    {
    }
    ~State() { releasePending(); }

    void reset()
    {
        QX_LOG_DEBUG("FrameReassembler::State::reset");
        // Only the flag is cleared; the old layout stays stored but unused until onGeometryChanged
        // sets the flag again.
        m_sliceGeometryInitialized = false;
        releasePending();
        QX_LOG_DEBUG("FrameReassembler::State::reset - m_sliceGeometryInitialized = false");
    }

    void onGeometryChanged(SliceGeometryPtr geometry)
    {
        QX_LOG_DEBUG("FrameReassembler::State::onGeometryChanged");
        {
            std::lock_guard<Tolm::Mutex> lock(*m_geometryLock);
            m_geometry = std::move(geometry);
            // A slice adds its width only if its x is beyond the largest x so far, and its height
            // likewise for y, so the slices must come in ascending order. Four 960x540 slices at
            // (0,0), (960,0), (0,540) and (960,540) give 960+960 by 540+540, that is 1920x1080.
            // The maxima start at -1 so that position 0 counts, and the 64-bit sums keep large
            // claims from overflowing before they are checked.
            int64_t width = 0, height = 0, maxX = -1, maxY = -1;
            bool complete = m_geometry && m_geometry->m_sliceCount == m_sliceCount;
            for (int32_t i = 0; complete && i < m_sliceCount; ++i) {
                const SliceTrailerPtr& r = m_geometry->m_slices[size_t(i)];
                if (!r) {
                    complete = false;
                    break;
                }
                if (r->x > maxX) {
                    width += r->width;
                    maxX = r->x;
                }
                if (r->y > maxY) {
                    height += r->height;
                    maxY = r->y;
                }
            }
            if (!complete || !Utilities::FrameLimits::accepts(width, height)) {
                QX_LOG_REPEATED(
                    TRACE_ERROR, "FrameReassembler: unusable slice geometries",
                    "FrameReassembler::State::onGeometryChanged - slice geometry gives no usable frame ("
                        << width << "x" << height << "); frames are dropped");
                m_sliceGeometryInitialized = false;
                return;
            }
            m_frameWidth = int32_t(width);
            m_frameHeight = int32_t(height);
            // This only logs the oversize once per layout; assemble repeats the test and does the
            // dropping.
            if (!fitsDisplay(m_frameWidth, m_frameHeight))
                QX_LOG_REPEATED(TRACE_ERROR, "FrameReassembler: frames larger than the display",
                                "FrameReassembler::State::onGeometryChanged - the slices claim a "
                                    << width << "x" << height << " frame, larger than the Sender's "
                                    << m_displaySize->width() << "x" << m_displaySize->height()
                                    << " display; such frames are dropped");
        }
        // Set last, so that doProcess cannot pass its check before the first layout and frame size
        // are in place.
        m_sliceGeometryInitialized = true;
        QX_LOG_DEBUG("FrameReassembler::State::onGeometryChanged - m_sliceGeometryInitialized = true");
    }

    // Takes over the inputs: each one queued is released later by the overflow, the mismatch, the
    // assembly or a reset. Input i belongs to slice i.
    bool doProcess(std::vector<Muvra::Media*>& inputs, ThreadContext* context)
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (!m_sliceGeometryInitialized) {
            QX_LOG_DEBUG("FrameReassembler::doProcess: slice geometry not set");
            for (Muvra::Media* media : inputs)
                Muvra::endMediaUsage(media);
            releasePendingLocked();
            return true;
        }
        for (size_t i = 0; i < m_pending.size() && i < inputs.size(); ++i) {
            std::deque<Media_Image_Raw*>& pin = m_pending[i];
            pin.push_back(static_cast<Media_Image_Raw*>(inputs[i]));
            // A fifth slice pushes out the oldest, so a pin whose partners lag cannot hold on to
            // ever more decoded images.
            if (pin.size() > kMaxPendingPerPin) {
                Muvra::endMediaUsage(pin.front());
                pin.pop_front();
            }
        }
        for (;;) {
            // Aligns the queues on the newest front timestamp. With fronts 7 and 8, the 7 is
            // released and the loop looks again; if the next front there is 8, the two form a set.
            // Each pass removes at least one slice, so the loop ends once some pin is empty. This
            // relies on timestamps rising within a pin.
            int64_t newest = INT64_MIN;
            for (auto& pin : m_pending) {
                if (pin.empty())
                    return true;
                newest = std::max(newest, pin.front()->getTimestamp());
            }
            bool matching = true;
            for (auto& pin : m_pending)
                if (pin.front()->getTimestamp() != newest) {
                    Muvra::endMediaUsage(pin.front());
                    pin.pop_front();
                    matching = false;
                }
            if (!matching)
                continue;
            std::vector<Media_Image_Raw*> set;
            for (auto& pin : m_pending) {
                set.push_back(pin.front());
                pin.pop_front();
            }
            assemble(set, context);
        }
    }

private:
    void assemble(const std::vector<Media_Image_Raw*>& slices, ThreadContext* context)
    {
        // Releases the slices on every way out, including the early returns for dropped frames.
        struct ReleaseAll
        {
            const std::vector<Media_Image_Raw*>& media;
            ~ReleaseAll()
            {
                for (Media_Image_Raw* m : media)
                    Muvra::endMediaUsage(m);
            }
        } release{slices};
        const MIR::Format bgra = SlicePlacement::frameFormat();
        Media_Image_Raw* frame = nullptr;
        // Refers to the pointer itself, so it sees the frame created further down and releases it
        // after the push; when no frame was made it does nothing.
        struct ReleaseFrame
        {
            Media_Image_Raw*& frame;
            ~ReleaseFrame()
            {
                if (frame)
                    Muvra::endMediaUsage(frame);
            }
        } guard{frame};
        {
            // Held from the size checks through the last placement, so that a new layout cannot
            // change the size or trailers halfway. The push comes after the lock is let go.
            std::lock_guard<Tolm::Mutex> lock(*m_geometryLock);
            // The trailers only claim the frame's size: the decoded slices
            // must cover it before it is allocated.
            if (!SlicePlacement::covered(m_frameWidth, m_frameHeight, slices.data(), slices.size())) {
                QX_LOG_DEBUG("FrameReassembler::doProcess: the slices do not cover the "
                             << m_frameWidth << "x" << m_frameHeight
                             << " frame their trailers claim; dropped");
                return;
            }
            // Nor may they make a frame larger than the Sender's display.
            if (!fitsDisplay(m_frameWidth, m_frameHeight)) {
                QX_LOG_DEBUG("FrameReassembler::doProcess: the "
                             << m_frameWidth << "x" << m_frameHeight
                             << " frame is larger than the Sender's display; dropped");
                return;
            }
            frame = Media_Image_Raw::create(uint32_t(m_frameWidth), uint32_t(m_frameHeight), bgra);
            // All slices are checked before any is drawn, because one misfit decides whether the
            // frame must be cleared first. A misfit loses its place and is skipped; the others are
            // still drawn.
            std::vector<SliceTrailerPtr> places(slices.size());
            bool allPlaced = true;
            for (size_t i = 0; i < slices.size(); ++i) {
                places[i] = m_geometry->m_slices[i];
                if (!fits(*frame, *slices[i], places[i].get())) {
                    QX_LOG_DEBUG("FrameReassembler::doProcess: slice "
                                 << i << " does not lie within the " << frame->width << "x" << frame->height
                                 << " frame or differs from its trailer; skipped");
                    places[i].reset();
                    allPlaced = false;
                }
            }
            // A skipped slice leaves its area unwritten, so the frame is zeroed beforehand; with
            // every slice placed, that cost is spared.
            if (!allPlaced)
                std::memset(frame->getPixels(), 0, frame->getBufferSize(0));
            for (size_t i = 0; i < slices.size(); ++i)
                if (places[i])
                    SlicePlacement::place(*frame, *slices[i], places[i]->x, places[i]->y);
        }
        context->push("out", "image", frame);
    }

    // Without an announced display size every frame passes.
    bool fitsDisplay(int32_t width, int32_t height) const
    {
        return !m_displaySize || m_displaySize->contains(width, height);
    }

    // A slice must have a trailer, match the size it states and lie inside the frame at its
    // position.
    static bool fits(const Media_Image_Raw& f, const Media_Image_Raw& s, const SliceTrailer* r)
    {
        return r && SlicePlacement::matches(s, r->width, r->height) && SlicePlacement::fits(f, s, r->x, r->y);
    }

    void releasePending()
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        releasePendingLocked();
    }
    // The caller must hold m_pendingMutex. doProcess already does and so calls this directly,
    // since locking a std::mutex twice on one thread is not allowed.
    void releasePendingLocked()
    {
        for (auto& pin : m_pending) {
            for (Media_Image_Raw* media : pin)
                Muvra::endMediaUsage(media);
            pin.clear();
        }
    }

    const int32_t m_sliceCount;
    // Atomic because reset and onGeometryChanged write it without m_pendingMutex, under which
    // doProcess reads it.
    std::atomic<bool> m_sliceGeometryInitialized{false};
    SliceGeometryPtr m_geometry;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    const std::shared_ptr<Tolm::Mutex> m_geometryLock;
    const std::shared_ptr<const Receiver::SenderDisplaySize> m_displaySize;
    std::mutex m_pendingMutex;
    // One queue per slice, indexed like the input pins and the trailers in m_geometry.
    std::vector<std::deque<Media_Image_Raw*>> m_pending;
};

FrameReassembler::FrameReassembler(const std::string& name, int32_t sliceCount,
                                   std::shared_ptr<Tolm::Mutex> geometryLock,
                                   std::shared_ptr<const Receiver::SenderDisplaySize> displaySize)
    : Task(name, "FrameReassembler", false),
      m_state(new State(sliceCount, std::move(geometryLock), std::move(displaySize)))
{
    addOutputPin("out", "image", "Image_Raw");
    // The pins are added in slice order, image0 first, because doProcess matches inputs to queues
    // and trailers by index alone.
    for (int32_t i = 0; i < sliceCount; ++i)
        addInputPin("in", "image" + std::to_string(i), "Image_Raw");
    setIncompleteStageLimit("in", kMaxUnmatchedStages);
}

FrameReassembler::~FrameReassembler() = default;

void FrameReassembler::commence()
{
    QX_LOG_DEBUG("FrameReassembler::commence");
    // Starting clears the geometry flag, so a layout has to be delivered after this call before
    // frames come out.
    m_state->reset();
}

void FrameReassembler::conclude() {}

bool FrameReassembler::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context)
{
    return m_state->doProcess(media, context);
}

void FrameReassembler::onGeometryChanged(SliceGeometryPtr geometry)
{
    QX_LOG_DEBUG("FrameReassembler::onGeometryChanged");
    m_state->onGeometryChanged(std::move(geometry));
}
