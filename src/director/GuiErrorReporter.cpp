/*
 * Passes error codes to the static ErrorHandler and Sender notifications to the NotificationBoxes
 * object it holds, with arguments unchanged.
 */
#include "director/GuiErrorReporter.h"

#include "director/NotificationBoxes.h"
#include "ui/ErrorHandler.h"

namespace Receiver {

// Defined here because make_shared needs the complete NotificationBoxes type, which the header
// only forward-declares.
GuiErrorReporter::GuiErrorReporter() : m_notifications(std::make_shared<NotificationBoxes>()) {}

GuiErrorReporter::~GuiErrorReporter() = default;

void GuiErrorReporter::reportError(int code, QWidget* parent, bool asynchronous)
{
    ErrorHandler::reportError(code, parent, asynchronous);
}

void GuiErrorReporter::reportErrorUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting)
{
    ErrorHandler::reportErrorUnless(code, parent, stopWaiting);
}

void GuiErrorReporter::postMessage(int sessionId, int code, const std::string& text, QWidget* parent)
{
    // Nothing is filtered here: codes below 1 and empty texts are handed on too.
    m_notifications->post(sessionId, code, text, parent);
}

} // namespace Receiver
