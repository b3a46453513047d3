/*
 * Translates window messages into the codes of the special key sequence filter and returns its
 * verdict. Presses and releases of the listed keys, and mouse actions, go to handleSpecialKey;
 * other keys abandon the sequence, or in quasi mode are dropped and signalled.
 */
#include "input/WinSpecialKeySequenceFilter.h"

namespace Receiver {

namespace {

// Only sided modifiers match: a plain VK_SHIFT, VK_CONTROL or VK_MENU gives NoCode and is handled
// as an ordinary key.
int downCodeOf(uint64_t virtualKey)
{
    switch (virtualKey) {
    case VK_SPACE: return SpecialKeySequenceFilter::SpaceDown;
    case VK_END: return SpecialKeySequenceFilter::EndDown;
    case VK_LSHIFT: return SpecialKeySequenceFilter::LeftShiftDown;
    case VK_RSHIFT: return SpecialKeySequenceFilter::RightShiftDown;
    case VK_LCONTROL: return SpecialKeySequenceFilter::LeftCtrlDown;
    case VK_RCONTROL: return SpecialKeySequenceFilter::RightCtrlDown;
    case VK_LMENU: return SpecialKeySequenceFilter::LeftAltDown;
    case VK_RMENU: return SpecialKeySequenceFilter::RightAltDown;
    default: return SpecialKeySequenceFilter::NoCode;
    }
}

} // namespace

int WinSpecialKeySequenceFilter::filterMsg(const MSG& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const int code = downCodeOf(msg.wParam);
        if (code != NoCode)
            return handleSpecialKey(code);
        return isQuasiMode() ? Drop : abandon();
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const int code = downCodeOf(msg.wParam);
        // Relies on each release code directly following its press code: releasing VK_SPACE gives
        // SpaceDown + 1.
        if (code != NoCode)
            return handleSpecialKey(code + 1);
        // Signalling on release gives one signal per key press, however many key-downs auto-repeat
        // sends.
        if (isQuasiMode()) {
            Q_EMIT signalQuasiKey(static_cast<unsigned short>(msg.wParam & 0xFFFF));
            return Drop;
        }
        return abandon();
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        return handleSpecialKey(MouseAction);
    default:
        // Button releases and mouse moves end here, leaving the sequence untouched.
        return Drop;
    }
}

} // namespace Receiver

#include "moc_WinSpecialKeySequenceFilter.cpp"
