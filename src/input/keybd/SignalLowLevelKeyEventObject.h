#pragma once
// The one process-wide source of captured key events: every hooked
// WinKeybdHook is connected to its signal directly, so the record it carries,
// which lives on the reporting hook thread's stack, is read before the signal
// returns. Connecting, disconnecting and emitting take one lock, so once a
// hook is disconnected none of its slots runs any more. It also keeps, for the
// hook threads, whether a widget of the application has the keyboard focus.
#include "input/keybd/KeybdHookRecord.h"

#include <QObject>
#include <QVariant>
#include <atomic>
#include <mutex>

namespace Receiver {

class WinKeybdHook;

class SignalLowLevelKeyEventObject : public QObject
{
    Q_OBJECT
public:
    // The instance; made on first use, which must be on the GUI thread.
    static SignalLowLevelKeyEventObject& instance();

    // Hands the record to every connected hook; any thread.
    void emitLowLevelKeyEvent(const KeybdHookRecord& record);
    // GUI thread.
    void connectHook(WinKeybdHook* hook);
    void disconnectHook(WinKeybdHook* hook);

    // Whether a widget of the application has the keyboard focus; kept by the
    // GUI thread, read by the hook threads.
    bool hasFocus() const { return m_focus.load(std::memory_order_acquire); }

Q_SIGNALS:
    // Carries the address of a KeybdHookRecord as an unsigned 64-bit number.
    void signalLowLevelKeyEvent(QVariant record);

private:
    SignalLowLevelKeyEventObject();

    std::mutex m_mutex;
    std::atomic<bool> m_focus{false};
};

} // namespace Receiver
