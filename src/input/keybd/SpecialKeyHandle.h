#pragma once
// The engine behind a key-sequence edit: while the edit records, the keyboard
// is taken with a hook so that combinations such as Shift+Space reach the edit,
// and every press and release of Shift, Ctrl, Alt and Space becomes an entry
// ("LShift Down", "Space Up"), joined with ", ". The sequence ends when the
// key that began it is released; it is then validated. Progress and errors are
// reported through the signals. On touch hardware the on-screen keyboard is
// brought up while the edit has the focus.
//
// The edit forwards to handleEvent() the key messages the hook posts to it
// (Utilities::KeyMessageEvent) and its own key events, which it receives when
// no grab is held; both are turned into the same key messages. Tab pressed
// while recording is the edit's own to handle (it calls stopRecording()), so
// the edit looks for it before handing an event over.
#include "input/keybd/KeybdHookThread.h"
#include "platform/WinMessage.h"

#include <QObject>
#include <QString>
#include <memory>

class QEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;

namespace Utilities {
class Win32KeyboardProcess;
}

namespace Receiver {

class WinKeybdHook;

class SpecialKeyHandle : public QObject
{
    Q_OBJECT
public:
    // Key indexes of the keys a sequence may hold (3 is not used).
    enum KeyIndex {
        kLeftShift = 0,
        kRightShift = 1,
        kSpace = 2,
        kLeftCtrl = 4,
        kRightCtrl = 5,
        kLeftAlt = 6,
        kRightAlt = 7,
        kUnsupported = -1,
    };

    // Codes of signalDisplayErrorMessage.
    enum ErrorCode {
        kErrorTooShort = 18,
        kErrorTooLong = 19,
        kErrorUnsupportedKey = 20,
        kErrorSpaceWithoutModifier = 21,
        kErrorInvalid = 23,
    };

    // launcher: the on-screen keyboard to start on touch hardware; null for the
    // program's one launcher. The touch-keyboard flag is read here, once.
    explicit SpecialKeyHandle(QObject* parent = nullptr, Utilities::Win32KeyboardProcess* launcher = nullptr,
                              KeybdHookThread::RetryPolicy policy = KeybdHookThread::RetryPolicy());
    ~SpecialKeyHandle() override;

    // The window (the edit, a QWidget) the hook posts captured keys to.
    void setWindow(HWND window);
    HWND window() const { return m_window; }

    // A key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) is
    // consumed: true, and *result := 1. Any other message: false, *result := 0.
    virtual bool handleWinEvent(MSG* message, long* result);
    // Brings up the on-screen keyboard on touch hardware after a left click.
    virtual void mouseReleaseEvent(QMouseEvent* event);
    // Brings up the on-screen keyboard on touch hardware.
    virtual void focusInEvent(QFocusEvent* event);
    // Stops recording, resets the modifier counts and lets go of the keyboard;
    // closes the on-screen keyboard on touch hardware.
    virtual void focusOutEvent(QFocusEvent* event);
    // Lets go of the keyboard; closes the on-screen keyboard on touch hardware.
    void stopRecording();

    // For the edit's event(): a posted key message or, while no grab is held,
    // one of the edit's own key presses or releases, is handled as a key
    // message (true: consumed). Other events: false.
    bool handleEvent(QEvent* event);

    QString text() const { return m_currentSequence; }
    // Current sequence := text; recording stops.
    void setText(const QString& text);
    // Current sequence := the one before the latest recording.
    void restoreText();

    bool isRecording() const { return m_recording; }
    void setRecording(bool recording) { m_recording = recording; }
    bool editFlag() const { return m_editFlag; }
    void setEditFlag(bool flag) { m_editFlag = flag; }

    // Checks the current sequence; emits the error code when it fails.
    bool validateSequence();
    // One key step: key index, press or release, key not supported.
    void handleKey(int keyIndex, bool down, bool unsupported);

    // The key index of a virtual key; kUnsupported for any other.
    static int keyIndexOf(uint32_t virtualKey);
    // The error code of a sequence (18, 19, 23), or 0 when it is valid.
    static int sequenceError(const QString& sequence);

    bool isTouchKeyboardEnabled() const { return m_touchKeyboard; }
    bool isHooked() const;
    // The hook's state; Ended while not hooked.
    KeybdHookThread::GrabState grabState() const;
    int ctrlCount() const { return m_ctrlCount; }
    int altCount() const { return m_altCount; }
    int shiftCount() const { return m_shiftCount; }

public Q_SLOTS:
    // Starts recording: takes the keyboard for the window.
    virtual void createQuasiSequence();

Q_SIGNALS:
    void signalBeginQuasiSequence();
    void signalEndQuasiSequence();
    void signalAddTextToSequence();
    void signalDisplayErrorMessage(int code);

private:
    void startTouchKeyboard();
    void stopTouchKeyboard();

    std::unique_ptr<WinKeybdHook> m_hook;
    Utilities::Win32KeyboardProcess* m_launcher;
    const bool m_touchKeyboard;
    QString m_previousSequence;
    QString m_currentSequence;
    const QString m_separator;
    const QString m_downSuffix;
    const QString m_upSuffix;
    bool m_editFlag = true;
    bool m_recording = false;
    int m_ctrlCount = 0;
    int m_altCount = 0;
    int m_shiftCount = 0;
    int m_firstKey = kUnsupported;
    HWND m_window = nullptr;
};

} // namespace Receiver
