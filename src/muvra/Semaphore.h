#pragma once
// Counting semaphore of the media graph framework: initial count 0, maximum
// count 0x7FFFFFFF. The name serves messages only. Failures throw a
// std::string with the message.
#include <cstdint>
#include <memory>
#include <string>

namespace Tolm {

class Semaphore
{
public:
    static constexpr uint32_t kMaxCount = 0x7FFFFFFF;

    // Throws "Tolm::Semaphore: Name is empty." for an empty name.
    explicit Semaphore(const std::string& name);
    // Never throws; destroying a semaphore that threads still wait on is
    // reported in the trace log.
    ~Semaphore();

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Raises the count by count, waking up to count waiters; returns true.
    // A count that would pass the maximum throws and changes nothing.
    bool post(uint32_t count = 1);
    // Waits without limit for one count and takes it; returns true.
    bool wait();
    // Takes one count if it becomes available within the time-out
    // (milliseconds; 0 does not wait): true when taken, false on time-out.
    bool tryWait(uint32_t milliseconds);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Tolm
