#pragma once
// What the gesture notifications ask of the UI director, which the object
// registry holds under "UIDirector": the notice goes to the display window
// that has the focus.
namespace Receiver {

class IGestureNotificationDirector
{
public:
    virtual ~IGestureNotificationDirector() = default;
    virtual void showGestureNotification(int gestureId) = 0;
    virtual void showStickyGestureNotification(int gestureId) = 0;
    virtual void hideStickyGestureNotification(int gestureId) = 0;
};

} // namespace Receiver
