#pragma once
// Re-entrant mutex of the media graph framework. The thread that holds it may
// lock it again and must unlock it as often; only the holder may unlock it.
// Failures throw a std::string with the message.
//
// lock() and unlock() make it usable with std::lock_guard<Tolm::Mutex>.
#include <memory>

namespace Tolm {

class Mutex
{
public:
    // The name appears in messages. With named true and a name other than
    // "unnamed", every Mutex of the process created with that name shares one
    // lock; otherwise the mutex is anonymous.
    explicit Mutex(const char* name = "unnamed", bool named = false);
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without limit for ownership; returns true.
    bool lock();
    // Takes ownership without waiting: false when another thread holds it.
    bool tryLock();
    // Releases one level of ownership; returns true. Throws when the calling
    // thread does not hold the mutex.
    bool unlock();
    // Whether the calling thread holds it (for checks in debug builds).
    bool heldByCaller() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Tolm
