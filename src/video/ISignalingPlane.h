#pragma once

namespace MediaStream {

// The receiver's commands for one of a session's streams on the Sender.
class ISignalingPlane
{
public:
    virtual ~ISignalingPlane() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
};

} // namespace MediaStream
