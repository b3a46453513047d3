#include "muvra/StopWatch.h"

#include <ctime>
#include <new>
#include <string>

namespace Tolm {

// The counter is CLOCK_MONOTONIC in nanoseconds.
double StopWatch::ticksPerMicrosecond = 1000000000.0 / 1000000.0;

struct StopWatch::State
{
    int64_t lapStart = 0;
    int64_t total = 0;
    bool running = false;
};

int64_t StopWatch::ticks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t StopWatch::now()
{
    const int64_t counter = ticks();
    // Every job of the media graph reads this clock: for nanosecond ticks the
    // rounding is done in integers, with the same result as the division in
    // doubles (exact for any reading below 2^53 ns).
    if (ticksPerMicrosecond == 1000.0 && counter >= 0)
        return (counter + 500) / 1000;
    return static_cast<int64_t>(static_cast<double>(counter) / ticksPerMicrosecond + 0.5);
}

StopWatch::StopWatch()
{
    try {
        m_state.reset(new State);
    } catch (const std::bad_alloc&) {
        throw std::string("Tolm::StopWatch: Not enough memory for internal state.");
    }
    start();
}

StopWatch::~StopWatch() = default;

void StopWatch::start()
{
    if (m_state->running)
        return;
    m_state->running = true;
    m_state->lapStart = now();
}

int64_t StopWatch::stop()
{
    if (!m_state->running)
        return 0;
    m_state->running = false;
    int64_t lap = now() - m_state->lapStart;
    m_state->total += lap;
    return lap;
}

void StopWatch::reset()
{
    m_state->total = 0;
    if (m_state->running)
        m_state->lapStart = now();
}

int64_t StopWatch::elapsed()
{
    if (m_state->running) {
        int64_t current = now();
        m_state->total += current - m_state->lapStart;
        m_state->lapStart = current;
    }
    return m_state->total;
}

} // namespace Tolm
