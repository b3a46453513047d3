#include "ui/CustomLineEdit.h"

#include <QGuiApplication>
#include <QInputMethod>

CustomLineEdit::CustomLineEdit(QWidget* parent) : QLineEdit(parent) {}

void CustomLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (QInputMethod* inputMethod = QGuiApplication::inputMethod())
        inputMethod->hide();
}
