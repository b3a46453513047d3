#pragma once
// The receiver runs its media graph's workers below normal priority (nice
// 5). A benchmark that sets them against a reference decoder (its slice
// threads, or ffmpeg processes) runs both sides at that level: the process
// lowers itself to it before it starts any thread or process, which take it
// from their parent. Lowering needs no privilege; a process already started
// lower stays where it is, and its workers cannot be raised above it either.
#include <sys/resource.h>

#include <cerrno>

namespace QxBench {

constexpr int kWorkersNice = 5;

// Lowers the calling thread (call it first in main) to the workers' nice
// value; returns the nice value it then has.
inline int runAtWorkersNice()
{
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && now < kWorkersNice)
        setpriority(PRIO_PROCESS, 0, kWorkersNice);
    errno = 0;
    const int after = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? after : kWorkersNice;
}

} // namespace QxBench
