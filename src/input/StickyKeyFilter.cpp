/*
 * Works out which key messages the Sender must get so that latched keys stay down around physical
 * presses and focus changes. The operations change the counters in m_keys or m_suspensions and
 * compare latchedDown() before or after the change; a difference becomes a made-up key-down or
 * key-up.
 */
#include "input/StickyKeyFilter.h"

namespace Receiver {

StickyKeyFilter::StickyKeyState& StickyKeyFilter::state(uint32_t virtualKey)
{
    // An unknown key gets an entry with both counts zero, which latchedDown() treats as up.
    return (*m_keys)[virtualKey];
}

MSG StickyKeyFilter::madeUp(uint32_t message, uint32_t virtualKey) const
{
    MSG msg;
    msg.hwnd = m_window;
    msg.message = message;
    msg.wParam = virtualKey;
    // Win32 key flags: repeat count 1, and for a key-up also bits 30 and 31, previously down and
    // now released.
    msg.lParam = message == WM_KEYDOWN ? LPARAM(1) : LPARAM(0xC0000001u);
    return msg;
}

bool StickyKeyFilter::latchedDown(const StickyKeyState& key) const
{
    return key.stickyCount > 0 && key.holdCount <= 0 && m_suspensions == 0;
}

std::vector<MSG> StickyKeyFilter::filterKeyEvent(const MSG& msg)
{
    const uint32_t virtualKey = static_cast<uint32_t>(msg.wParam);
    if (msg.message == WM_KEYDOWN) {
        StickyKeyState& key = state(virtualKey);
        if (static_cast<uint32_t>(msg.lParam) & KF_REPEAT_BIT)
            return {msg};
        // Must be read before the count rises. With one latch and no press the key is already
        // down, so a key-up goes ahead of the real key-down and the press arrives as a new one.
        const bool wasDown = latchedDown(key);
        ++key.holdCount;
        if (wasDown)
            return {madeUp(WM_KEYUP, virtualKey), msg};
        return {msg};
    }
    if (msg.message == WM_KEYUP) {
        StickyKeyState& key = state(virtualKey);
        std::vector<MSG> result{msg};
        // Also a key-up whose press was forgotten by a suspension: the
        // release reached the Sender, so the latch is pressed again.
        if (key.holdCount > 0)
            --key.holdCount;
        if (latchedDown(key))
            result.push_back(madeUp(WM_KEYDOWN, virtualKey));
        return result;
    }
    return {};
}

std::vector<MSG> StickyKeyFilter::stickyKeyEvent(const MSG& msg)
{
    m_window = msg.hwnd;
    const uint32_t virtualKey = static_cast<uint32_t>(msg.wParam);
    if (msg.message == WM_KEYDOWN) {
        StickyKeyState& key = state(virtualKey);
        // Only the first latch presses the key. If it is held or suspended now, the count alone is
        // kept and a later key-up or resume() sends the key-down.
        if (++key.stickyCount == 1 && latchedDown(key))
            return {madeUp(WM_KEYDOWN, virtualKey)};
        return {};
    }
    if (msg.message == WM_KEYUP) {
        StickyKeyState& key = state(virtualKey);
        if (key.stickyCount > 0) {
            // Asked before the decrement, because a key without latches never counts as down.
            const bool wasDown = latchedDown(key);
            if (--key.stickyCount == 0 && wasDown)
                return {madeUp(WM_KEYUP, virtualKey)};
        }
    }
    return {};
}

std::vector<MSG> StickyKeyFilter::suspend()
{
    std::vector<MSG> result;
    for (auto& [virtualKey, key] : *m_keys) {
        if (latchedDown(key))
            result.push_back(madeUp(WM_KEYUP, virtualKey));
        key.holdCount = 0;
    }
    // Raised after the loop: latchedDown() is false during a suspension, so no key-up would be
    // produced. A nested suspend() therefore returns nothing.
    ++m_suspensions;
    return result;
}

std::vector<MSG> StickyKeyFilter::resume()
{
    std::vector<MSG> result;
    // An unmatched resume is ignored, and an inner one only lowers the count.
    if (m_suspensions == 0 || --m_suspensions > 0)
        return result;
    for (auto& [virtualKey, key] : *m_keys) {
        if (latchedDown(key))
            result.push_back(madeUp(WM_KEYDOWN, virtualKey));
    }
    return result;
}

std::vector<MSG> StickyKeyFilter::heldDown() const
{
    std::vector<MSG> result;
    for (const auto& [virtualKey, key] : *m_keys)
        if (latchedDown(key))
            result.push_back(madeUp(WM_KEYDOWN, virtualKey));
    return result;
}

void StickyKeyFilter::reset()
{
    // Returns no key-ups; suspend() is the operation that produces them.
    m_suspensions = 0;
    m_keys->clear();
}

} // namespace Receiver
