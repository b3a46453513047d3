/*
 * Ties one hook thread to one target widget and posts the keys it captures there as key messages.
 * A record goes from the thread's handler through the shared signal object to the slot, where
 * repost() builds the message and updates the list of pressed keys. Everything up to the post runs
 * on the hook thread, so the target and the list are guarded by m_mutex.
 */
#include "input/keybd/WinKeybdHook.h"

#include "core/KeyMessageEvent.h"
#include "core/Log.h"
#include "input/keybd/KeybdHookProcedure.h"
#include "input/keybd/SignalLowLevelKeyEventObject.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <thread>

namespace Receiver {

WinKeybdHook::WinKeybdHook(bool fakeShift, KeybdHookThread::RetryPolicy policy)
    : m_fakeShift(fakeShift), m_policy(policy)
{
}

WinKeybdHook::~WinKeybdHook()
{
    unhookKeybd();
}

void WinKeybdHook::hookKeybd(HWND window)
{
    auto* widget = static_cast<QWidget*>(window);
    if (!widget || QApplication::activeWindow() != widget->window())
        return;
    if (m_thread) {
        // Wait for a hook thread that ended on its own to be gone.
        for (int check = 0; check < m_policy.attempts && m_thread; ++check) {
            // Blocks the caller, with the default policy for up to 10 times 100 ms. Only a thread
            // in state Ended makes room for a new one.
            std::this_thread::sleep_for(m_policy.interval);
            if (m_thread->state() == KeybdHookThread::GrabState::Ended)
                unhookKeybd();
        }
        if (m_thread) {
            QX_LOG_DEBUG("WinKeybdHook::hookKeybd: unable to grab hook thread - in use by another object");
            return;
        }
    }
    SignalLowLevelKeyEventObject& signal = SignalLowLevelKeyEventObject::instance();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = window;
    }
    // The target is set and the slot connected before the thread starts, so no early record is
    // lost for lack of a receiver.
    signal.connectHook(this);
    auto thread = std::make_unique<KeybdHookThread>(
        static_cast<uint32_t>(widget->window()->winId()), m_policy,
        [&signal](const KeybdHookRecord& record, bool alreadyDown) {
            if (KeybdHookProcedure::run(record, signal.hasFocus(), alreadyDown).emit)
                signal.emitLowLevelKeyEvent(record);
        });
    try {
        thread->start();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("WinKeybdHook::hookKeybd: unable to start the hook thread: " << e.what());
        // Also clears the target set above, through forgetTarget().
        signal.disconnectHook(this);
        return;
    }
    m_thread = std::move(thread);
}

void WinKeybdHook::unhookKeybd()
{
    if (!m_thread)
        return;
    // Disconnecting first means no slot posts to the target after this call. Its lock is free
    // again before stop() joins the thread, which may itself be waiting for that lock to emit.
    SignalLowLevelKeyEventObject::instance().disconnectHook(this);
    m_thread->stop();
    m_thread.reset();
}

void WinKeybdHook::forgetTarget()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = nullptr;
    m_pressed.clear();
}

KeybdHookThread::GrabState WinKeybdHook::grabState() const
{
    return m_thread ? m_thread->state() : KeybdHookThread::GrabState::Ended;
}

std::vector<uint32_t> WinKeybdHook::pressedKeys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pressed;
}

std::optional<MSG> WinKeybdHook::repost(HWND target, const KeybdHookRecord& record, bool fakeShift,
                                        std::vector<uint32_t>& pressed)
{
    if (!target)
        return std::nullopt;
    const bool wasDown = std::find(pressed.begin(), pressed.end(), record.vkCode) != pressed.end();
    const bool up = (record.flags & LLKHF_UP) != 0;
    // Repeat count 1 sits in the low word and the low byte of the scan code in bits 16 to 23:
    // 0x22A gives 0x002A0001. Bit 0x200 is dropped here and tested on the record below.
    uint32_t lParam = 1u | ((record.scanCode & 0xFF) << 16);
    if (record.flags & LLKHF_EXTENDED)
        lParam |= KF_EXTENDED_BIT;
    if (record.flags & LLKHF_ALTDOWN)
        lParam |= KF_ALTDOWN_BIT;
    if (wasDown)
        lParam |= KF_REPEAT_BIT;
    if (up)
        lParam |= KF_UP_BIT;
    uint32_t message = up ? WM_KEYUP : WM_KEYDOWN;
    if (fakeShift && message == WM_KEYUP && (record.scanCode & 0x200) != 0 &&
        (record.vkCode == VK_SHIFT || record.vkCode == VK_LSHIFT || record.vkCode == VK_RSHIFT))
        message = kFakeShiftUp;

    MSG msg;
    msg.hwnd = target;
    msg.message = message;
    msg.wParam = record.vkCode;
    msg.lParam = static_cast<LPARAM>(lParam); // zero-extended
    msg.time = record.time;

    // A release sent as kFakeShiftUp leaves the key in the list, so the next press of that Shift
    // carries the repeat bit.
    if (message == WM_KEYDOWN && !wasDown) {
        pressed.push_back(record.vkCode);
    } else if (message == WM_KEYUP) {
        const auto found = std::find(pressed.begin(), pressed.end(), record.vkCode);
        if (found != pressed.end())
            pressed.erase(found);
    }
    return msg;
}

void WinKeybdHook::slotHandleLowLevelKeyEvent(QVariant record)
{
    const auto* event =
        reinterpret_cast<const KeybdHookRecord*>(static_cast<quintptr>(record.value<quint64>()));
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<MSG> message = repost(m_target, *event, m_fakeShift, m_pressed);
    // Posting is allowed from the hook thread, and the Qt event queue takes ownership of the
    // event.
    if (message)
        QCoreApplication::postEvent(static_cast<QWidget*>(m_target),
                                    new Utilities::KeyMessageEvent(*message));
}

} // namespace Receiver

#include "moc_WinKeybdHook.cpp"
