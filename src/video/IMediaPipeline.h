#pragma once

namespace MediaStream {

// A session's video media graph as the stream controls drive it.
class IMediaPipeline
{
public:
    virtual ~IMediaPipeline() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
};

} // namespace MediaStream
