#pragma once
#include <cstdint>

namespace MediaStream {

// Receives each payload of the video plane.
class IMuvraVideoSourceObserver
{
public:
    virtual ~IMuvraVideoSourceObserver() = default;
    virtual void onHandleMedia(const uint8_t* data, int32_t size) = 0;
};

} // namespace MediaStream
