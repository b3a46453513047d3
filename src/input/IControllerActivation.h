#pragma once
namespace Receiver {

// Told by a controller stack when the controller is pushed on top or popped.
class IControllerActivation
{
public:
    virtual ~IControllerActivation() = default;
    virtual void onControllerActivated() = 0;
    virtual void onControllerDeactivated() = 0;
};

} // namespace Receiver
