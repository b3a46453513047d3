#include "input/keybd/KeybdHookProcedure.h"

#include "platform/WinMessage.h"

namespace Receiver {

KeybdHookVerdict KeybdHookProcedure::run(const KeybdHookRecord& record, bool focus, bool alreadyDown)
{
    KeybdHookVerdict verdict;
    if (!focus) {
        verdict.passOn = true;
        return verdict;
    }
    const bool up = record.message == WM_KEYUP || record.message == WM_SYSKEYUP;
    if (record.vkCode == VK_CAPITAL || record.vkCode == VK_NUMLOCK || record.vkCode == VK_SCROLL) {
        // Lock keys keep toggling locally; the windows learn of their release.
        verdict.passOn = true;
        verdict.emit = up;
        return verdict;
    }
    if (alreadyDown) {
        // A key held before the hook began: its repeats stay with whoever saw
        // it go down, but its release is reported too. The hook holds the
        // keyboard, so nobody else would hear of it, and a window that saw
        // the press through its own key events would keep the key down.
        verdict.passOn = true;
        verdict.emit = up;
        return verdict;
    }
    verdict.emit = true;
    verdict.passOn = record.message == WM_KEYUP && (record.vkCode == VK_LWIN || record.vkCode == VK_RWIN);
    return verdict;
}

} // namespace Receiver
