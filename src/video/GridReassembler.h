#pragma once
// Joins the decoded slices of the grid pipeline into one BGRA frame at the
// positions the source adapter reports slice by slice. The frame spans the
// largest right and bottom slice edges, and is allocated only when the
// decoded slices cover that much and it fits the display size the Sender
// announced; a slice whose size differs from its geometry, or that does not
// lie within the frame, is skipped.
#include "muvra/Task.h"
#include "session/SenderDisplaySize.h"
#include "video/SliceTrailer.h"

#include <cstdint>
#include <memory>
#include <string>

class GridReassembler : public Muvra::Task
{
public:
    // Stages of decoded slices held while a slice index has none for the
    // oldest of them; older ones are dropped.
    static constexpr uint32_t kMaxUnmatchedStages = 8;

    // A frame larger than the display size, when one is given and
    // announced, is dropped.
    GridReassembler(const std::string& name, int32_t sliceCount,
                    std::shared_ptr<const Receiver::SenderDisplaySize> displaySize = nullptr);
    ~GridReassembler() override;

    // On the Ice dispatch thread; the index lies in [0, slice count).
    void setSliceGeometry(SliceTrailerPtr trailer);

    void commence() override;
    void conclude() override;
    bool process(const std::string& inputGroup, std::vector<Muvra::Media*>& media, ThreadContext* context) override;

private:
    class State;
    std::unique_ptr<State> m_state;
};
