/*
 * Routes key messages into the base overlay's key handling. Events from the hook reach
 * customEvent, which unwraps the message for handleMessage; that consumes key-downs silently and
 * turns key-ups, by way of translateKeyUp, into a synthetic release for keyReleaseEvent. Keys
 * therefore act only when they are released.
 */
#include "display/WinWindowSelectWidget.h"

#include "core/KeyMessageEvent.h"

#include <QApplication>
#include <QKeyEvent>

namespace Receiver {

namespace {

// Keyboard messages from key-down to the unicode character.
const uint32_t kFirstKeyMessage = 0x0100;
const uint32_t kLastKeyMessage = 0x0109;
// The hook's Shift releases (key-up and system key-up).
const uint32_t kHookShiftUp = 0x0501;
const uint32_t kHookSysShiftUp = 0x0505;

} // namespace

WinWindowSelectWidget::WinWindowSelectWidget(IDisplayWindowDirector* director, std::vector<DisplayView*> windows,
                                             QWidget* parent, HookFactory hookFactory,
                                             std::shared_ptr<IScreenGeometry> screens,
                                             std::function<QPoint()> cursor)
    : WindowSelectWidget(director, std::move(windows), parent, std::move(screens), std::move(cursor))
{
    if (hookFactory) {
        m_hook = hookFactory(true);
        if (m_hook)
            m_hook->hookKeybd(static_cast<HWND>(static_cast<QWidget*>(this)));
    }
    setFocus(Qt::OtherFocusReason);
}

WinWindowSelectWidget::~WinWindowSelectWidget()
{
    // The hook was given this window's handle, so it is removed while the window still exists.
    if (m_hook)
        m_hook->unhookKeybd();
}

void WinWindowSelectWidget::customEvent(QEvent* event)
{
    if (Utilities::KeyMessageEvent::isA(event)) {
        handleMessage(static_cast<Utilities::KeyMessageEvent*>(event)->message);
        return;
    }
    WindowSelectWidget::customEvent(event);
}

int WinWindowSelectWidget::translateKeyUp(uint64_t virtualKey, bool extended, bool numLock)
{
    if (virtualKey >= '0' && virtualKey <= '9')
        return Qt::Key_0 + static_cast<int>(virtualKey - '0');
    if (virtualKey == VK_TAB)
        return Qt::Key_Tab;
    // Digits and Tab are settled above; of the remaining keys, extended ones such as the separate
    // arrow keys are swallowed and do not confirm.
    if (extended)
        return -1;
    // With Num Lock on, these non-extended codes count as keypad digits: VK_HOME gives 7. With it
    // off they fall through to 0 and confirm.
    if (numLock) {
        switch (virtualKey) {
        case VK_CLEAR: return Qt::Key_5;
        case VK_PRIOR: return Qt::Key_9;
        case VK_NEXT: return Qt::Key_3;
        case VK_END: return Qt::Key_1;
        case VK_HOME: return Qt::Key_7;
        case VK_LEFT: return Qt::Key_4;
        case VK_UP: return Qt::Key_8;
        case VK_RIGHT: return Qt::Key_6;
        case VK_DOWN: return Qt::Key_2;
        default: break;
        }
    }
    return 0;
}

bool WinWindowSelectWidget::handleMessage(const MSG& message)
{
    if (message.message == WM_KEYUP || message.message == WM_SYSKEYUP) {
        const bool extended = (static_cast<uint64_t>(message.lParam) & KF_EXTENDED_BIT) != 0;
        const int key = translateKeyUp(message.wParam, extended, m_numLock && m_numLock());
        if (key >= 0) {
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false);
            keyReleaseEvent(&release);
        }
        return true;
    }
    // Key-downs and characters are consumed without effect, since the matching key-up does the
    // work.
    if (message.message >= kFirstKeyMessage && message.message <= kLastKeyMessage)
        return true;
    // Consumed without a synthetic release, so letting go of Shift here does not confirm the
    // selection.
    if (message.message == kHookShiftUp || message.message == kHookSysShiftUp)
        return message.wParam == VK_SHIFT || message.wParam == VK_LSHIFT || message.wParam == VK_RSHIFT;
    return false;
}

} // namespace Receiver

#include "moc_WinWindowSelectWidget.cpp"
