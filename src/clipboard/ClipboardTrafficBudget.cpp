/*
 * Counts charged amounts against a fixed limit under a mutex; refunds give the room back.
 */
#include "clipboard/ClipboardTrafficBudget.h"

namespace KvrClipboard {

ClipboardTrafficBudget::ClipboardTrafficBudget(std::uint64_t limit, bool drain)
    : m_limit(limit), m_drain(drain)
{
}

ClipboardTrafficBudget::Charge ClipboardTrafficBudget::charge(std::uint64_t amount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_used stays at or below m_limit, so the subtraction cannot wrap, while a sum could. With
    // limit 100 and 60 used, 50 is refused; under drain a following 10 is refused too.
    if (!m_refusing && amount <= m_limit - m_used) {
        m_used += amount;
        return Charge::Taken;
    }
    const bool first = !m_refusing;
    m_refusing = m_drain;
    return first ? Charge::FirstRefused : Charge::Refused;
}

void ClipboardTrafficBudget::refund(std::uint64_t amount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clamped at 0, so an oversized refund cannot wrap.
    m_used -= amount < m_used ? amount : m_used;
    if (m_used == 0)
        m_refusing = false;
}

std::uint64_t ClipboardTrafficBudget::used() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_used;
}

} // namespace KvrClipboard
