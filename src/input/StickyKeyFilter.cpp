#include "input/StickyKeyFilter.h"

namespace Receiver {

StickyKeyFilter::StickyKeyState& StickyKeyFilter::state(uint32_t virtualKey)
{
    return (*m_keys)[virtualKey];
}

MSG StickyKeyFilter::madeUp(uint32_t message, uint32_t virtualKey) const
{
    MSG msg;
    msg.hwnd = m_window;
    msg.message = message;
    msg.wParam = virtualKey;
    msg.lParam = message == WM_KEYDOWN ? LPARAM(1) : LPARAM(0xC0000001u);
    return msg;
}

std::vector<MSG> StickyKeyFilter::filterKeyEvent(const MSG& msg)
{
    const uint32_t virtualKey = static_cast<uint32_t>(msg.wParam);
    if (msg.message == WM_KEYDOWN) {
        StickyKeyState& key = state(virtualKey);
        if (static_cast<uint32_t>(msg.lParam) & KF_REPEAT_BIT)
            return {msg};
        const int32_t held = key.holdCount++;
        if (key.stickyCount > 0 && held == 0)
            return {madeUp(WM_KEYUP, virtualKey), msg};
        return {msg};
    }
    if (msg.message == WM_KEYUP) {
        StickyKeyState& key = state(virtualKey);
        std::vector<MSG> result{msg};
        if (key.holdCount > 0 && --key.holdCount == 0 && key.stickyCount > 0)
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
        if (++key.stickyCount == 1) {
            if (m_suspended)
                ++key.holdCount;
            if (key.holdCount <= 0)
                return {madeUp(WM_KEYDOWN, virtualKey)};
        }
        return {};
    }
    if (msg.message == WM_KEYUP) {
        StickyKeyState& key = state(virtualKey);
        if (key.stickyCount > 0 && --key.stickyCount == 0 && key.holdCount <= 0)
            return {madeUp(WM_KEYUP, virtualKey)};
    }
    return {};
}

std::vector<MSG> StickyKeyFilter::suspend()
{
    m_suspended = true;
    std::vector<MSG> result;
    for (auto& [virtualKey, key] : *m_keys) {
        const int32_t held = key.holdCount++;
        if (key.stickyCount > 0 && held == 0)
            result.push_back(madeUp(WM_KEYUP, virtualKey));
    }
    return result;
}

std::vector<MSG> StickyKeyFilter::resume()
{
    m_suspended = false;
    std::vector<MSG> result;
    for (auto& [virtualKey, key] : *m_keys) {
        if (key.holdCount > 0 && --key.holdCount == 0 && key.stickyCount > 0)
            result.push_back(madeUp(WM_KEYDOWN, virtualKey));
    }
    return result;
}

void StickyKeyFilter::reset()
{
    m_suspended = false;
    m_keys->clear();
}

} // namespace Receiver
