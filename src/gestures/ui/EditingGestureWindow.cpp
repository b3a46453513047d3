/*
 * Records keys from two routes that meet in winEvent: messages the hook sends to the page, which
 * event() unpacks, and the page's own key events, which handleOwnKey turns into the same messages
 * while the hook holds no grab. winEvent emits keyUpdated and has the name of a pressed key added
 * to the field. Gaining and losing focus switches the hook on and off, so recording depends on the
 * page holding the focus. Save and Cancel both close the frame; m_saved is what lets the
 * destructor tell them apart.
 */
#include "gestures/ui/EditingGestureWindow.h"

#include "core/KeyMessageEvent.h"
#include "input/KeyCodeTranslator.h"
#include "input/keybd/KeybdHookThread.h"
#include "input/keybd/Win32KeyboardProcess.h"
#include "input/keybd/WinKeybdHook.h"
#include "platform/NativeKeyTranslator.h"
#include "ui/CustomLineEdit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <optional>

namespace Receiver {

namespace {

// A key message that carries a character instead of a key: the character's
// low byte is in bits 16 to 23 of lParam.
constexpr WPARAM kEditingPacketKey = 0xE7;

// The page has a fixed size: buildForm uses these for the minimum and the maximum as well.
constexpr int kEditingWindowWidth = 390;
constexpr int kEditingWindowHeight = 325;

// The names after # are object names given in buildForm; renaming one side alone loses the style
// without any error.
const char* const kEditingWindowStyle =
    "QWidget {font-size:14px;}\n#sp01{ background:#CCC; height:1px; }\n\n"
    "#keyboardTitleTL{ font-size:16px; font-weight:bold; color:#000; }\n"
    "#titleTL {font-weight:bold; color:#000; font-size:16px;}\n"
    "#gestureIcon{ background:transparent; background-repeat:no-repeat;}\n"
    "#background{background:#F1F1F1;}\n#stickyDescriptionTL{color:#999;}\n"
    "QLineEdit {border:1px solid #A3A3A3; padding:4px;}\n";

// The translation context is the bare class name, whereas tr() would look under the
// namespace-qualified one. Text without a translation comes back unchanged.
QString editingText(const char* source)
{
    return QCoreApplication::translate("EditingGestureWindow", source);
}

} // namespace

EditingGestureWindow::EditingGestureWindow(QWidget* frame, const QString& iconStyleSheet,
                                           const QString& title, Utilities::Win32KeyboardProcess* keyboard)
    : QWidget(frame), m_frame(frame),
      m_keyboard(keyboard ? keyboard : &Utilities::Win32KeyboardProcess::shared())
{
    // Has to come first: everything below connects or changes widgets that buildForm creates.
    buildForm();
    m_hook = std::make_unique<WinKeybdHook>(false);

    // The signals are connected before the slots, so that the listeners of
    // cancelClicked and saveClicked run before the frame closes.
    connect(m_cancel, &QPushButton::clicked, this, &EditingGestureWindow::cancelClicked);
    connect(m_cancel, &QPushButton::clicked, this, &EditingGestureWindow::onCancelClicked);
    connect(m_clear, &QPushButton::clicked, this, &EditingGestureWindow::clearClicked);
    connect(m_clear, &QPushButton::clicked, this, &EditingGestureWindow::onClearClicked);
    connect(m_save, &QPushButton::clicked, this, &EditingGestureWindow::saveClicked);
    connect(m_save, &QPushButton::clicked, this, &EditingGestureWindow::onSaveClicked);
    // One signal is passed straight on as another; the page keeps no sticky state besides the box
    // itself.
    connect(m_sticky, &QCheckBox::toggled, this, &EditingGestureWindow::stickyChanged);

    m_save->setProperty("css", QStringLiteral("primary"));
    // Replaces the sample title that buildForm put in the label.
    m_title->setText(title);
    m_icon->setStyleSheet(iconStyleSheet);
    m_keystrokes->setReadOnly(true);
    setFocusPolicy(Qt::StrongFocus);
    // Clear and Save stay disabled while the field is empty; appendKeyName enables them with the
    // first key.
    m_clear->setEnabled(false);
    m_save->setEnabled(false);

    m_keyboard->launch();
}

EditingGestureWindow::~EditingGestureWindow()
{
    // The child widgets still exist here, as QWidget's destructor deletes them later. Listeners
    // should still not keep the pointer, since the page is going away.
    if (!m_saved)
        Q_EMIT cancelClicked();
    // The hook was given this page as its window, so it goes while the page is still whole, even
    // if no focusOutEvent came before.
    m_hook.reset();
    m_keyboard->close();
}

// Builds two panes at fixed positions: the upper one from 0 to 230 with header, key field and
// sticky box, the lower one from 230 to 310 with the separator and buttons. Widgets and layouts
// belong to their Qt parents, so the member pointers own nothing.
void EditingGestureWindow::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("EditingGestureWindow"));
    resize(kEditingWindowWidth, kEditingWindowHeight);
    setMinimumSize(kEditingWindowWidth, kEditingWindowHeight);
    setMaximumSize(kEditingWindowWidth, kEditingWindowHeight);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QString::fromLatin1(kEditingWindowStyle));
    setWindowTitle(editingText("Form"));

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("verticalLayoutWidget"));
    top->setGeometry(0, 0, 395, 230);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setObjectName(QStringLiteral("verticalLayout"));
    topLayout->setSpacing(3);
    topLayout->setContentsMargins(1, 0, 1, 0);

    auto* background = new QWidget(top);
    background->setObjectName(QStringLiteral("background"));
    background->setMinimumHeight(50);
    background->setMaximumHeight(50);
    auto* header = new QWidget(background);
    header->setObjectName(QStringLiteral("horizontalLayoutWidget_2"));
    header->setGeometry(0, 0, 390, 50);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    headerLayout->setContentsMargins(15, 0, 0, 0);
    m_icon = new QLabel(header);
    m_icon->setObjectName(QStringLiteral("gestureIcon"));
    m_icon->setMaximumSize(70, 20);
    headerLayout->addWidget(m_icon);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("titleTL"));
    m_title->setText(editingText("2 fingers Swipe"));
    headerLayout->addWidget(m_title);
    topLayout->addWidget(background);

    auto* keysLayout = new QVBoxLayout();
    keysLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    // A margin of -1 counts as not set and leaves that side to Qt.
    keysLayout->setContentsMargins(15, 15, 15, -1);
    auto* description = new QLabel(top);
    description->setObjectName(QStringLiteral("actionDescriptionText"));
    description->setText(
        editingText("The sequence bellow will be triggered when you perform \n the gesture. You can use "
                    "regular, modifier or function keys.\n"));
    keysLayout->addWidget(description);
    auto* fieldLayout = new QHBoxLayout();
    fieldLayout->setObjectName(QStringLiteral("horizontalLayout"));
    fieldLayout->setSpacing(10);
    m_keystrokes = new CustomLineEdit(top);
    m_keystrokes->setObjectName(QStringLiteral("keystrokesLE"));
    m_keystrokes->setEnabled(true);
    m_keystrokes->setMinimumHeight(40);
    // The field, Clear and the sticky box refuse the focus, so that clicking them does not take it
    // from the page and release the keyboard hook in the middle of a recording.
    m_keystrokes->setFocusPolicy(Qt::NoFocus);
    fieldLayout->addWidget(m_keystrokes);
    m_clear = new QPushButton(top);
    m_clear->setObjectName(QStringLiteral("clearPB"));
    m_clear->setMinimumSize(75, 40);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setText(editingText("Clear"));
    fieldLayout->addWidget(m_clear);
    keysLayout->addLayout(fieldLayout);
    topLayout->addLayout(keysLayout);

    auto* stickyLayout = new QVBoxLayout();
    stickyLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    stickyLayout->setContentsMargins(15, 10, 15, -1);
    m_sticky = new QCheckBox(top);
    m_sticky->setObjectName(QStringLiteral("stickyCB"));
    m_sticky->setFocusPolicy(Qt::NoFocus);
    m_sticky->setText(editingText("Enable sticky gesture"));
    stickyLayout->addWidget(m_sticky);
    auto* stickyDescription = new QLabel(top);
    stickyDescription->setObjectName(QStringLiteral("stickyDescriptionTL"));
    stickyDescription->setText(editingText("Continual press of hot keys until disabled via same gesture."));
    stickyLayout->addWidget(stickyDescription);
    topLayout->addLayout(stickyLayout);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("verticalLayoutWidget_4"));
    bottom->setGeometry(0, 230, 390, 80);
    auto* saveLayout = new QVBoxLayout(bottom);
    saveLayout->setObjectName(QStringLiteral("saveLayout"));
    saveLayout->setContentsMargins(0, 10, 0, 0);
    auto* separator = new QLabel(bottom);
    separator->setObjectName(QStringLiteral("sp01"));
    separator->setMaximumHeight(1);
    saveLayout->addWidget(separator);
    auto* buttonsLayout = new QHBoxLayout();
    buttonsLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonsLayout->setSpacing(10);
    buttonsLayout->setContentsMargins(-1, 5, 15, -1);
    // The expanding spacer takes the spare width and pushes Cancel and Save to the right.
    buttonsLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_cancel = new QPushButton(bottom);
    m_cancel->setObjectName(QStringLiteral("cancelPB"));
    m_cancel->setMinimumSize(75, 40);
    m_cancel->setText(editingText("Cancel"));
    buttonsLayout->addWidget(m_cancel);
    m_save = new QPushButton(bottom);
    m_save->setObjectName(QStringLiteral("savePB"));
    m_save->setMinimumSize(75, 40);
    m_save->setText(editingText("Save"));
    buttonsLayout->addWidget(m_save);
    saveLayout->addLayout(buttonsLayout);
    saveLayout->addItem(new QSpacerItem(10, 10));
}

