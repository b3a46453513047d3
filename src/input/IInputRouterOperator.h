#pragma once
// The mode and connection-state switches of a view's input router, and the
// special-key sequence settings it keeps, as the facade reaches them.
#include <string>

namespace Receiver {

class IInputRouterOperator
{
public:
    virtual ~IInputRouterOperator() = default;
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
    virtual void addSpecialKeySequence(const std::string& sequenceText, int id) = 0;
    virtual void removeSpecialKeySequence(int id) = 0;
    virtual void enableSendFirstKeyInSequence() = 0;
    virtual void disableSendFirstKeyInSequence() = 0;
    virtual void enableKeyRepeat() = 0;
    virtual void disableKeyRepeat() = 0;
};

} // namespace Receiver
