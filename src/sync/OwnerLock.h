// A lock that one thread, its owner, takes almost always and other threads
// take seldom: a thread's cache of free blocks, which its thread uses for
// every allocation and free, and which the pool's tear-down or a statistics
// reader must now and then reach from another thread.
//
// The owner's lock and unlock make no atomic read-modify-write and no
// hardware fence. Mutual exclusion rests on a store-then-load handshake on
// both sides; the hardware fence the handshake needs is made by the other
// side, once for all owners, by asking the kernel to run a barrier on every
// thread of the process (membarrier). Where the kernel cannot, both sides
// fall back to sequentially consistent stores, and the owner pays a fence.
//
// Another thread takes the lock in three steps (request, barrier, wait), so
// that it can take the locks of many owners with one barrier. Other threads
// must take such locks one at a time (the caller holds a lock of its own
// across request and release).
#pragma once

#include <atomic>

namespace Sync {

class OwnerLock
{
public:
    OwnerLock();

    // The owner's side.
    void lock()
    {
        announce();
        if (m_requested.load(std::memory_order_seq_cst)) {
            lockSlowly();
        }
    }
    void unlock() { m_busy.store(false, std::memory_order_release); }

    // Another thread's side: request() on every lock wanted, then one
    // barrier(), then wait() on each; release() gives a lock back.
    void request() { m_requested.store(true, std::memory_order_seq_cst); }
    static void barrier();
    void wait();
    void release() { m_requested.store(false, std::memory_order_release); }

    // Takes and gives back one lock from another thread.
    void lockFromOutside()
    {
        request();
        barrier();
        wait();
    }

private:
    void announce()
    {
        if (s_kernelBarrier.load(std::memory_order_relaxed)) {
            m_busy.store(true, std::memory_order_relaxed);
            // Kept in program order by the compiler; the hardware order is
            // made by the other side's kernel barrier.
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            m_busy.store(true, std::memory_order_seq_cst);
        }
    }
    void lockSlowly();

    static std::atomic<bool> s_kernelBarrier;

    std::atomic<bool> m_busy{false};      // the owner is inside
    std::atomic<bool> m_requested{false}; // another thread is inside or wants in
};

} // namespace Sync
