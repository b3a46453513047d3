#include "platform/ComServerProcess.h"

#include "platform/ComClassTable.h"

#include <mutex>

namespace {

std::mutex s_lock;
ULONG s_count = 0;

} // namespace

ULONG CoAddRefServerProcess()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return ++s_count;
}

ULONG CoReleaseServerProcess()
{
    // Under the lock, so that a new object made meanwhile cannot see its class
    // suspended after it has counted itself.
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_count > 0)
        --s_count;
    if (s_count == 0)
        Platform::ComClassTable::suspendAll();
    return s_count;
}

namespace Platform {

ULONG ComServerProcess::count()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_count;
}

} // namespace Platform
