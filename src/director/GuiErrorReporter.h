#pragma once
// The program's error reporter: shows error codes through the error handler
// on the GUI thread. An asynchronous report is queued and the caller goes
// on; a synchronous one from another thread waits until the user has closed
// the message (it gives up when the receiver shuts down).
#include "director/IErrorReporter.h"

namespace Receiver {

class GuiErrorReporter : public IErrorReporter
{
public:
    void reportError(int code, QWidget* parent, bool asynchronous) override;
    // Shown only while error dialogs are on: a code of 1 or more with the
    // Sender's text, otherwise the handler's own text for the code.
    void postMessage(int code, const QString& text, QWidget* parent) override;
};

} // namespace Receiver
