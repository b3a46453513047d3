/*
 * Tries to hook the keyboard for a window at once, and if that fails keeps one pending request,
 * retried when the top-level window is next activated. A newer request, an unhook or destruction
 * cancels it.
 */
#include "program/ProgramKeyboardHook.h"

#include <QEvent>

namespace Receiver {

ProgramKeyboardHook::ProgramKeyboardHook(bool fakeShift) : m_hook(fakeShift) {}

ProgramKeyboardHook::~ProgramKeyboardHook()
{
    stopWaiting();
    m_hook.unhookKeybd();
}

void ProgramKeyboardHook::hookKeybd(HWND window)
{
    stopWaiting();
    auto* widget = static_cast<QWidget*>(window);
    m_hook.hookKeybd(window);
    if (m_hook.isHooked() || !widget)
        return;
    m_waiting = widget;
    m_watched = widget->window();
    m_watched->installEventFilter(this);
}

void ProgramKeyboardHook::unhookKeybd()
{
    stopWaiting();
    m_hook.unhookKeybd();
}

void ProgramKeyboardHook::stopWaiting()
{
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = nullptr;
    m_waiting = nullptr;
}

bool ProgramKeyboardHook::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched == m_watched && m_waiting) {
        QWidget* target = m_waiting;
        // Clears m_waiting, hence the copy above. The retry happens once: if it fails too, nothing
        // waits any longer.
        stopWaiting();
        m_hook.hookKeybd(static_cast<HWND>(target));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Receiver

#include "moc_ProgramKeyboardHook.cpp"
