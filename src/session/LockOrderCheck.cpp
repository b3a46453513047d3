/*
 * Keeps a per-thread list of held locks and compares each new lock's rank with it. acquiring only
 * checks, acquired adds an entry and released takes one out.
 */
#include "session/LockOrderCheck.h"

#ifndef NDEBUG

#include "core/Log.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace Receiver {

namespace {

struct Held
{
    const void* mutex;
    int rank;
    const char* name;
};

std::vector<Held>& heldByThisThread()
{
    // One list per thread, so it needs no lock of its own.
    thread_local std::vector<Held> held;
    return held;
}

} // namespace

void LockOrderCheck::acquiring(const void* mutex, int rank, const char* name)
{
    for (const Held& held : heldByThisThread()) {
        // Equal ranks count as a violation too: holding rank 3, another mutex of rank 3 or 2 is
        // reported, rank 4 passes.
        if (held.mutex == mutex || held.rank < rank)
            continue;
        QX_LOG_ERROR("LockOrderCheck: " << name << " (rank " << rank << ") taken while holding " << held.name
                                        << " (rank " << held.rank << ")");
        assert(!"lock order violated");
    }
}

void LockOrderCheck::acquired(const void* mutex, int rank, const char* name)
{
    heldByThisThread().push_back(Held{mutex, rank, name});
}

void LockOrderCheck::released(const void* mutex)
{
    std::vector<Held>& held = heldByThisThread();
    // Searches from the newest entry, so a mutex locked twice keeps its older entry.
    auto last = std::find_if(held.rbegin(), held.rend(), [mutex](const Held& h) { return h.mutex == mutex; });
    if (last != held.rend())
        held.erase(std::next(last).base());
}

} // namespace Receiver

#endif
