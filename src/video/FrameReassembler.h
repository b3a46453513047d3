#pragma once
// Joins the decoded slices of a sliced stream into one BGRA frame: every
// slice, planar 4:2:0, is converted straight into its place as the slice
// geometry gives it (alpha 0). Slices are assembled only with slices of the
// same frame number (the decoders carry it in the time stamp); a set with a
// slice missing is dropped. The frame has the size the geometry gives, and
// is allocated only when the decoded slices cover that much and it fits the
// display size the Sender announced; a slice whose size differs from its
// trailer's, or that does not lie within the frame, is skipped.
#include "muvra/Mutex.h"
#include "muvra/Task.h"
#include "session/SenderDisplaySize.h"
#include "video/IFrameGeometryObserver.h"

#include <cstdint>
#include <memory>
#include <string>

class FrameReassembler : public Muvra::Task, public IFrameGeometryObserver
{
public:
    // Stages the framework holds for the input group while a pin has no
    // slice for the oldest of them (a slice index the Sender never sends, or
    // a decoder that gives nothing); older ones are dropped.
    static constexpr uint32_t kMaxUnmatchedStages = 8;

    // The geometry lock is the one the sliced source adapter of the same
    // graph was given; the reassembler keeps it alive while it exists. A
    // frame larger than the display size, when one is given and announced,
    // is dropped.
    FrameReassembler(const std::string& name, int32_t sliceCount, std::shared_ptr<Tolm::Mutex> geometryLock,
                     std::shared_ptr<const Receiver::SenderDisplaySize> displaySize = nullptr);
    ~FrameReassembler() override;

    void commence() override;
    void conclude() override;
    bool process(const std::string& inputGroup, std::vector<Muvra::Media*>& media, ThreadContext* context) override;

    void onGeometryChanged(SliceGeometryPtr geometry) override;

private:
    class State;
    std::unique_ptr<State> m_state;
};
