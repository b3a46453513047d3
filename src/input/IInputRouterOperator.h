#pragma once
// The mode and connection-state switches of a view's input router, and the
// special-key sequence settings it keeps, as the facade reaches them.
#include "input/SpecialKeySequenceControl.h"

namespace Receiver {

class IInputRouterOperator : public SpecialKeySequenceControl
{
public:
    virtual void enableSetupMode() = 0;
    virtual void disableSetupMode() = 0;
    virtual void enableGameMode() = 0;
    virtual void disableGameMode() = 0;
    virtual void enableVirtualMouse() = 0;
    virtual void disableVirtualMouse() = 0;
    virtual void handleConnectionOk() = 0;
    virtual void handleConnectionWarning() = 0;
    virtual void handleDisconnected() = 0;
    virtual void reloadGestureMappings() = 0;
};

} // namespace Receiver