bool EditingGestureWindow::winEvent(MSG* message, long* result)
{
    // A null message is treated like one of another kind, and result may be null on either path.
    if (!message || (message->message != WM_KEYDOWN && message->message != WM_KEYUP)) {
        if (result)
            *result = 0;
        return false;
    }
    const QString name = QString::fromStdString(KeyCodeTranslator::translateMessage(message));
    // For a packet key the code comes from lParam: 0x00410001 shifted right by 16 and masked gives
    // 0x41. For other keys wParam is the code itself.
    const int code = message->wParam == kEditingPacketKey
                         ? static_cast<int>((static_cast<uint64_t>(message->lParam) >> 16) & 0xFF)
                         : static_cast<int>(message->wParam);
    // A key without a name is neither signalled nor shown, on press or on release.
    if (!name.isEmpty()) {
        if (message->message == WM_KEYDOWN) {
            // The signal goes out before the field changes, so directly connected listeners still
            // see the old text.
            Q_EMIT keyUpdated(code, true);
            appendKeyName(name);
        } else {
            // A release is only signalled; the field lists presses.
            Q_EMIT keyUpdated(code, false);
        }
    }
    if (result)
        *result = 1;
    return true;
}

// Adds one bracketed name to the field: "A" in an empty field gives "[A]", and "B" after it gives
// "[A] +[B]". Repeated names are kept.
void EditingGestureWindow::appendKeyName(const QString& name)
{
    QString keys = m_keystrokes->text();
    if (!keys.isEmpty())
        keys += QStringLiteral(" +");
    keys += QStringLiteral("[%1]").arg(name);
    m_keystrokes->setText(keys);
    // Save's state stands for both buttons, because they are enabled and disabled together.
    if (!m_save->isEnabled()) {
        m_clear->setEnabled(true);
        m_save->setEnabled(true);
    }
}

