#pragma once
// A line edit that records a hot-key sequence typed on the physical keyboard
// ("LShift Down, Space Down, Space Up") instead of ordinary text. The keys are
// caught and named by its SpecialKeyHandle, which also holds the rules of a
// valid sequence; the edit shows the growing sequence and ends the entry.
//
// The edit is disabled while idle. slotCreateQuasiSequence() enables and
// focuses it and starts recording; the entry ends when the handle says so (the
// sequence is stored and the focus dropped, which disables the edit again),
// or when the focus leaves while recording (the partial text stays visible,
// nothing is stored). GUI thread only.
#include <QLineEdit>
#include <QString>

#include <memory>

namespace Receiver {

class SpecialKeyHandle;

class AbstractQuasiLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    // handle: the recording handle; null makes the edit's own.
    explicit AbstractQuasiLineEdit(QWidget* parent = nullptr,
                                   std::shared_ptr<SpecialKeyHandle> handle = nullptr);
    ~AbstractQuasiLineEdit() override;

    // The last sequence taken from the handle when an entry ended.
    QString enteredSequence() const { return m_enteredSequence; }
    SpecialKeyHandle* handle() const { return m_handle.get(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void signalQuasiSequenceEntered(const QString& sequence);

public Q_SLOTS:
    // Shows the text as the sequence without recording, and drops the focus.
    virtual void setQuasiSequenceText(const QString& text);
    virtual void slotCreateQuasiSequence();
    virtual void slotBeginQuasiSequence();
    virtual void slotEndQuasiSequence();
    virtual void slotAddTextToSequence();
    virtual void displayMidEntryErrorMessage(int errorId) = 0;

protected:
    // Takes the handle's text as the entered sequence.
    virtual void storeEnteredSequence();
    // Ends an entry the handle rejected: the sequence before it is shown
    // again and the entry ends as any other does.
    void abortQuasiSequence();
    // Connects the handle's signals to the edit, each once.
    virtual void connectHandle();

    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    QString m_enteredSequence;
    std::shared_ptr<SpecialKeyHandle> m_handle;
};

} // namespace Receiver
