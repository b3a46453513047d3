#pragma once
// Writes every image of the session's video pipeline into its display model
// and counts the frame in the connection statistics.
#include "video/IStreamAdapterSession.h"
#include "video/IVideoStreamObserver.h"

#include <atomic>

namespace Receiver {

class VideoStreamAdapter : public MediaStream::IVideoStreamObserver
{
public:
    explicit VideoStreamAdapter(IStreamAdapterSession* session);
    ~VideoStreamAdapter() override;

    void updateResolution(int32_t width, int32_t height) override;
    void updateData(const uint8_t* data, int32_t size) override;

private:
    IStreamAdapterSession* session;
    std::atomic<int32_t> m_width{0};
    std::atomic<int32_t> m_height{0};
};

} // namespace Receiver
