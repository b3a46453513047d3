/*
 * Shields the event loop from exceptions thrown in handlers: notify() sorts them by type, and
 * m_escaped carries the fatal one to takeEscapedException().
 */
#include "app/Application.h"

#include "app/ConnectionFailureException.h"
#include "core/Log.h"

namespace Receiver {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Utilities::ConnectionFailureException& e) {
        QX_LOG_DEBUG("ReceiverApplication::run " << e);
    } catch (...) {
        // Handlers may still throw while the loop winds down; the first exception is kept.
        if (!m_escaped)
            m_escaped = std::current_exception();
        QCoreApplication::exit(1);
    }
    return false;
}

std::exception_ptr Application::takeEscapedException()
{
    std::exception_ptr escaped = m_escaped;
    // Cleared so that a second call returns null.
    m_escaped = nullptr;
    return escaped;
}

} // namespace Receiver

#include "moc_Application.cpp"
