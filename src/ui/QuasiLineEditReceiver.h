#pragma once
// The receiver's key-sequence edit (the setup-mode hot key): a rule broken
// while recording shows its error message, and the previous sequence is
// restored; every ended entry, accepted or restored, is announced with
// signalQuasiSequenceEntered.
#include "ui/AbstractQuasiLineEdit.h"

namespace Receiver {

class QuasiLineEditReceiver : public AbstractQuasiLineEdit
{
    Q_OBJECT

public:
    explicit QuasiLineEditReceiver(QWidget* parent = nullptr,
                                   std::shared_ptr<SpecialKeyHandle> handle = nullptr);

public Q_SLOTS:
    void displayMidEntryErrorMessage(int errorId) override;

protected:
    void storeEnteredSequence() override;
    void connectHandle() override;
};

} // namespace Receiver
