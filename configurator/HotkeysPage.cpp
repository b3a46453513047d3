/*
 * Builds a settings page and connects its one special editor, a recorder of key sequences, to the
 * loading and saving done by ISettingsPage. The base class handles the ordinary editors; the four
 * overrides at the end let it find, read, fill and watch the sequence editor, which they look up
 * by object name. The set button talks straight to the editor, while the reset button asks for the
 * default value by signal and then reports it as a change. The editor may be absent, and the code
 * that looks it up allows for that.
 */
#include "configurator/HotkeysPage.h"

#include "configurator/PageForm.h"
#include "ui/AbstractQuasiLineEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalMapper>

namespace ConfigApp {

namespace {

// Used both to name the buttons and to find them again in setupModeToggled(), so the two places
// cannot drift apart.
const QString kSetSequenceButton = QStringLiteral("setQuasiSequencePB");
const QString kResetSequenceButton = QStringLiteral("resetQuasiSequencePB");

} // namespace

// Serves as the editor's object name and as the source of its key through objectNameToKey(), so
// changing it would bind the editor to another setting.
const char* const HotkeysPage::kSequenceEditorName = "Qxreceiver_Hotkeys_SetupModeSequence";

HotkeysPage::HotkeysPage(QWidget* container, const QString& keyFilter,
                         Receiver::AbstractQuasiLineEdit* sequenceEditor)
    : ISettingsPage(container, keyFilter)
{
    PageForm form(container);
    form.heading(QStringLiteral("Hotkeys"));
    form.checkBox(QStringLiteral("Qxreceiver_Hotkeys_IsMutable"),
                  QStringLiteral("Allow user to modify hotkeys settings"));
    form.checkBox(
        QStringLiteral("Qxreceiver_Hotkeys_IsSendCtrlAltEndAsCtrlAltDeleteEnabled"),
        QStringLiteral("Enable the Send Ctrl+Alt+End key sequence as Ctrl+Alt+Del option by default"));
    form.checkBox(
        QStringLiteral("Qxreceiver_Hotkeys_IsCtrlAltDeletePassThroughEnabled"),
        QStringLiteral("Process a Ctrl+Alt+Delete sequence on both the local and remote computers"));

    form.heading(QStringLiteral("Setup Mode"));
    // The text holds a dash outside ASCII, which takes three bytes in UTF-8; read as Latin-1 it
    // would show as three wrong characters.
    form.explanation(QString::fromUtf8("In Setup Mode, transmission of keyboard and mouse events to the "
                                       "remote computer is\nsuspended\u2014instead, "
                                       "the keyboard and mouse can be used to interact with the Remote "
                                       "Display\nWindow on the local computer."));
    QCheckBox* setupMode = form.checkBox(QStringLiteral("Qxreceiver_Hotkeys_IsSetupModeEnabled"),
                                         QStringLiteral("Enable the Setup Mode hotkey sequence"), true);
    QWidget* sequenceRow = form.row(QStringLiteral("Setup Mode sequence:"));
    // The slot is made even without an editor, so the row keeps its place and width and the
    // buttons stay where they are.
    auto* slot = new QWidget;
    slot->setObjectName(QStringLiteral("sequenceEditorSlot"));
    slot->setMinimumWidth(260);
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    PageForm::addToRow(sequenceRow, slot);
    QPushButton* setButton = form.pushButton(sequenceRow, kSetSequenceButton, QStringLiteral("set"));
    QPushButton* resetButton = form.pushButton(sequenceRow, kResetSequenceButton, QStringLiteral("reset"));
    PageForm::endRow(sequenceRow);

    form.heading(QStringLiteral("Send First Key"));
    form.explanation(QStringLiteral(
        "Forces the first key of a local hotkey sequence to be transmitted to the remote computer."));
    form.checkBox(QStringLiteral("Qxreceiver_Hotkeys_IsSendFirstKeyInSequenceEnabled"),
                  QStringLiteral("Enable the Send First Key option by default"));

    form.heading(QStringLiteral("Key Repeat"));
    form.explanation(
        QStringLiteral("Enables the processing of key repeats for when the Shift key is held down."));
    form.checkBox(QStringLiteral("Qxreceiver_Hotkeys_IsKeyRepeatEnabled"),
                  QStringLiteral("Enable the Key Repeat option by default"));

    form.heading(QStringLiteral("Game Mode"));
    form.explanation(
        QStringLiteral("Enable Game Mode when remoting applications that rely on relative mouse movements."));
    form.checkBox(QStringLiteral("Qxreceiver_Hotkeys_IsGameModeEnabled"), QStringLiteral("Enable Game Mode"));
    form.finish();

    // toggled is emitted only when the state changes, so setting the box to the state it already
    // has does not run the slot.
    connect(setupMode, &QCheckBox::toggled, this, &HotkeysPage::setupModeToggled);
    connect(resetButton, &QPushButton::clicked, this, &HotkeysPage::slotSetDefaultQuasiSequence);
    if (sequenceEditor) {
        // The name and the parent are what sequenceEditor() relies on: it searches below the page
        // widget for this name. The parent also takes ownership, as Qt deletes children with their
        // parent.
        sequenceEditor->setObjectName(QString::fromLatin1(kSequenceEditorName));
        sequenceEditor->setParent(slot);
        slotLayout->addWidget(sequenceEditor);
        // It is enabled only while a recording runs.
        sequenceEditor->setEnabled(false);
        // Connected only when there is an editor; without one the set button does nothing.
        connect(setButton, &QPushButton::clicked, sequenceEditor,
                &Receiver::AbstractQuasiLineEdit::slotCreateQuasiSequence);
    }
}

// Gives null when no child has both this name and this type, so callers test the result.
Receiver::AbstractQuasiLineEdit* HotkeysPage::sequenceEditor(const QString& objectName) const
{
    return pageWidget()->findChild<Receiver::AbstractQuasiLineEdit*>(objectName);
}

void HotkeysPage::setupModeToggled(bool on)
{
    // The constructor makes both buttons, with or without an editor, and the results are used
    // untested. A button must therefore keep its name and stay below the page widget.
    pageWidget()->findChild<QPushButton*>(kSetSequenceButton)->setEnabled(on);
    pageWidget()->findChild<QPushButton*>(kResetSequenceButton)->setEnabled(on);
}

void HotkeysPage::slotSetDefaultQuasiSequence()
{
    const QString name = QString::fromLatin1(kSequenceEditorName);
    if (!sequenceEditor(name))
        return;
    // The order matters. The request is answered at once, so the default is already in the editor
    // when onPropertyChanged() reports the setting; the other way round, the old text would be
    // reported.
    Q_EMIT updateHotKeyProperty(objectNameToKey(name));
    // The default shown is the value: a save writes it.
    onPropertyChanged(name);
}

// Ignores widgets of other types. When editing ends, the editor is passed through the base class's
// mapper, the same route that identifies a changed widget by its sender.
void HotkeysPage::connectCustomWidget(QWidget* widget)
{
    auto* editor = qobject_cast<Receiver::AbstractQuasiLineEdit*>(widget);
    if (!editor)
        return;
    QSignalMapper* changes = mapper();
    connect(editor, &QLineEdit::editingFinished, changes, [changes, editor]() { changes->map(editor); });
}

QString HotkeysPage::customWidgetValue(const QString& objectName)
{
    const Receiver::AbstractQuasiLineEdit* editor = sequenceEditor(objectName);
    // A null text stands for a missing editor, whereas an editor with nothing in it gives an empty
    // one.
    return editor ? editor->text() : QString();
}

QWidget* HotkeysPage::findCustomWidget(const QString& objectName)
{
    // Null tells the caller that the name does not belong to a sequence editor.
    return sequenceEditor(objectName);
}

void HotkeysPage::setCustomWidgetValue(const QString& objectName, const QString& value)
{
    // A value for a name without a sequence editor is dropped.
    if (Receiver::AbstractQuasiLineEdit* editor = sequenceEditor(objectName))
        editor->setQuasiSequenceText(value);
}

} // namespace ConfigApp

#include "moc_HotkeysPage.cpp"
