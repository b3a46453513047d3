#pragma once
// The program's error reporter: shows error codes through the error handler
// on the GUI thread. An asynchronous report is queued and the caller goes
// on; a synchronous one from another thread waits until the user has closed
// the message (it gives up when the receiver shuts down).
// The Sender's notifications go to the notification boxes, one per session.
#include "director/IErrorReporter.h"

#include <memory>

namespace Receiver {

class NotificationBoxes;

class GuiErrorReporter : public IErrorReporter
{
public:
    GuiErrorReporter();
    ~GuiErrorReporter() override;

    void reportError(int code, QWidget* parent, bool asynchronous) override;
    void reportErrorUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting) override;
    // Shown only while error dialogs are on: a code of 1 or more with the
    // Sender's text, otherwise the handler's own text for the code.
    void postMessage(int sessionId, int code, const std::string& text, QWidget* parent) override;

private:
    std::shared_ptr<NotificationBoxes> m_notifications;
};

} // namespace Receiver
