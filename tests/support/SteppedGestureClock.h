#pragma once
// Replaces the clock of touch input for the life of the object: time stands
// still until the test steps it.
#include "gestures/GestureClock.h"

#include <chrono>

namespace QxTest {

class SteppedGestureClock
{
public:
    SteppedGestureClock()
    {
        Receiver::GestureClock::setSource([this] { return m_now; });
    }
    ~SteppedGestureClock() { Receiver::GestureClock::setSource({}); }

    SteppedGestureClock(const SteppedGestureClock&) = delete;
    SteppedGestureClock& operator=(const SteppedGestureClock&) = delete;

    void advance(std::chrono::microseconds step) { m_now += step; }
    void advanceMs(long long milliseconds) { advance(std::chrono::milliseconds(milliseconds)); }
    Receiver::GestureClock::TimePoint now() const { return m_now; }

private:
    // Far from the epoch, so that no start-up value reads as recent.
    Receiver::GestureClock::TimePoint m_now{std::chrono::hours(24 * 365)};
};

} // namespace QxTest
