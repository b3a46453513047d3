#pragma once
// Gestures while disconnected or in connection warning: every gesture is
// ignored.
#include "input/GestureController.h"

namespace Receiver {

class GestureInputIgnored : public GestureController
{
public:
    using GestureController::GestureController;
    using GestureController::gestureEvent;

    bool touchEvent(QEvent* event, const Utilities::Pixel::Point& cursor) override;
    bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) override;
    void updateVirtualMouseState(bool on) override;
};

} // namespace Receiver
