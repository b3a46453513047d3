#pragma once
#include <cstdint>

namespace MediaStream {

// Rebuilds a session's video pipeline for a new stream generation; the
// process's media control answers it, found in the registry as
// "MediaControl".
class IVideoStreamRecreator
{
public:
    virtual ~IVideoStreamRecreator() = default;
    virtual void recreateVideoStream(int32_t sessionId, int32_t slices) = 0;
};

} // namespace MediaStream
