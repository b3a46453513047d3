#pragma once
// The low-level keyboard hook the window-selection overlay installs, so that
// it sees keys the desktop would otherwise take; the hook hands every key to
// the overlay as a window message (WinWindowSelectWidget::handleMessage).
#include "platform/WinMessage.h"

namespace Receiver {

class IWindowSelectKeyboardHook
{
public:
    virtual ~IWindowSelectKeyboardHook() = default;

    virtual void hookKeybd(HWND window) = 0;
    virtual void unhookKeybd() = 0;
};

} // namespace Receiver
