#include "ui/AbstractQuasiLineEdit.h"

#include "core/KeyMessageEvent.h"
#include "input/keybd/SpecialKeyHandle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace Receiver {

AbstractQuasiLineEdit::AbstractQuasiLineEdit(QWidget* parent, std::shared_ptr<SpecialKeyHandle> handle)
    : QLineEdit(parent), m_handle(handle ? std::move(handle) : std::make_shared<SpecialKeyHandle>())
{
    setEnabled(false);
    AbstractQuasiLineEdit::connectHandle();
    installEventFilter(this);
    m_handle->setRecording(false);
}

AbstractQuasiLineEdit::~AbstractQuasiLineEdit()
{
    removeEventFilter(this);
    disconnect(m_handle.get(), nullptr, this, nullptr);
}

void AbstractQuasiLineEdit::connectHandle()
{
    connect(m_handle.get(), &SpecialKeyHandle::signalBeginQuasiSequence, this,
            &AbstractQuasiLineEdit::slotBeginQuasiSequence, Qt::UniqueConnection);
    connect(m_handle.get(), &SpecialKeyHandle::signalEndQuasiSequence, this,
            &AbstractQuasiLineEdit::slotEndQuasiSequence, Qt::UniqueConnection);
    connect(m_handle.get(), &SpecialKeyHandle::signalAddTextToSequence, this,
            &AbstractQuasiLineEdit::slotAddTextToSequence, Qt::UniqueConnection);
}

void AbstractQuasiLineEdit::setQuasiSequenceText(const QString& text)
{
    setText(text);
    m_handle->setText(text);
    repaint();
    clearFocus();
}

void AbstractQuasiLineEdit::slotCreateQuasiSequence()
{
    if (!isEnabled())
        setEnabled(true);
    selectAll();
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_handle->setWindow(static_cast<QWidget*>(this));
    m_handle->createQuasiSequence();
}

void AbstractQuasiLineEdit::slotBeginQuasiSequence() {}

void AbstractQuasiLineEdit::slotEndQuasiSequence()
{
    m_handle->setRecording(false);
    storeEnteredSequence();
    clearFocus();
}

void AbstractQuasiLineEdit::slotAddTextToSequence()
{
    if (!m_handle->isRecording())
        return;
    setText(m_handle->text());
    repaint();
}

void AbstractQuasiLineEdit::storeEnteredSequence()
{
    m_enteredSequence = m_handle->text();
}

void AbstractQuasiLineEdit::abortQuasiSequence()
{
    m_handle->setEditFlag(true);
    m_handle->stopRecording();
    m_handle->restoreText();
    setText(m_handle->text());
    slotEndQuasiSequence();
}

namespace {

// A Tab press, as the edit's own key event or as a key message the hook
// posted; backward for Backtab or Tab with Shift held.
bool isTabPress(QEvent* event, bool heldShift, bool* backward)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        *backward = key == Qt::Key_Backtab;
        return key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
    if (!Utilities::KeyMessageEvent::isA(event))
        return false;
    const MSG& message = static_cast<Utilities::KeyMessageEvent*>(event)->message;
    *backward = heldShift;
    return (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && message.wParam == VK_TAB;
}

} // namespace

bool AbstractQuasiLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Alt and Space belong to the sequence, not to shortcuts.
        event->accept();
        return true;
    }
    bool backward = false;
    if (m_handle->isRecording() && isTabPress(event, m_handle->shiftCount() > 0, &backward)) {
        // Tab leaves the edit: the keyboard is let go and the focus moves on,
        // which abandons the entry.
        m_handle->stopRecording();
        focusNextPrevChild(!backward);
        return true;
    }
    if (m_handle->isRecording() && m_handle->handleEvent(event))
        return true;
    return QLineEdit::event(event);
}

bool AbstractQuasiLineEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::FocusOut && m_handle->isRecording()) {
        // The entry is abandoned: the partial text stays, nothing is stored.
        // The handle lets go of the keyboard and also forgets the modifiers
        // still held, so that the next entry starts afresh.
        m_handle->setEditFlag(true);
        m_handle->focusOutEvent(static_cast<QFocusEvent*>(event));
        deselect();
        clearFocus();
        setEnabled(false);
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void AbstractQuasiLineEdit::focusOutEvent(QFocusEvent* event)
{
    if (m_handle->editFlag())
        setEnabled(false);
    m_handle->focusOutEvent(event);
    QCoreApplication::processEvents();
    QLineEdit::focusOutEvent(event);
}

void AbstractQuasiLineEdit::focusInEvent(QFocusEvent* event)
{
    m_handle->focusInEvent(event);
    QLineEdit::focusInEvent(event);
}

void AbstractQuasiLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    m_handle->mouseReleaseEvent(event);
    QLineEdit::mouseReleaseEvent(event);
}

} // namespace Receiver

#include "moc_AbstractQuasiLineEdit.cpp"
