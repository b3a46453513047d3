#pragma once
// The framework's microsecond clock (monotonic; values are meaningful only as
// differences) and a stop-watch on it. A stop-watch belongs to one thread at a
// time.
#include <cstdint>
#include <memory>

namespace Tolm {

class StopWatch
{
public:
    // Counter ticks per microsecond (the counter counts nanoseconds).
    static double ticksPerMicrosecond;

    // The raw counter reading, in ticks.
    static int64_t ticks();
    // The counter in microseconds, rounded to the nearest microsecond.
    static int64_t now();

    // A new watch is running, with a total of 0.
    StopWatch();
    ~StopWatch();

    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // No effect while running; otherwise starts a lap.
    void start();
    // Ends the running lap, adds it to the total and returns it; a stopped
    // watch is unchanged and returns 0.
    int64_t stop();
    // Clears the total; a running watch restarts its lap.
    void reset();
    // The total, including the running lap so far.
    int64_t elapsed();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Tolm
