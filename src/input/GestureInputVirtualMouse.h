#pragma once
// The touchpad-like gesture state of the virtual mouse. It has no
// recognizers yet; a switch of the virtual mouse to off is passed to the
// facade.
#include "input/GestureController.h"

namespace Receiver {

class GestureInputVirtualMouse : public GestureController
{
public:
    using GestureController::GestureController;
    using GestureController::gestureEvent;

    bool touchEvent(QEvent* event, const Utilities::Pixel::Point& cursor) override;
    bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) override;
    void updateVirtualMouseState(bool on) override;
};

} // namespace Receiver
