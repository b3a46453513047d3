#pragma once
// Everything the input system sends to the Sender.
#include "platform/WinMessage.h"

#include <memory>

namespace Receiver {

class PenData;

class InputSystemToTransportAdapter
{
public:
    virtual ~InputSystemToTransportAdapter() = default;
    // Keys first, then mouse and X buttons.
    virtual void releaseKeysAndButtons() = 0;
    virtual void sendCtrlAltDelete() = 0;
    // Sets the Sender's Caps, Num and Scroll Lock to the local states.
    virtual void synchronizeLockKeys() = 0;
    virtual bool handleMsg(const MSG& msg) = 0;
    virtual void handlePenData(const std::shared_ptr<PenData>& data) = 0;
    virtual void syncMouse(int x, int y) = 0;
    // Messages handled between beginBatch and the matching endBatch may
    // leave together, in their order, when the last endBatch comes; by
    // default each leaves at once.
    virtual void beginBatch() {}
    virtual void endBatch() {}
};

} // namespace Receiver
