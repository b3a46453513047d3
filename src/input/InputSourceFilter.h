#pragma once
// Tells real mouse input from the mouse input that touch contacts produce:
// after a touch message, mouse messages and Qt mouse events are swallowed
// until more than the switch delay has passed (exactly the delay still
// swallows), so that only the gestures act. Two states: touch (the start) and
// mouse. The first mouse input after creation always passes. Time comes from
// the gesture clock. GUI thread only.
#include "display/IViewInputSourceFilter.h"
#include "gestures/GestureClock.h"

#include <chrono>
#include <memory>

namespace Receiver {

class InputSourceFilter : public IViewInputSourceFilter
{
public:
    static std::shared_ptr<InputSourceFilter> create(std::chrono::microseconds switchDelay);
    explicit InputSourceFilter(std::chrono::microseconds switchDelay);

    // A mouse message (0x200-0x20E) within the delay after the last touch
    // message is swallowed with result 0; everything else is left alone.
    bool winEvent(MSG* message, intptr_t* result) override;
    bool acceptMouseEvent() override;

    bool touchActive() const { return m_touchActive; }

private:
    // Leaves the touch state when more than the delay has passed.
    bool touchDelayPassed();

    bool m_touchActive = true;
    // Unset until the first touch message: longer ago than any delay.
    bool m_touchSeen = false;
    GestureClock::TimePoint m_lastTouchTime;
    std::chrono::microseconds m_switchDelay;
};

} // namespace Receiver
