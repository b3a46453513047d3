#pragma once
// One report for the error handler: an error code (code form) or a
// notification of the Sender with its id and text (text form), and the widget
// over which the message belongs (may be null, or go away before the message
// is shown).
#include "core/CustomEvent.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace Receiver {

class ErrorEvent : public Utilities::CustomEvent<ErrorEvent>
{
public:
    // Code form.
    ErrorEvent(int code, QWidget* parent) : code(code), parent(parent), isCode(true) {}
    // Text form.
    ErrorEvent(int notificationId, const QString& text, QWidget* parent)
        : notificationId(notificationId), text(text), parent(parent), isCode(false)
    {
    }

    int notificationId = 0;
    QString text;
    int code = 0;
    QPointer<QWidget> parent;
    bool isCode = true;
};

} // namespace Receiver
