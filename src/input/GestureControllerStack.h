#pragma once
// The gesture controllers of a view as a stack: the top receives every
// event. Only push activates (the pushed controller) and only pop
// deactivates (the popped one). Controllers are compared by identity.
#include "input/GestureController.h"

#include <deque>

namespace Receiver {

class GestureControllerStack : public GestureController
{
public:
    using GestureController::GestureController;
    using GestureController::gestureEvent;

    void push(const std::shared_ptr<GestureController>& controller);
    // Puts the controller directly below the top; no activation.
    void pushUnder(const std::shared_ptr<GestureController>& controller);
    // Null when the stack is empty.
    std::shared_ptr<GestureController> pop();
    bool isActiveController(const std::shared_ptr<GestureController>& controller) const;
    bool isEmpty() const;

    // A stack is never put on another stack: both throw std::logic_error.
    void onControllerActivated() override;
    void onControllerDeactivated() override;
    // Forwarded to the top; an empty stack takes nothing.
    bool touchEvent(QEvent* event, const Utilities::Pixel::Point& cursor) override;
    bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) override;
    void updateVirtualMouseState(bool on) override;

private:
    std::shared_ptr<GestureController> top() const;

    std::deque<std::shared_ptr<GestureController>> m_controllers;
};

} // namespace Receiver
