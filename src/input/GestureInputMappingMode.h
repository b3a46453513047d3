#pragma once
// The normal gesture state: gestures act where the finger touches. It has no
// recognizers yet, so no gesture is acted on; a switch of the virtual mouse
// to on is passed to the facade.
#include "input/GestureController.h"

namespace Receiver {

class GestureInputMappingMode : public GestureController
{
public:
    using GestureController::GestureController;
    using GestureController::gestureEvent;

    bool touchEvent(QEvent* event, const Utilities::Pixel::Point& cursor) override;
    bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) override;
    void updateVirtualMouseState(bool on) override;
    // Takes the user's gesture mappings anew.
    void loadGestures();
};

} // namespace Receiver
