#pragma once
// Source task of the sliced pipelines: every payload is one encoded slice
// followed by its 28-byte trailer. The slice goes out as a "Video" media on
// the pin "video<index>"; the adapter tracks complete frames and tells its
// geometry observers the slice geometry at the first complete frame after
// each start of its graph. The media's time stamp carries the slice's frame
// number, which the decoders pass on to their pictures. Stopping the graph
// drops what is queued and releases a waiting payload, which is dropped.
#include "muvra/Mutex.h"
#include "muvra/TaskSource.h"
#include "video/IFrameGeometryObserver.h"
#include "video/IMuvraVideoSourceObserver.h"
#include "video/SliceGeometry.h"

#include <cstdint>
#include <memory>
#include <string>

class SlicedVideoSourceAdapter : public Muvra::TaskSource, public MediaStream::IMuvraVideoSourceObserver
{
public:
    // The most slices per frame that the completion mask holds.
    static constexpr int32_t kMaxSlices = 32;

    // Throws a std::string when sliceCount lies outside [1, kMaxSlices]. The
    // geometry lock is shared with the frame reassembler of the same graph:
    // each task keeps it alive for as long as it may lock it.
    SlicedVideoSourceAdapter(const std::string& name, int32_t sliceCount,
                             std::shared_ptr<Tolm::Mutex> geometryLock);
    ~SlicedVideoSourceAdapter() override;

    void addGeometryObserver(IFrameGeometryObserver* observer);

    void commence() override;
    void conclude() override;
    bool process(const std::string& inputGroup, std::vector<Muvra::Media*>& media, ThreadContext* context) override;
    bool produce(ThreadContext* context) override;

    void onHandleMedia(const uint8_t* data, int32_t size) override;

    // Bookkeeping, for inspection.
    int32_t currentFrame() const;
    uint32_t receivedMask() const;
    SliceGeometryPtr geometry() const;

private:
    class State;
    std::unique_ptr<State> m_state;
};
