#include "session/KeloStatsFunctions.h"

#include <mutex>

namespace Utilities {

namespace {

int unavailableGetStats(KeloSocketStats*, int)
{
    return -1;
}

int unavailableClearStats()
{
    return -1;
}

std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

KeloStatsFunctions& table()
{
    static KeloStatsFunctions functions{unavailableGetStats, unavailableClearStats};
    return functions;
}

} // namespace

KeloStatsFunctions KeloStatsFunctions::current()
{
    std::lock_guard<std::mutex> lock(tableMutex());
    return table();
}

void KeloStatsFunctions::install(const KeloStatsFunctions& functions)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    table().getStats = functions.getStats ? functions.getStats : unavailableGetStats;
    table().clearStats = functions.clearStats ? functions.clearStats : unavailableClearStats;
}

} // namespace Utilities
