#pragma once
// The part of a view's input system facade that gesture code reaches.
#include "platform/WinMessage.h"

#include <memory>

namespace Receiver {

class PenData;

class IInputSystemFacade
{
public:
    virtual void handlePenData(const std::shared_ptr<PenData>& data) = 0;
    virtual bool handleMsg(const MSG& msg) = 0;
    virtual void stickyKeyEvent(const MSG& msg) = 0;
    virtual void suspendStickyKeys() = 0;
    virtual void resumeStickyKeys() = 0;
    virtual void resetStickyKeys() = 0;
    virtual void reloadGestureMappings() = 0;

protected:
    ~IInputSystemFacade() = default;
};

} // namespace Receiver
