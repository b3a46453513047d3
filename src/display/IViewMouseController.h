#pragma once
class QMouseEvent;
class QWheelEvent;

namespace Receiver {

// The mouse controller the input system installs into a view.
class IViewMouseController
{
public:
    virtual ~IViewMouseController() = default;
    virtual void mouseEvent(QMouseEvent* event) = 0;
    virtual void wheelEvent(QWheelEvent* event) = 0;
    // The local pointer was moved to (x, y) by a warp; no move is sent.
    virtual void positionSync(int x, int y) = 0;
};

} // namespace Receiver
