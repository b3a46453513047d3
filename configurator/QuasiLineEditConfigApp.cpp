/*
 * Adapts the receiver's key-sequence edit to the settings editor. The recording handle signals a
 * rejection code, displayMidEntryErrorMessage turns it into a text for the dialogs object and then
 * aborts the entry. An entry that is stored goes through storeEnteredSequence, which sees to it
 * that editingFinished is reported.
 */
#include "configurator/QuasiLineEditConfigApp.h"

#include "configurator/StandardEditorDialogs.h"
#include "input/keybd/SpecialKeyHandle.h"

namespace ConfigApp {

QuasiLineEditConfigApp::QuasiLineEditConfigApp(QWidget* parent, std::shared_ptr<Receiver::SpecialKeyHandle> handle)
    : AbstractQuasiLineEdit(parent, std::move(handle)), m_dialogs(std::make_shared<StandardEditorDialogs>())
{
    // During the base constructor a virtual call cannot reach this class's override, so the error
    // signal is connected here.
    QuasiLineEditConfigApp::connectHandle();
}

void QuasiLineEditConfigApp::connectHandle()
{
    AbstractQuasiLineEdit::connectHandle();
    // The unique connection lets connectHandle run again on the same handle without one error
    // showing two boxes.
    connect(m_handle.get(), &Receiver::SpecialKeyHandle::signalDisplayErrorMessage, this,
            &QuasiLineEditConfigApp::displayMidEntryErrorMessage, Qt::UniqueConnection);
}

void QuasiLineEditConfigApp::setDialogs(std::shared_ptr<EditorDialogs> dialogs)
{
    // m_dialogs is never left null, so showing a message needs no check.
    m_dialogs = dialogs ? std::move(dialogs) : std::make_shared<StandardEditorDialogs>();
}

QString QuasiLineEditConfigApp::errorMessage(int errorId)
{
    const QString invalid = QStringLiteral("Setup Mode hotkey sequence is invalid.");
    const QString gap = QStringLiteral("  ");
    // Codes 22 and 23 share their first sentence; 23 gives "Setup Mode hotkey sequence is invalid.
    // The sequence has been disabled."
    switch (errorId) {
    case 18:
        return QStringLiteral("Setup Mode hotkey sequence too short.");
    case 19:
        return QStringLiteral("Setup Mode hotkey sequence too long.");
    case 20:
        return QStringLiteral("Setup Mode hotkey sequence may only consist of Ctrl, Alt, Shift and Space.") + gap +
               QStringLiteral("The sequence must start with Ctrl, Alt or Shift, and the first key pressed must be "
                              "held down through the entire sequence.");
    case 21:
        return QStringLiteral("A space may only be entered after Ctrl, Alt or Shift is pressed");
    case 22:
        return invalid + gap + QStringLiteral("The sequence has been reset to the default.");
    case 23:
        return invalid + gap + QStringLiteral("The sequence has been disabled.");
    default:
        return QString();
    }
}

void QuasiLineEditConfigApp::displayMidEntryErrorMessage(int errorId)
{
    // Asked before the abort ends the entry; a code that arrives outside a recording brings up no
    // box.
    if (m_handle->isRecording())
        m_dialogs->showMessage(errorMessage(errorId));
    abortQuasiSequence();
}

void QuasiLineEditConfigApp::storeEnteredSequence()
{
    // The base class stores first, so a listener to editingFinished finds the entry already
    // stored.
    AbstractQuasiLineEdit::storeEnteredSequence();
    // An entry that ends in the edit ends by dropping the focus, and the
    // toolkit's line edit reports the finished edit when it loses the focus.
    // Without the focus nothing else would report it.
    if (!hasFocus())
        Q_EMIT editingFinished();
}

} // namespace ConfigApp

#include "moc_QuasiLineEditConfigApp.cpp"
