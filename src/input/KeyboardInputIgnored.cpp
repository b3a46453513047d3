/*
 * Claims key-down and key-up messages without forwarding them, while focus changes still
 * synchronise the lock keys, suspend or resume sticky keys and release what is held, through the
 * facade.
 */
#include "input/KeyboardInputIgnored.h"

#include "input/InputSystemFacade.h"

namespace Receiver {

bool KeyboardInputIgnored::winEvent(MSG* message, intptr_t*)
{
    if (!message)
        return false;
    // Alt combinations arrive as the SYS variants, so those are claimed too.
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return true;
    default:
        return false;
    }
}

void KeyboardInputIgnored::focusInEvent(QFocusEvent*)
{
    facade()->synchronizeLockKeys();
    facade()->resumeStickyKeys();
}

void KeyboardInputIgnored::focusOutEvent(QFocusEvent*)
{
    facade()->suspendStickyKeys();
    facade()->releaseKeysAndButtons();
}

void KeyboardInputIgnored::synchronizeLockKeys(QEvent*)
{
    facade()->synchronizeLockKeys();
}

} // namespace Receiver
