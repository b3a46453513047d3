#include "muvra/Semaphore.h"

#include "core/Log.h"
#include "muvra/StringFormat.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <new>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Tolm {

namespace {

// How long a waiter polls the count before it sleeps in the kernel. A job
// queued within this time is taken without a sleep and a wake-up, which
// cost tens of microseconds each on an idle machine.
constexpr std::chrono::nanoseconds kSpinTime = std::chrono::microseconds(4);

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Sleeps while *word is 0, at most for timeout when one is given. Returns
// on a wake, a signal, a changed word or the end of the time-out alike: the
// caller checks the count again.
inline void futexWait(std::atomic<uint32_t>* word, const timespec* timeout)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, 0u, timeout, nullptr, 0);
}

inline void futexWake(std::atomic<uint32_t>* word, uint32_t count)
{
    const int n = count > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

} // namespace

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the count must serve as a futex word");

struct Semaphore::State
{
    std::string name;
    // The count is the futex word: sleepers wait while it is 0.
    std::atomic<uint32_t> count{0};
    // Threads inside wait() or a waiting tryWait(), spinning or asleep.
    std::atomic<uint32_t> waiters{0};
    // Threads asleep (or about to sleep) in the kernel: post() calls the
    // kernel only when there are any.
    std::atomic<uint32_t> sleepers{0};

    // Takes one count when there is one.
    bool tryTake()
    {
        uint32_t c = count.load(std::memory_order_relaxed);
        while (c > 0) {
            if (count.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    // Polls the count for a short while; true when one was taken.
    bool spinTake()
    {
        const auto end = std::chrono::steady_clock::now() + kSpinTime;
        for (;;) {
            for (int i = 0; i < 32; ++i) {
                if (count.load(std::memory_order_relaxed) > 0 && tryTake())
                    return true;
                cpuRelax();
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
        }
    }

    void sleep(const timespec* timeout)
    {
        // seq_cst on both sides: either post() sees this sleeper, or the
        // kernel sees the raised count and does not sleep.
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        futexWait(&count, timeout);
        sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
};

Semaphore::Semaphore(const std::string& name)
{
    if (name.empty())
        throw std::string("Tolm::Semaphore: Name is empty.");
    try {
        m_state.reset(new State);
        m_state->name = name;
    } catch (const std::bad_alloc&) {
        throw std::string("Tolm::Semaphore: Not enough memory for internal state.");
    }
}

Semaphore::~Semaphore()
{
    // The owner has to release its waiters before it destroys the
    // semaphore. Report the misuse.
    if (m_state->waiters.load(std::memory_order_acquire) != 0)
        QX_LOG_ERROR("Tolm::Semaphore: Could not destroy the semaphore " << m_state->name << ".");
}

bool Semaphore::post(uint32_t count)
{
    State& s = *m_state;
    uint32_t c = s.count.load(std::memory_order_relaxed);
    do {
        if (count > kMaxCount - c)
            throw stringf("Tolm::Semaphore::post(%u): Failed.", count);
    } while (!s.count.compare_exchange_weak(c, c + count, std::memory_order_seq_cst, std::memory_order_relaxed));
    if (count > 0 && s.sleepers.load(std::memory_order_seq_cst) > 0)
        futexWake(&s.count, count);
    return true;
}

bool Semaphore::wait()
{
    State& s = *m_state;
    if (s.tryTake())
        return true;
    s.waiters.fetch_add(1, std::memory_order_relaxed);
    if (!s.spinTake()) {
        while (!s.tryTake())
            s.sleep(nullptr);
    }
    s.waiters.fetch_sub(1, std::memory_order_release);
    return true;
}

bool Semaphore::tryWait(uint32_t milliseconds)
{
    State& s = *m_state;
    if (s.tryTake())
        return true;
    if (milliseconds == 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    s.waiters.fetch_add(1, std::memory_order_relaxed);
    bool taken = s.spinTake();
    while (!taken) {
        if (s.tryTake()) {
            taken = true;
            break;
        }
        // The time left, counted again after every wake-up that found no count.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            break;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout;
        timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
        timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        s.sleep(&timeout);
    }
    s.waiters.fetch_sub(1, std::memory_order_release);
    return taken;
}

} // namespace Tolm
