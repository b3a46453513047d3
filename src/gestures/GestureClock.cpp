/*
 * Reads the time through a replaceable function held in one static, and falls back to steady_clock
 * while that function is empty.
 */
#include "gestures/GestureClock.h"

#include <utility>

namespace Receiver {

namespace {

GestureClock::Source& source()
{
    static GestureClock::Source instance;
    return instance;
}

} // namespace

GestureClock::TimePoint GestureClock::now()
{
    const Source& current = source();
    return current ? current() : std::chrono::steady_clock::now();
}

void GestureClock::setSource(Source replacement)
{
    source() = std::move(replacement);
}

long long GestureClock::elapsedMs(TimePoint start)
{
    // The cast truncates, so 500.9 ms counts as 500.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
}

} // namespace Receiver
