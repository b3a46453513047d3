/*
 * Switches USB redirection on and off and carries messages both ways while it is on. A non-null
 * m_monitor means redirection is on, and both driver handles are then open. Downward, receiveMsg
 * checks a message, converts it if its type needs that, and sends it on the request handle.
 * Upward, the monitor works on the second handle and calls translate and sendUp, so whoever waits
 * for the monitor to end must not hold m_mutex.
 */
#include "usb/WinPhysicalUsbReceiver.h"

#include "core/Log.h"
#include "session/UsbSession.h"
#include "usb/CharDeviceUsbDriver.h"
#include "usb/LittleEndian.h"
#include "usb/MsgMonitor.h"

namespace KvrUsb {

namespace {

// receiveMsg reads words at offsets 4 and 8, so twelve bytes is the least it can work with.
const std::size_t kShortestMessage = 12; // total length, word 1, type

} // namespace

WinPhysicalUsbReceiver::WinPhysicalUsbReceiver(std::shared_ptr<IUsbDriver> driver, bool forceTranslation)
    : m_driver(std::move(driver)),
      m_translator(new PusbTranslator(UrbTranslator::kBufferSize, forceTranslation))
{
}

WinPhysicalUsbReceiver::~WinPhysicalUsbReceiver()
{
    {
        // With no current connection, sendUp drops whatever the monitor still delivers during the
        // shutdown.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current.reset();
    }
    // Disabling needs a current connection; without one, stop directly.
    std::unique_ptr<MsgMonitor> monitor;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        monitor = std::move(m_monitor);
        std::size_t returned = 0;
        if (monitor && m_requests)
            m_requests->control(UsbDriverHandle::kStop, nullptr, 0, nullptr, 0, returned);
    }
    // Destroyed with m_mutex free, since sendUp takes that mutex, and before closeHandles, since
    // the monitor was given a reference to *m_waits.
    monitor.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    closeHandles();
}

WinPhysicalUsbReceiver& WinPhysicalUsbReceiver::instance()
{
    // The driver gets a function for the path, so driverPath is not called here but when the
    // driver asks for it.
    static WinPhysicalUsbReceiver* receiver = new WinPhysicalUsbReceiver(
        std::make_shared<CharDeviceUsbDriver>([] { return Receiver::UsbSession::driverPath(); }), false);
    return *receiver;
}

bool WinPhysicalUsbReceiver::isValidMessage(const unsigned char* message, std::size_t size)
{
    // The size is tested before readLe32, so the four length bytes are there to read. A 16-byte
    // buffer passes only if its first word is 16; trailing bytes are refused just as a cut-off
    // message is.
    return message != nullptr && size >= kShortestMessage && size <= UrbTranslator::kBufferSize &&
           readLe32(message) == size;
}

bool WinPhysicalUsbReceiver::acceptMessage(const char* caller, const unsigned char* message, std::size_t size)
{
    if (isValidMessage(message, size))
        return true;
    QX_LOG_ERROR(caller << " - refused a message of " << size << " bytes whose length field says "
                        << (message != nullptr && size >= 4 ? readLe32(message) : 0));
    return false;
}

void WinPhysicalUsbReceiver::configure(std::shared_ptr<IUsbDriver> driver, bool forceTranslation)
{
    // Waits out a disable in progress: that has already emptied m_monitor but still needs the open
    // handles, so the test below would not be enough alone.
    std::lock_guard<std::mutex> switching(m_switchMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_monitor)
        return;
    closeHandles();
    m_driver = std::move(driver);
    std::lock_guard<std::mutex> translating(m_translatorMutex);
    m_translator.reset(new PusbTranslator(UrbTranslator::kBufferSize, forceTranslation));
}

void WinPhysicalUsbReceiver::AddConnection(const std::string& sessionId,
                                           std::shared_ptr<UsbConnection> connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second registration under the same id replaces the first, but m_current keeps the old
    // connection until enableConnection picks the new one.
    m_connections[sessionId] = std::move(connection);
}

void WinPhysicalUsbReceiver::RemoveConnection(const std::string& sessionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_current holds its own reference, so removing the registration does not end its turn;
    // clearCurrentConnection does that.
    m_connections.erase(sessionId);
}

void WinPhysicalUsbReceiver::clearCurrentConnection(const UsbConnection* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The comparison keeps a departing session from clearing another session that has become
    // current since.
    if (m_current.get() == connection)
        m_current.reset();
}

void WinPhysicalUsbReceiver::enableConnection(bool enable, const std::string& sessionId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_connections.find(sessionId);
        if (found != m_connections.end())
            m_current = found->second;
    }
    // Called after m_mutex is released, because the overload locks m_switchMutex first and then
    // m_mutex, which is not recursive.
    enableConnection(enable);
}

bool WinPhysicalUsbReceiver::isRedirecting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_monitor != nullptr;
}

std::shared_ptr<UsbConnection> WinPhysicalUsbReceiver::currentConnection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

void WinPhysicalUsbReceiver::closeHandles()
{
    // Callers hold m_mutex, and no monitor may still be using m_waits.
    m_requests.reset();
    m_waits.reset();
}

