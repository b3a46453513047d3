#pragma once
// Takes the keyboard for a window while it has the focus, so that keys the
// desktop would act on (Alt+Tab, the Super keys, Alt combinations) reach the
// window instead: a thread of its own grabs the keyboard and every captured key
// comes back to the window as a posted key message (Utilities::KeyMessageEvent).
// The window-selection overlay asks for fake Shift: a Shift release whose scan
// code has bit 0x200 set is then posted as message 0x501.
#include "input/keybd/KeybdHookRecord.h"
#include "input/keybd/KeybdHookThread.h"
#include "platform/WinMessage.h"

#include <QObject>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Receiver {

class WinKeybdHook : public QObject
{
    Q_OBJECT
public:
    // The message a fake-Shift release is posted as.
    static constexpr uint32_t kFakeShiftUp = 0x0501;

    explicit WinKeybdHook(bool fakeShift,
                          KeybdHookThread::RetryPolicy policy = KeybdHookThread::RetryPolicy());
    ~WinKeybdHook() override;

    // GUI thread. Starts capturing for the window (a QWidget) when its top level
    // is the application's active window.
    void hookKeybd(HWND window);
    // GUI thread. Stops capturing; waits for the hook thread to end.
    void unhookKeybd();

    bool isHooked() const { return m_thread != nullptr; }
    // Idle gives Ended.
    KeybdHookThread::GrabState grabState() const;
    std::vector<uint32_t> pressedKeys() const;
    // Key events the hook thread has handled; 0 while idle.
    uint64_t keyEventsSeen() const { return m_thread ? m_thread->keyEventsSeen() : 0; }

    // The message a captured key is re-posted as; none without a target. Keeps
    // the list of keys posted down and not yet up.
    static std::optional<MSG> repost(HWND target, const KeybdHookRecord& record, bool fakeShift,
                                     std::vector<uint32_t>& pressed);

protected Q_SLOTS:
    // On the reporting hook thread: the address of a KeybdHookRecord.
    void slotHandleLowLevelKeyEvent(QVariant record);

private:
    friend class SignalLowLevelKeyEventObject;
    // Called under the signal object's lock as the hook is disconnected.
    void forgetTarget();

    const bool m_fakeShift;
    const KeybdHookThread::RetryPolicy m_policy;
    std::unique_ptr<KeybdHookThread> m_thread; // GUI thread only
    mutable std::mutex m_mutex;                // guards the target and the pressed list
    HWND m_target = nullptr;
    std::vector<uint32_t> m_pressed;
};

} // namespace Receiver
