/*
 * Ties the key handle's error signal to an edit that reports the error and drops the entry, and
 * announces a sequence once the base class has stored it.
 */
#include "ui/QuasiLineEditReceiver.h"

#include "input/keybd/SpecialKeyHandle.h"
#include "ui/ErrorHandler.h"

namespace Receiver {

QuasiLineEditReceiver::QuasiLineEditReceiver(QWidget* parent, std::shared_ptr<SpecialKeyHandle> handle)
    : AbstractQuasiLineEdit(parent, std::move(handle))
{
    // While the base constructor runs, this override cannot be reached, so the error signal is
    // connected here.
    QuasiLineEditReceiver::connectHandle();
}

void QuasiLineEditReceiver::connectHandle()
{
    AbstractQuasiLineEdit::connectHandle();
    // The unique connection keeps a repeated call from showing one error twice.
    connect(m_handle.get(), &SpecialKeyHandle::signalDisplayErrorMessage, this,
            &QuasiLineEditReceiver::displayMidEntryErrorMessage, Qt::UniqueConnection);
}

void QuasiLineEditReceiver::displayMidEntryErrorMessage(int errorId)
{
    if (m_handle->isRecording())
        ErrorHandler::reportError(errorId, nullptr, true);
    // The entry is abandoned: the sequence before it is shown and announced.
    abortQuasiSequence();
}

void QuasiLineEditReceiver::storeEnteredSequence()
{
    AbstractQuasiLineEdit::storeEnteredSequence();
    Q_EMIT signalQuasiSequenceEntered(m_enteredSequence);
}

} // namespace Receiver

#include "moc_QuasiLineEditReceiver.cpp"
