#pragma once
// Source task of the unsliced pipeline: every payload is one encoded frame,
// queued as a "Video" media and pushed on "out"/"video". Stopping the graph
// drops what is queued and releases a waiting payload, which is dropped.
#include "muvra/TaskSource.h"
#include "video/IMuvraVideoSourceObserver.h"

#include <memory>
#include <string>

class VideoSourceAdapter : public Muvra::TaskSource, public MediaStream::IMuvraVideoSourceObserver
{
public:
    explicit VideoSourceAdapter(const std::string& name);
    ~VideoSourceAdapter() override;

    void commence() override;
    void conclude() override;
    bool process(const std::string& inputGroup, std::vector<Muvra::Media*>& media, ThreadContext* context) override;
    bool produce(ThreadContext* context) override;

    void onHandleMedia(const uint8_t* data, int32_t size) override;

private:
    class State;
    std::unique_ptr<State> m_state;
};
