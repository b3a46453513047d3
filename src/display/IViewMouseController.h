#pragma once
#include "platform/WinMessage.h"

#include <cstdint>

class QMouseEvent;
class QWheelEvent;

namespace Receiver {

// The mouse controller the input system installs into a view. The window
// handle names the view.
class IViewMouseController
{
public:
    virtual ~IViewMouseController() = default;
    // True when the controller consumed the native message.
    virtual bool winEvent(MSG* message, intptr_t* result) = 0;
    virtual void mouseEvent(QMouseEvent* event, HWND window) = 0;
    virtual void wheelEvent(QWheelEvent* event, HWND window) = 0;
    // The local pointer was moved to (x, y) by a warp; the Sender's pointer
    // is synchronised instead of a move being sent.
    virtual void syncMouse(int x, int y) = 0;
};

} // namespace Receiver
