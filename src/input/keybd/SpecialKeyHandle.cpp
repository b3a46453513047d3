/*
 * Records modifier-and-Space combinations as text for an edit that is recording. Posted hook
 * messages and the edit's own key events both end up in handleWinEvent(), which drops repeats and
 * passes a key index to handleKey(), where entries are appended and the modifier counts kept. With
 * all counts at zero a key opens a new sequence, and the release of that opening key validates it.
 * Recording starts in createQuasiSequence(), which also hooks the keyboard, and focusOutEvent()
 * undoes both.
 */
#include "input/keybd/SpecialKeyHandle.h"

#include "app/TouchPreference.h"
#include "core/KeyMessageEvent.h"
#include "core/ZindraRegistry.h"
#include "input/keybd/SpecialKeySequence.h"
#include "input/keybd/Win32KeyboardProcess.h"
#include "input/keybd/WinKeybdHook.h"
#include "platform/NativeKeyTranslator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <optional>

namespace Receiver {

namespace {

bool readTouchKeyboardFlag()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    if (!registry->contains<TouchPreference>())
        return false;
    const std::shared_ptr<TouchPreference> preference = registry->get<TouchPreference>();
    return preference && preference->isTouchEnabled();
}

// The keys a sequence may hold: virtual key, key index and entry text.
const struct
{
    uint32_t virtualKey;
    int index;
    const char* text;
} kSequenceKeys[] = {
    {VK_LSHIFT, SpecialKeyHandle::kLeftShift, "LShift"},
    {VK_RSHIFT, SpecialKeyHandle::kRightShift, "RShift"},
    {VK_SPACE, SpecialKeyHandle::kSpace, "Space"},
    {VK_LCONTROL, SpecialKeyHandle::kLeftCtrl, "LCtrl"},
    {VK_RCONTROL, SpecialKeyHandle::kRightCtrl, "RCtrl"},
    {VK_LMENU, SpecialKeyHandle::kLeftAlt, "LAlt"},
    {VK_RMENU, SpecialKeyHandle::kRightAlt, "RAlt"},
};

// Null for an index that is not in the table, such as 3 or kUnsupported; on a press handleKey()
// then reports an unsupported key.
const char* keyText(int keyIndex)
{
    for (const auto& key : kSequenceKeys)
        if (key.index == keyIndex)
            return key.text;
    return nullptr;
}

} // namespace

// A launcher passed in is kept as a plain pointer and must outlive this object. The hook is made
// with fakeShift off, so Shift releases arrive as plain WM_KEYUP, which handleWinEvent() accepts.
SpecialKeyHandle::SpecialKeyHandle(QObject* parent, Utilities::Win32KeyboardProcess* launcher,
                                   KeybdHookThread::RetryPolicy policy)
    : QObject(parent), m_hook(new WinKeybdHook(false, policy)),
      m_launcher(launcher ? launcher : &Utilities::Win32KeyboardProcess::shared()),
      m_touchKeyboard(readTouchKeyboardFlag()), m_separator(QStringLiteral(", ")),
      m_downSuffix(QStringLiteral(" Down")), m_upSuffix(QStringLiteral(" Up"))
{
}

SpecialKeyHandle::~SpecialKeyHandle() = default;

void SpecialKeyHandle::setWindow(HWND window)
{
    m_window = window;
}

bool SpecialKeyHandle::isHooked() const
{
    return m_hook->isHooked();
}

KeybdHookThread::GrabState SpecialKeyHandle::grabState() const
{
    return m_hook->grabState();
}

void SpecialKeyHandle::createQuasiSequence()
{
    // A hook that still holds (or waits for) the keyboard is kept: hooking
    // again would wait for it to end.
    const KeybdHookThread::GrabState state = m_hook->grabState();
    if (m_hook->isHooked() &&
        (state == KeybdHookThread::GrabState::Failed || state == KeybdHookThread::GrabState::Ended))
        m_hook->unhookKeybd();
    // Hooking can quietly do nothing, for example when the window is not in the active top-level
    // window. Recording goes on regardless, and handleEvent() then uses the edit's own key events.
    if (!m_hook->isHooked())
        m_hook->hookKeybd(m_window);
    m_editFlag = true;
    m_recording = true;
    m_previousSequence = m_currentSequence;
}

bool SpecialKeyHandle::handleWinEvent(MSG* message, long* result)
{
    const uint32_t type = message ? message->message : 0;
    const bool down = type == WM_KEYDOWN || type == WM_SYSKEYDOWN;
    if (!down && type != WM_KEYUP && type != WM_SYSKEYUP) {
        if (result)
            *result = 0;
        return false;
    }
    if (result)
        *result = 1;
    const bool repeat = (static_cast<uint32_t>(message->lParam) & KF_REPEAT_BIT) != 0;
    // Repeats are consumed but not handled: each would raise a modifier count that the single
    // release lowers by only one. Releases can carry the repeat bit too, so it is tested on
    // presses alone.
    if (down && repeat)
        return true;
    const int keyIndex = keyIndexOf(static_cast<uint32_t>(message->wParam));
    handleKey(keyIndex, down, keyIndex == kUnsupported);
    return true;
}

