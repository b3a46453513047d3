#pragma once
// The page in which the user records the key sequence of a gesture's custom
// action. It lives inside its frame window (which deletes itself, and this
// page, when closed). While it has the focus it takes the keyboard through
// the keyboard hook, so even Ctrl, Alt and Super combinations are captured;
// each captured key is reported through keyUpdated and named in the key
// field. Without the hook's grab, the page's own key events are reported in
// the same way. It stores nothing itself. Closing without Save reports
// cancelClicked from the destructor (so Cancel reports it twice). The
// on-screen keyboard runs while the page exists.
#include "platform/WinMessage.h"

#include <QString>
#include <QWidget>
#include <memory>

class CustomLineEdit;
class QCheckBox;
class QLabel;
class QPushButton;

namespace Utilities {
class Win32KeyboardProcess;
}

namespace Receiver {

class WinKeybdHook;

class EditingGestureWindow : public QWidget
{
    Q_OBJECT
public:
    // frame: the frame window, which becomes the parent. iconStyleSheet: the
    // style sheet of the row's icon label. title: the gesture's title.
    // keyboard: the on-screen keyboard launcher; null is the program's one.
    EditingGestureWindow(QWidget* frame, const QString& iconStyleSheet, const QString& title,
                         Utilities::Win32KeyboardProcess* keyboard = nullptr);
    ~EditingGestureWindow() override;

    // A key message (WM_KEYDOWN or WM_KEYUP, as the hook posts them) is
    // reported and named, and consumed (true, *result := 1) even when its key
    // has no name. Any other message: false, *result := 0.
    bool winEvent(MSG* message, long* result);

Q_SIGNALS:
    void keyUpdated(int code, bool pressed);
    void saveClicked();
    void clearClicked();
    void cancelClicked();
    void stickyChanged(bool sticky);

private Q_SLOTS:
    void onCancelClicked();
    void onSaveClicked();
    void onClearClicked();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void buildForm();
    void handleOwnKey(QKeyEvent* event);
    void appendKeyName(const QString& name);

    QWidget* m_frame;
    bool m_saved = false;
    std::unique_ptr<WinKeybdHook> m_hook;
    Utilities::Win32KeyboardProcess* m_keyboard;
    CustomLineEdit* m_keystrokes = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QCheckBox* m_sticky = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_icon = nullptr;
};

} // namespace Receiver
