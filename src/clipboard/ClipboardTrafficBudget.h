#pragma once
// A bound on what one clipboard end keeps for work not yet done: bytes of
// queued records and lists, or a count of pending answers. Each charge is
// refunded when the work is done or dropped. With drain set, a refusal
// refuses everything after it until nothing is charged any more.
#include <cstdint>
#include <mutex>

namespace KvrClipboard {

class ClipboardTrafficBudget
{
public:
    enum class Charge { Taken, Refused, FirstRefused };

    ClipboardTrafficBudget(std::uint64_t limit, bool drain);

    // FirstRefused marks the first refusal since the budget last drained.
    Charge charge(std::uint64_t amount);
    void refund(std::uint64_t amount);
    std::uint64_t used() const;

private:
    const std::uint64_t m_limit;
    const bool m_drain;
    mutable std::mutex m_mutex;
    std::uint64_t m_used = 0;
    bool m_refusing = false;
};

} // namespace KvrClipboard
