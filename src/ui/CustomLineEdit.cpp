/*
 * Opens the on-screen keyboard on a left-button release and closes it through the application-wide
 * focus signal.
 */
#include "ui/CustomLineEdit.h"

#include "ui/TouchKeyboardEnvironment.h"

#include <QApplication>
#include <QMouseEvent>

CustomLineEdit::CustomLineEdit(QWidget* parent) : QLineEdit(parent)
{
    // Decided once, at construction; touch support appearing later does not connect this edit.
    if (Receiver::TouchKeyboardEnvironment::isTouchEnabled())
        connect(qApp, &QApplication::focusChanged, this, &CustomLineEdit::slotManageVirtualKeyboardHiding);
}

bool CustomLineEdit::isKeyboardEditable(const QWidget* widget)
{
    if (!widget)
        return false;
    // Compares the exact class name, so a subclass with its own Q_OBJECT does not count.
    const QLatin1String className(widget->metaObject()->className());
    if (className == QLatin1String("CustomLineEdit") || className == QLatin1String("CustomSpinBox"))
        return true;
    return className == QLatin1String("QComboBox") && !widget->findChildren<CustomLineEdit*>().isEmpty();
}

void CustomLineEdit::slotManageVirtualKeyboardHiding(QWidget* old, QWidget* now)
{
    // Moving between two editable widgets keeps the keyboard open; moving to a push button or to
    // no widget closes it.
    if (isKeyboardEditable(old) && (!now || !isKeyboardEditable(now)))
        Receiver::TouchKeyboardEnvironment::keyboard().close();
}

void CustomLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && Receiver::TouchKeyboardEnvironment::isTouchEnabled())
        Receiver::TouchKeyboardEnvironment::keyboard().launch();
    QLineEdit::mouseReleaseEvent(event);
}

#include "moc_CustomLineEdit.cpp"
