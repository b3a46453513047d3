#pragma once
// The registration of one USB device session with the USB receiver. The
// receiver and its monitor hold it shared; the session detaches itself
// before it goes, which waits for a message being handed to it, so a
// message never reaches a session that is being destroyed.
#include "usb/UsbMessageTarget.h"

#include <mutex>
#include <string>

namespace KvrUsb {

class UsbConnection
{
public:
    UsbConnection(UsbMessageTarget* session, std::string sessionId);

    const std::string& sessionId() const { return m_sessionId; }
    // Hands the message to the session; false once it is detached.
    bool send(const unsigned char* message, std::size_t size);
    void detach();

private:
    std::mutex m_mutex;
    UsbMessageTarget* m_session;
    const std::string m_sessionId;
};

} // namespace KvrUsb
