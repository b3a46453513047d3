#pragma once
// What the input system asks of the gesture notification controller, which
// the object registry holds under "GestureNotificationController".
namespace Receiver {

class IGestureNotifications
{
public:
    virtual ~IGestureNotifications() = default;
    virtual void gestureTriggered(int gestureId) = 0;
    virtual void dismissGestureNotifications() = 0;
};

} // namespace Receiver
