/*
 * Offers a yielding wait and a sleeping wait, and reads the system's real-time clock as numbers or
 * as text.
 */
#include "muvra/TimeHelpers.h"

#include "muvra/StopWatch.h"

#include <sched.h>
#include <sys/time.h>

#include <ctime>
#include <mutex>
#include <thread>

namespace Tolm {

int64_t busyWait(int64_t microseconds)
{
    const int64_t start = StopWatch::now();
    int64_t waited = 0;
    // A request of zero or less returns 0 without yielding; otherwise the result can exceed the
    // request by the length of the last yield.
    while (waited < microseconds) {
        sched_yield();
        waited = StopWatch::now() - start;
    }
    return waited;
}

void sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int getTimeOfDay(struct timeval* time, struct timezone* zone)
{
    if (time) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        time->tv_sec = now.tv_sec;
        time->tv_usec = now.tv_nsec / 1000;
    }
    if (zone) {
        static std::once_flag zoneLoaded;
        std::call_once(zoneLoaded, [] { tzset(); });
        // tzset above fills these globals; timezone counts seconds, so 18000 becomes 300 minutes
        // west.
        zone->tz_minuteswest = static_cast<int>(::timezone / 60);
        zone->tz_dsttime = ::daylight;
    }
    return 0;
}

std::string currentTimeString()
{
    std::time_t now = std::time(nullptr);
    char text[64];
    if (!ctime_r(&now, text))
        return std::string();
    return text;
}

} // namespace Tolm
