#pragma once
// The one clock of touch input: the recognizers measure their "elapsed"
// times with it and the input source filter its "now". It is the monotonic
// clock unless a test replaces it with a stepped one. GUI thread only.
#include <chrono>
#include <functional>

namespace Receiver {

class GestureClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Source = std::function<TimePoint()>;

    static TimePoint now();
    // Replaces the clock; an empty source restores the monotonic clock.
    static void setSource(Source source);
    // Milliseconds from start to now.
    static long long elapsedMs(TimePoint start);
};

} // namespace Receiver
