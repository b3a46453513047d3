#pragma once
// Waiting and wall-clock helpers of the framework's operating-system layer.
#include <cstdint>
#include <string>

struct timeval;
struct timezone;

namespace Tolm {

// Yields the processor until at least the given number of microseconds have
// passed on the framework clock; returns the microseconds actually waited.
int64_t busyWait(int64_t microseconds);

// Plain sleep.
void sleep(uint32_t milliseconds);

// Fills, when given, the seconds and microseconds since 1 January 1970 (UTC),
// and the time-zone offset in minutes west of UTC and the daylight-saving flag
// of the C library's time-zone settings. Returns 0.
int getTimeOfDay(struct timeval* time, struct timezone* zone);

// The current local time as ctime's text: 24 characters and a newline.
std::string currentTimeString();

} // namespace Tolm
