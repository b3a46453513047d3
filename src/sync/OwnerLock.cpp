#include "sync/OwnerLock.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Registers the process for the kernel barrier once; false when the kernel
// offers none.
bool registerKernelBarrier()
{
    static const bool registered = [] {
        const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return registered;
}

} // namespace

namespace Sync {

std::atomic<bool> OwnerLock::s_kernelBarrier{false};

OwnerLock::OwnerLock()
{
    // Decided before the first lock is made, so that every owner sees the
    // same choice as every other thread.
    s_kernelBarrier.store(registerKernelBarrier(), std::memory_order_relaxed);
}

void OwnerLock::barrier()
{
    if (!s_kernelBarrier.load(std::memory_order_relaxed) ||
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) {
        return;
    }
    // A process made by fork may have to register again; failing that, the
    // slower barrier over the whole system does the same.
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) {
        return;
    }
    syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0);
}

void OwnerLock::wait()
{
    while (m_busy.load(std::memory_order_seq_cst)) {
        sched_yield();
    }
}

void OwnerLock::lockSlowly()
{
    do {
        m_busy.store(false, std::memory_order_release);
        while (m_requested.load(std::memory_order_acquire)) {
            sched_yield();
        }
        announce();
    } while (m_requested.load(std::memory_order_seq_cst));
}

} // namespace Sync
