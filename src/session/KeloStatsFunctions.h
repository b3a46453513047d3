#pragma once
// The two statistics exports of the UDP transport library the receiver
// calls, through a table: keloGetStats(record, level) and keloClearStats(),
// each 0 on success. Until the library exports them the table answers
// failure (-1); a test installs its own.
#include "session/KeloSocketStats.h"

namespace Utilities {

struct KeloStatsFunctions
{
    int (*getStats)(KeloSocketStats* stats, int level);
    int (*clearStats)();

    static KeloStatsFunctions current();
    // Null entries restore the defaults.
    static void install(const KeloStatsFunctions& functions);
};

} // namespace Utilities
