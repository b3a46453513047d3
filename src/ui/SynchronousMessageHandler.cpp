#include "ui/SynchronousMessageHandler.h"

#include "ui/ErrorEvent.h"

namespace Receiver {

ErrorHandler::SynchronousMessageHandler::SynchronousMessageHandler(int code, QWidget* parent)
    : m_code(code), m_parent(parent)
{
}

void ErrorHandler::SynchronousMessageHandler::run()
{
    // Made here, on the GUI thread, on first use; it shows nothing itself.
    ErrorHandler::handler(ErrorHandler::Synchronous);
    ErrorHandler::showMessage(ErrorEvent(m_code, m_parent.data()));
}

} // namespace Receiver

#include "moc_SynchronousMessageHandler.cpp"
