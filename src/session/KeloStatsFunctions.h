#pragma once
// The two statistics exports of the UDP transport library the receiver
// calls, through a table: keloGetStats(record, level) and keloClearStats(),
// each 0 on success. The table calls the library's exports; a test installs
// its own. The record is the library's own (keloSocket.h).
#include <keloSocket.h>

#include <cstddef>

static_assert(sizeof(KeloSocketStats) == 80, "the statistics record is 80 bytes without padding");
static_assert(offsetof(KeloSocketStats, appTxPackets) == 38, "the advanced part starts at byte 38");
static_assert(offsetof(KeloSocketStats, recoveredPackets) == 76, "the record ends with the recovered packets");

namespace Utilities {

struct KeloStatsFunctions
{
    int (*getStats)(KeloSocketStats* stats, int level);
    int (*clearStats)();

    static KeloStatsFunctions current();
    // Null entries restore the library's exports.
    static void install(const KeloStatsFunctions& functions);
};

} // namespace Utilities
