#pragma once
class QEvent;

namespace Receiver {

// The gesture controller the input system installs into a view.
class IViewGestureController
{
public:
    virtual ~IViewGestureController() = default;
    virtual void gestureEvent(QEvent* event, int cursorX, int cursorY) = 0;
    virtual void virtualMouse(bool on) = 0;
    virtual void scrollOffset(int x, int y) = 0;
};

} // namespace Receiver
