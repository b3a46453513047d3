/*
 * Forwards messages to a session it does not own. Because send holds the mutex across SendMsg, a
 * SendMsg that called detach on the same connection would block on itself.
 */
#include "usb/UsbConnection.h"

namespace KvrUsb {

UsbConnection::UsbConnection(UsbMessageTarget* session, std::string sessionId)
    : m_session(session), m_sessionId(std::move(sessionId))
{
}

bool UsbConnection::send(const unsigned char* message, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_session == nullptr)
        return false;
    m_session->SendMsg(message, size);
    return true;
}

void UsbConnection::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_session = nullptr;
}

} // namespace KvrUsb
