#pragma once
// Clears a running flag on every way out of a thread body.
#include <atomic>

namespace Receiver {

class RunningGuard
{
public:
    explicit RunningGuard(std::atomic<bool>& running) : m_running(running) {}
    ~RunningGuard() { m_running = false; }

private:
    std::atomic<bool>& m_running;
};

} // namespace Receiver
