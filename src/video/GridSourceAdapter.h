#pragma once
// Source task of the grid pipeline: one queue and one output group
// ("out<i>", pin "video") per slice index, each holding at most one waiting
// slice, so that a slice waits only for the previous slice of its own
// index. A slice whose geometry changed flushes its queue and reports the
// new geometry to the grid reassembler; after every start of the graph each
// slice reports its geometry again. Short payloads and slice indices out of
// range are refused. Stopping the graph drops what is queued and releases
// waiting payloads, which are dropped.
#include "muvra/TaskSource.h"
#include "video/IMuvraVideoSourceObserver.h"

#include <cstdint>
#include <memory>
#include <string>

class GridReassembler;

class GridSourceAdapter : public Muvra::TaskSource, public MediaStream::IMuvraVideoSourceObserver
{
public:
    // Throws a std::string for a slice count outside [1, 32].
    GridSourceAdapter(const std::string& name, int32_t sliceCount);
    ~GridSourceAdapter() override;

    void setReassembler(GridReassembler* reassembler);

    void commence() override;
    void conclude() override;
    bool produce(ThreadContext* context) override;

    void onHandleMedia(const uint8_t* data, int32_t size) override;

private:
    class State;
    std::unique_ptr<State> m_state;
};
