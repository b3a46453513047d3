#pragma once
// The "Hotkeys" settings page, with the editor of the setup-mode hot-key
// sequence. The page makes no sequence editor of its own: the factory hands
// one in, and the page places it in its row (the widget named
// "sequenceEditorSlot"), names it after the key and binds it. "set" starts a
// recording in the editor, "reset" shows the default sequence and reports it
// as the new value. Both buttons work only while the setup-mode hot key is
// enabled.
#include "configurator/ISettingsPage.h"

namespace Receiver {
class AbstractQuasiLineEdit;
}

namespace ConfigApp {

class HotkeysPage : public ISettingsPage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container. sequenceEditor
    // (may be null: the key is then not edited) becomes the page's.
    HotkeysPage(QWidget* container, const QString& keyFilter,
                Receiver::AbstractQuasiLineEdit* sequenceEditor);

    static const char* const kSequenceEditorName;

public Q_SLOTS:
    void setupModeToggled(bool on);
    void slotSetDefaultQuasiSequence();

protected:
    void connectCustomWidget(QWidget* widget) override;
    QString customWidgetValue(const QString& objectName) override;
    QWidget* findCustomWidget(const QString& objectName) override;
    void setCustomWidgetValue(const QString& objectName, const QString& value) override;

private:
    Receiver::AbstractQuasiLineEdit* sequenceEditor(const QString& objectName) const;
};

} // namespace ConfigApp
