/*
 * Keeps one shared pair of function pointers behind a mutex, which both the reading and the
 * replacing of the pair take.
 */
#include "session/KeloStatsFunctions.h"

#include <mutex>

namespace Utilities {

namespace {

std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

KeloStatsFunctions& table()
{
    static KeloStatsFunctions functions{keloGetStats, keloClearStats};
    return functions;
}

} // namespace

KeloStatsFunctions KeloStatsFunctions::current()
{
    std::lock_guard<std::mutex> lock(tableMutex());
    // Returned as a copy, so the caller calls through it without holding the lock.
    return table();
}

void KeloStatsFunctions::install(const KeloStatsFunctions& functions)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    table().getStats = functions.getStats ? functions.getStats : keloGetStats;
    table().clearStats = functions.clearStats ? functions.clearStats : keloClearStats;
}

} // namespace Utilities
