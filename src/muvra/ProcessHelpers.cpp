#include "muvra/ProcessHelpers.h"

#include <dirent.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Tolm {

void setProcessAffinityMask(uint32_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (mask & (1u << cpu))
            CPU_SET(cpu, &set);
    }
    // An affinity belongs to one thread here: apply it to each of them.
    bool refused = false;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            // A thread that ended meanwhile (ESRCH) needs no mask.
            if (::sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH)
                refused = true;
        }
        ::closedir(tasks);
    } else {
        refused = ::sched_setaffinity(0, sizeof set, &set) != 0;
    }
    if (refused)
        std::printf("Tolm::setProcessAffinityMask: Error in setting affinity mask.\n");
}

uint32_t beginTimerPeriod(uint32_t period)
{
    const uint32_t kMinimum = 1;
    const uint32_t kMaximum = 1000000;
    return period < kMinimum ? kMinimum : period > kMaximum ? kMaximum : period;
}

void endTimerPeriod(uint32_t) {}

} // namespace Tolm
