#pragma once
// Shows error codes and Sender notifications to the user. Callable from any
// thread: an asynchronous report returns at once; a synchronous one returns
// after the user has closed the message (or at shutdown).
#include <QString>

class QWidget;

namespace Receiver {

class IErrorReporter
{
public:
    virtual ~IErrorReporter() = default;
    virtual void reportError(int code, QWidget* parent, bool asynchronous) = 0;
    virtual void postMessage(int code, const QString& text, QWidget* parent) = 0;
};

} // namespace Receiver