bool SpecialKeyHandle::handleEvent(QEvent* event)
{
    if (!event || !m_recording)
        return false;
    if (Utilities::KeyMessageEvent::isA(event)) {
        MSG message = static_cast<Utilities::KeyMessageEvent*>(event)->message;
        long result = 0;
        return handleWinEvent(&message, &result);
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // While the grab is held the hook posts these same keys, so handling them here as well would
    // count them twice.
    if (m_hook->grabState() == KeybdHookThread::GrabState::Grabbed)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<MSG> translated = NativeKeyTranslator::keyMessage(
        m_window, key->nativeScanCode(), key->nativeVirtualKey(), event->type() == QEvent::KeyPress,
        key->isAutoRepeat(), (key->modifiers() & Qt::AltModifier) != 0);
    if (!translated)
        return true; // the release half of an auto-repeat
    MSG message = *translated;
    long result = 0;
    return handleWinEvent(&message, &result);
}

void SpecialKeyHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event && event->button() == Qt::LeftButton && m_touchKeyboard)
        startTouchKeyboard();
}

void SpecialKeyHandle::focusInEvent(QFocusEvent*)
{
    if (m_touchKeyboard)
        startTouchKeyboard();
}

void SpecialKeyHandle::focusOutEvent(QFocusEvent*)
{
    // Releases that happen after the focus has gone may not arrive here, and a count left above
    // zero would keep handleKey() from opening a new sequence.
    m_ctrlCount = 0;
    m_altCount = 0;
    m_shiftCount = 0;
    m_recording = false;
    m_hook->unhookKeybd();
    if (m_touchKeyboard)
        stopTouchKeyboard();
}

// Leaves the recording flag and the modifier counts as they are; focusOutEvent() is what resets
// them.
void SpecialKeyHandle::stopRecording()
{
    m_hook->unhookKeybd();
    if (m_touchKeyboard)
        stopTouchKeyboard();
}

void SpecialKeyHandle::setText(const QString& text)
{
    m_currentSequence = text;
    m_recording = false;
}

void SpecialKeyHandle::restoreText()
{
    m_currentSequence = m_previousSequence;
}

int SpecialKeyHandle::sequenceError(const QString& sequence)
{
    // The separator has to be the one handleKey() joins entries with, and 2 to 5 entries are
    // allowed: "LShift Down" alone gives kErrorTooShort, "LShift Down, Space Down" gives 0.
    switch (validateSpecialKeySequence(sequence, QStringLiteral(", "), 2, 5)) {
    case 0:
        return 0;
    case 1:
        return kErrorTooShort;
    case 2:
        return kErrorTooLong;
    default:
        return kErrorInvalid;
    }
}

bool SpecialKeyHandle::validateSequence()
{
    const int error = sequenceError(m_currentSequence);
    if (error != 0)
        Q_EMIT signalDisplayErrorMessage(error);
    return error == 0;
}

int SpecialKeyHandle::keyIndexOf(uint32_t virtualKey)
{
    for (const auto& key : kSequenceKeys)
        if (key.virtualKey == virtualKey)
            return key.index;
    return kUnsupported;
}

// Pressing LShift, pressing and releasing Space, then releasing LShift leaves "LShift Down, Space
// Down, Space Up": the last release matches m_firstKey, so it ends the sequence and is not added.
void SpecialKeyHandle::handleKey(int keyIndex, bool down, bool unsupported)
{
    const char* name = unsupported ? nullptr : keyText(keyIndex);
    if (!name) {
        if (down)
            Q_EMIT signalDisplayErrorMessage(kErrorUnsupportedKey);
        return;
    }
    // Tested before the counts change, so the opening modifier still sees zeros; later keys see
    // its count and join the same sequence.
    if (m_ctrlCount <= 0 && m_altCount <= 0 && m_shiftCount <= 0) {
        m_firstKey = keyIndex;
        m_previousSequence = m_currentSequence;
        m_currentSequence = QString();
        Q_EMIT signalBeginQuasiSequence();
    }

    QString text;
    const int step = down ? 1 : -1;
    switch (keyIndex) {
    case kLeftShift:
    case kRightShift:
        m_shiftCount += step;
        break;
    case kLeftCtrl:
    case kRightCtrl:
        m_ctrlCount += step;
        break;
    case kLeftAlt:
    case kRightAlt:
        m_altCount += step;
        break;
    default:
        break;
    }
    if (keyIndex != kSpace || m_ctrlCount > 0 || m_altCount > 0 || m_shiftCount > 0)
        text = QLatin1String(name);
    else if (down)
        Q_EMIT signalDisplayErrorMessage(kErrorSpaceWithoutModifier);

    if (!down && keyIndex == m_firstKey) {
        // After an error recording stays on, so the next key pressed with all counts at zero
        // starts afresh.
        const int error = sequenceError(m_currentSequence);
        if (error == 0) {
            m_recording = false;
            Q_EMIT signalEndQuasiSequence();
        } else {
            Q_EMIT signalDisplayErrorMessage(error);
        }
        return;
    }
    if (m_recording && !text.isEmpty()) {
        // A null string, not just an empty one, marks that no entry exists yet, so the first one
        // gets no separator.
        if (!m_currentSequence.isNull())
            m_currentSequence += m_separator;
        m_currentSequence += text + (down ? m_downSuffix : m_upSuffix);
        Q_EMIT signalAddTextToSequence();
    }
}

void SpecialKeyHandle::startTouchKeyboard()
{
    m_launcher->launch();
}

void SpecialKeyHandle::stopTouchKeyboard()
{
    m_launcher->close();
}

} // namespace Receiver

#include "moc_SpecialKeyHandle.cpp"
