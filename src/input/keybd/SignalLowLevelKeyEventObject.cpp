/*
 * Passes captured key records from hook threads to the connected hooks inside one locked emit.
 * Focus changes on the GUI side are mirrored in an atomic flag those threads can read. Emitting
 * and disconnecting both take this mutex first and a hook's own mutex second, so the two cannot
 * deadlock.
 */
#include "input/keybd/SignalLowLevelKeyEventObject.h"

#include "input/keybd/WinKeybdHook.h"

#include <QApplication>
#include <QWidget>

namespace Receiver {

SignalLowLevelKeyEventObject& SignalLowLevelKeyEventObject::instance()
{
    static SignalLowLevelKeyEventObject* object = new SignalLowLevelKeyEventObject;
    return *object;
}

SignalLowLevelKeyEventObject::SignalLowLevelKeyEventObject()
{
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Focus gained before this object existed sends no signal, so the flag starts from the
        // current focus widget.
        m_focus.store(QApplication::focusWidget() != nullptr, std::memory_order_release);
        connect(application, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { m_focus.store(now != nullptr, std::memory_order_release); });
    }
}

void SignalLowLevelKeyEventObject::emitLowLevelKeyEvent(const KeybdHookRecord& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Q_EMIT signalLowLevelKeyEvent(QVariant::fromValue<quint64>(reinterpret_cast<quintptr>(&record)));
}

void SignalLowLevelKeyEventObject::connectHook(WinKeybdHook* hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a direct connection Qt would queue the slot to the hook's thread, and the record's
    // address would outlive the record.
    connect(this, &SignalLowLevelKeyEventObject::signalLowLevelKeyEvent, hook,
            &WinKeybdHook::slotHandleLowLevelKeyEvent, Qt::DirectConnection);
}

void SignalLowLevelKeyEventObject::disconnectHook(WinKeybdHook* hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    disconnect(this, &SignalLowLevelKeyEventObject::signalLowLevelKeyEvent, hook,
               &WinKeybdHook::slotHandleLowLevelKeyEvent);
    hook->forgetTarget();
}

} // namespace Receiver

#include "moc_SignalLowLevelKeyEventObject.cpp"
