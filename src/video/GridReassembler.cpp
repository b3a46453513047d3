/*
 * Builds one frame from each set of decoded slices, using two inputs that arrive on different
 * threads. Trailers come through setSliceGeometry and are kept one per slice index; once each
 * index has one, the frame size is worked out from them. Images come through process, which takes
 * a copy of that geometry, checks it against the decoded slices and the display, and pushes the
 * joined frame. A start of the graph clears the geometry, so sets are dropped until each slice has
 * reported again.
 */
#include "video/GridReassembler.h"

#include "codecs/Media_Image_Raw.h"
#include "core/FrameLimits.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "muvra/ThreadContext.h"
#include "video/SlicePlacement.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

// Geometry table and assembly behind one shared lock: reset and setSliceGeometry write under it,
// doProcess only copies under it and converts the pixels after letting go, so a long conversion
// does not hold up the thread that reports geometry.
class GridReassembler::State
{
public:
    State(int32_t sliceCount, std::shared_ptr<const Receiver::SenderDisplaySize> displaySize)
        : m_sliceCount(sliceCount), m_slices(size_t(sliceCount)), m_displaySize(std::move(displaySize))
    {
    }

    // Works together with the source adapter's restart, which forgets its geometries too and so
    // reports each slice anew. Clearing only one side would leave this table empty while the
    // adapter sees no change to report.
    void reset()
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_sliceGeometryInitialized = false;
        std::fill(m_slices.begin(), m_slices.end(), nullptr);
        m_frameWidth = -1;
        m_frameHeight = -1;
    }

    void setSliceGeometry(SliceTrailerPtr trailer)
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        // Lowered first, so that each early return below leaves frames dropped until a later
        // trailer completes a usable geometry.
        m_sliceGeometryInitialized = false;
        if (!trailer || trailer->sliceIndex < 0 || trailer->sliceIndex >= m_sliceCount)
            return;
        m_slices[size_t(trailer->sliceIndex)] = std::move(trailer);
        // The sums are 64-bit because x and width come from the payload: 2147483000 + 1000 would
        // overflow 32 bits. Two slices of 960x1080 at x 0 and 960 have right edges 960 and 1920,
        // which gives a 1920x1080 frame.
        int64_t width = 0, height = 0;
        for (const SliceTrailerPtr& r : m_slices) {
            // An index that has not reported yet could still widen the frame, so no size is set
            // before the table is full.
            if (!r)
                return;
            width = std::max(width, int64_t(r->x) + r->width);
            height = std::max(height, int64_t(r->y) + r->height);
        }
        if (!Utilities::FrameLimits::accepts(width, height)) {
            QX_LOG_REPEATED(
                TRACE_ERROR, "GridReassembler: unusable slice geometries",
                "GridReassembler::State::setSliceGeometry - slice geometry gives no usable frame ("
                    << width << "x" << height << "); frames are dropped");
            return;
        }
        m_frameWidth = int32_t(width);
        m_frameHeight = int32_t(height);
        m_sliceGeometryInitialized = true;
        // Only logs, and leaves the geometry initialized: doProcess asks the display size afresh
        // for each set. A false result also means that m_displaySize is not null, which the
        // message relies on.
        if (!fitsDisplay(m_frameWidth, m_frameHeight))
            QX_LOG_REPEATED(TRACE_ERROR, "GridReassembler: frames larger than the display",
                            "GridReassembler::State::setSliceGeometry - the slices claim a "
                                << width << "x" << height << " frame, larger than the Sender's "
                                << m_displaySize->width() << "x" << m_displaySize->height()
                                << " display; such frames are dropped");
    }

    // Pairs inputs[i] with the trailer of slice i, and so relies on the inputs coming in the order
    // in which the constructor added the pins. A dropped set still returns true.
    bool doProcess(std::vector<Muvra::Media*>& inputs, ThreadContext* context)
    {
        // An empty list marks the set as dropped. The checks below clear it instead of returning,
        // because the loop has to end the usage of each input in either case.
        std::vector<SliceTrailerPtr> places;
        int32_t width = 0, height = 0;
        {
            std::shared_lock<std::shared_mutex> lock(m_lock);
            if (m_sliceGeometryInitialized) {
                places = m_slices;
                width = m_frameWidth;
                height = m_frameHeight;
            }
        }
        Media_Image_Raw* frame = nullptr;
        if (places.empty())
            QX_LOG_DEBUG("GridReassembler::State::doProcess: Received image but slices have not been initialized.");
        // The trailers only claim the frame's size: the decoded slices must
        // cover it before it is allocated.
        std::vector<Media_Image_Raw*> slices;
        for (Muvra::Media* media : inputs)
            slices.push_back(static_cast<Media_Image_Raw*>(media));
        if (!places.empty() && !SlicePlacement::covered(width, height, slices.data(), slices.size())) {
            QX_LOG_DEBUG("GridReassembler::State::doProcess: the slices do not cover the "
                         << width << "x" << height << " frame their trailers claim; dropped");
            places.clear();
        }
        // Nor may they make a frame larger than the Sender's display.
        if (!places.empty() && !fitsDisplay(width, height)) {
            QX_LOG_DEBUG("GridReassembler::State::doProcess: the "
                         << width << "x" << height
                         << " frame is larger than the Sender's display; dropped");
            places.clear();
        }
        for (size_t i = 0; i < inputs.size(); ++i) {
            auto* slice = slices[i];
            const SliceTrailer* r = i < places.size() ? places[i].get() : nullptr;
            // A slice decoded under an earlier geometry can meet a newer trailer here; a size that
            // differs keeps it out of the frame.
            if (r && SlicePlacement::matches(*slice, r->width, r->height)) {
                // Allocated at the first matching slice, so a set without one costs no frame and
                // pushes nothing.
                if (!frame) {
                    frame = Media_Image_Raw::create(uint32_t(width), uint32_t(height), SlicePlacement::frameFormat());
                }
                // The frame size follows from right and bottom edges only: a slice 960 wide at x
                // -10 ends at 950 and passes there, yet starts outside the frame.
                if (SlicePlacement::fits(*frame, *slice, r->x, r->y))
                    SlicePlacement::place(*frame, *slice, r->x, r->y);
                else
                    QX_LOG_DEBUG("GridReassembler::State::doProcess: slice " << i << " does not lie within the "
                                                                            << width << "x" << height
                                                                            << " frame; skipped");
            }
            Muvra::endMediaUsage(slice);
        }
        if (frame) {
            // Ends this method's own usage of the frame when the block is left, also when push
            // throws.
            struct Release
            {
                Media_Image_Raw* frame;
                ~Release() { Muvra::endMediaUsage(frame); }
            } release{frame};
            context->push("out", "image", frame);
        }
        return true;
    }