void EditingGestureWindow::onCancelClicked()
{
    if (m_frame)
        m_frame->close();
}

void EditingGestureWindow::onSaveClicked()
{
    // Must be set before the frame closes: the destructor reads it, and without it a saved
    // sequence would also be reported as cancelled.
    m_saved = true;
    if (m_frame)
        m_frame->close();
}

void EditingGestureWindow::onClearClicked()
{
    // Brings the focus back to the page if it had moved, which starts the hook again through
    // focusInEvent, so the user can record anew at once.
    setFocus(Qt::ActiveWindowFocusReason);
    // Only the shown text is dropped here. A listener that collects codes from keyUpdated has to
    // drop its own on clearClicked.
    m_keystrokes->clear();
    m_clear->setEnabled(false);
    m_save->setEnabled(false);
}

bool EditingGestureWindow::event(QEvent* event)
{
    if (Utilities::KeyMessageEvent::isA(event)) {
        // A key the hook took from the system.
        MSG message = static_cast<Utilities::KeyMessageEvent*>(event)->message;
        long result = 0;
        winEvent(&message, &result);
        return true;
    }
    // Accepting ShortcutOverride makes Qt deliver the combination as an ordinary KeyPress, which
    // the next case then records.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every combination is recorded, none acts as a shortcut.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Taken before the widget's own handling, so that Tab is recorded
        // instead of moving the focus.
        handleOwnKey(static_cast<QKeyEvent*>(event));
        return true;
    default:
        // Focus events take this way too; QWidget::event calls focusInEvent and focusOutEvent, on
        // which the hook depends.
        return QWidget::event(event);
    }
}

void EditingGestureWindow::focusInEvent(QFocusEvent* event)
{
    // The page names itself as the window for the hook's key messages, which then arrive in
    // event().
    m_hook->hookKeybd(static_cast<HWND>(this));
    QWidget::focusInEvent(event);
}

void EditingGestureWindow::focusOutEvent(QFocusEvent* event)
{
    // Gives the keyboard back, so keys typed into another window are not recorded here.
    m_hook->unhookKeybd();
    QWidget::focusOutEvent(event);
}

void EditingGestureWindow::handleOwnKey(QKeyEvent* event)
{
    // While the keyboard is grabbed the hook reports the keys; without a grab
    // the window's own keys are turned into the same messages.
    event->accept();
    // Without this check a key that arrives by both routes would be recorded twice.
    if (m_hook->grabState() == KeybdHookThread::GrabState::Grabbed)
        return;
    // Built from the native scan code and virtual key, not Qt's key value, so that winEvent gets
    // the same kind of message as from the hook.
    const std::optional<MSG> message =
        NativeKeyTranslator::keyMessage(static_cast<HWND>(this), event->nativeScanCode(),
                                        event->nativeVirtualKey(), event->type() == QEvent::KeyPress,
                                        event->isAutoRepeat(), (event->modifiers() & Qt::AltModifier) != 0);
    if (!message)
        return; // the release half of an auto-repeat
    MSG translated = *message;
    long result = 0;
    // The result is not needed, as the event was accepted above whatever winEvent makes of the
    // key.
    winEvent(&translated, &result);
}

} // namespace Receiver

#include "moc_EditingGestureWindow.cpp"
