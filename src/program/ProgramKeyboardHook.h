#pragma once
// The program's keyboard hook for the display views and the window-selection
// overlay. A window asks for the hook before it is active (the overlay does so
// as it is made): the hook is then taken when the window becomes active.
#include "display/IViewKeyboardHook.h"
#include "input/keybd/WinKeybdHook.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace Receiver {

class ProgramKeyboardHook : public QObject, public IViewKeyboardHook
{
    Q_OBJECT
public:
    explicit ProgramKeyboardHook(bool fakeShift);
    ~ProgramKeyboardHook() override;

    void hookKeybd(HWND window) override;
    void unhookKeybd() override;
    bool isHooked() const override { return m_hook.isHooked(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopWaiting();

    WinKeybdHook m_hook;
    QPointer<QWidget> m_waiting; // the window waiting to become active
    QPointer<QWidget> m_watched; // its top level, which this watches
};

} // namespace Receiver
