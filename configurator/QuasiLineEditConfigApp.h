#pragma once
// The settings editor's setup-mode sequence edit: the receiver's key-sequence
// edit recording through its SpecialKeyHandle. A rule broken while recording
// shows its message in a box and the previous sequence comes back; every
// ended entry, accepted or restored, ends with editingFinished(), which the
// Hotkeys page takes as the edit's new value. GUI thread only.
#include "ui/AbstractQuasiLineEdit.h"

#include <memory>

namespace ConfigApp {

class EditorDialogs;

class QuasiLineEditConfigApp : public Receiver::AbstractQuasiLineEdit
{
    Q_OBJECT

public:
    // handle: the recording handle; null makes the edit's own.
    explicit QuasiLineEditConfigApp(QWidget* parent = nullptr,
                                    std::shared_ptr<Receiver::SpecialKeyHandle> handle = nullptr);

    // The text shown for a rejection code of the handle; empty for a code
    // without a message.
    static QString errorMessage(int errorId);

    // The message boxes; null restores the toolkit's own.
    void setDialogs(std::shared_ptr<EditorDialogs> dialogs);

public Q_SLOTS:
    // While recording, shows the code's message and waits until the box is
    // closed; in every case ends the entry with the previous sequence.
    void displayMidEntryErrorMessage(int errorId) override;

protected:
    void storeEnteredSequence() override;
    void connectHandle() override;

private:
    std::shared_ptr<EditorDialogs> m_dialogs;
};

} // namespace ConfigApp