void WinPhysicalUsbReceiver::enableConnection(bool enable)
{
    std::lock_guard<std::mutex> switching(m_switchMutex);
    std::size_t returned = 0;
    if (enable) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_current || m_monitor)
            return;
        if (!m_requests) {
            m_requests = m_driver ? m_driver->open() : nullptr;
            // Both handles open or neither: if the second open fails, the first is closed again,
            // so testing m_requests below covers both.
            m_waits = m_requests ? m_driver->open() : nullptr;
            if (!m_waits)
                closeHandles();
        }
        if (!m_requests) {
            QX_LOG_ERROR("KvrUsb::WinPhysicalUsbReceiver::enableConnection"
                         << " - unable to open kvrpusbh driver");
            return;
        }
        if (m_requests->control(UsbDriverHandle::kAcquire, nullptr, 0, nullptr, 0, returned) != 0) {
            QX_LOG_WARN("Receiver cannot enable USB. Does some other Receiver have USB enabled?");
            closeHandles();
            return;
        }
        std::unique_ptr<MsgMonitor> monitor;
        if (m_requests->control(UsbDriverHandle::kStart, nullptr, 0, nullptr, 0, returned) == 0) {
            monitor.reset(new MsgMonitor(*this, *m_waits));
            if (!monitor->start())
                monitor.reset();
        }
        // Reached when kStart fails as well as when the thread does not start. The driver is
        // already acquired by then, so it is released before the handles close.
        if (!monitor) {
            QX_LOG_ERROR("KvrUsb::WinPhysicalUsbReceiver::enableConnection"
                         << " - thread creation failed");
            m_requests->control(UsbDriverHandle::kRelease, nullptr, 0, nullptr, 0, returned);
            closeHandles();
            return;
        }
        m_monitor = std::move(monitor);
        return;
    }

    std::unique_ptr<MsgMonitor> monitor;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_current || !m_monitor)
            return;
        // From here isRedirecting is false and receiveMsg drops messages, though the handles stay
        // open until the monitor has ended.
        monitor = std::move(m_monitor);
        // STOP completes the monitor's wait; sent under the mutex, so the
        // request handle carries one request at a time.
        m_requests->control(UsbDriverHandle::kStop, nullptr, 0, nullptr, 0, returned);
    }
    monitor->requestStop();
    // Joined without m_mutex, as the monitor's thread may be waiting for it in sendUp. The switch
    // mutex is still held, so nobody reopens or replaces the handles meanwhile.
    monitor->join();
    monitor.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests->control(UsbDriverHandle::kRelease, nullptr, 0, nullptr, 0, returned);
    closeHandles();
}

void WinPhysicalUsbReceiver::receiveMsg(const UsbConnection* connection, const unsigned char* message,
                                        std::size_t size)
{
    if (!acceptMessage("KvrUsb::WinPhysicalUsbReceiver::receiveMsg", message, size))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null is tested on its own because it would otherwise equal an empty m_current.
    if (connection == nullptr || connection != m_current.get()) {
        QX_LOG_ERROR("Bad channel in WinPhysicalUsbReceiver::ReceiveMsg");
        return;
    }
    if (!m_monitor)
        return; // the current session's message while redirection is off
    if (readLe32(message + 4) > 1)
        return;
    const unsigned char* converted = message;
    const std::uint32_t type = readLe32(message + 8);
    // Only type 3 is converted; types 2 and 4 go down as they came.
    if (type == 3) {
        {
            std::lock_guard<std::mutex> translating(m_translatorMutex);
            converted = m_translator->translate(message, size, UrbTranslator::kToDriver);
        }
        if (converted == nullptr) {
            QX_LOG_ERROR("KvrUsb::WinPhysicalUsbReceiver::receiveMsg"
                         << " - protocol to kernel translator failed");
            return;
        }
    } else if (type != 2 && type != 4) {
        QX_LOG_ERROR("Unknown msg_type in WinPhysicalUsbReceiver::ReceiveMsg");
    }
    std::size_t returned = 0;
    // The size comes from the converted message's own length field, as conversion may change it.
    // m_mutex is held throughout, which keeps the handle open and free of a second request.
    if (m_requests->control(UsbDriverHandle::kDownDataAvailable, converted, readLe32(converted), nullptr, 0,
                            returned) != 0)
        QX_LOG_ERROR("IOCTL_KVPUSB_SHM_DOWN_DATA_AVAILABLE failed in WinPhysicalUsbReceiver::ReceiveMsg");
}

const unsigned char* WinPhysicalUsbReceiver::translate(const unsigned char* message, std::size_t size,
                                                       int direction)
{
    std::lock_guard<std::mutex> translating(m_translatorMutex);
    return m_translator->translate(message, size, direction);
}

void WinPhysicalUsbReceiver::sendUp(const unsigned char* message, std::size_t size)
{
    // The shared copy keeps the connection alive while m_mutex is free during send. If the session
    // has detached, send returns false and the message is dropped.
    std::shared_ptr<UsbConnection> current = currentConnection();
    if (current)
        current->send(message, size);
}

} // namespace KvrUsb
