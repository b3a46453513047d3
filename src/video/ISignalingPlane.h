#pragma once
#include "app/SenderCallCut.h"

namespace MediaStream {

// The receiver's commands for one of a session's streams on the Sender. Each
// twoway call goes out through the cut given, so that the session's cancel
// cuts it (an empty cut: the call waits as Ice lets it).
class ISignalingPlane
{
public:
    virtual ~ISignalingPlane() = default;
    virtual void start(const Receiver::SenderCallCut& cut = {}) = 0;
    virtual void stop(const Receiver::SenderCallCut& cut = {}) = 0;
    virtual void pause(const Receiver::SenderCallCut& cut = {}) = 0;
    virtual void resume(const Receiver::SenderCallCut& cut = {}) = 0;
};

} // namespace MediaStream