private:
    bool fitsDisplay(int32_t width, int32_t height) const
    {
        return !m_displaySize || m_displaySize->contains(width, height);
    }

    const int32_t m_sliceCount;
    std::vector<SliceTrailerPtr> m_slices;
    const std::shared_ptr<const Receiver::SenderDisplaySize> m_displaySize;
    // True only while m_slices is full and the frame size passed FrameLimits; the two sizes below
    // mean nothing otherwise.
    bool m_sliceGeometryInitialized = false;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    std::shared_mutex m_lock; // the geometry and the frame size
};

GridReassembler::GridReassembler(const std::string& name, int32_t sliceCount,
                                 std::shared_ptr<const Receiver::SenderDisplaySize> displaySize)
    : Task(name, "GridReassembler", false), m_state(new State(sliceCount, std::move(displaySize)))
{
    addOutputPin("out", "image", "Image_Raw");
    // The names "image0", "image1" and so on are those the factory connects the decoders to.
    for (int32_t i = 0; i < sliceCount; ++i)
        addInputPin("in", "image" + std::to_string(i), "Image_Raw");
    // A slice index that stops arriving must not make the others pile up.
    setIncompleteStageLimit("in", kMaxUnmatchedStages);
}

GridReassembler::~GridReassembler() = default;

void GridReassembler::setSliceGeometry(SliceTrailerPtr trailer)
{
    m_state->setSliceGeometry(std::move(trailer));
}

void GridReassembler::commence()
{
    m_state->reset();
}

// The geometry stays as it is after a stop; the next commence clears it.
void GridReassembler::conclude() {}

bool GridReassembler::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context)
{
    return m_state->doProcess(media, context);
}
