#pragma once
// The process's USB receiver: it owns the two handles on the USB redirection
// driver (one for requests, one for the monitor's waits), converts messages
// between the wire form and the driver's form, and knows which USB device
// session currently has redirection. Only that session's messages reach the
// driver, and the driver's messages go to it alone.
//
//   WinPhysicalUsbReceiver& usb = WinPhysicalUsbReceiver::instance();
//   usb.AddConnection(sessionId, connection);
//   usb.enableConnection(true, sessionId);    // acquire, start, monitor
//   usb.receiveMsg(connection.get(), bytes, size);
//   usb.enableConnection(false, sessionId);   // stop, release, close
//
// Locks, outermost first: the session's mutex, the switch mutex (held by
// enableConnection), the receiver's mutex, the translator mutex; a
// connection's own mutex is taken by the monitor with none of these held.
#include "usb/IUsbDriver.h"
#include "usb/PusbTranslator.h"
#include "usb/UsbConnection.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace KvrUsb {

class MsgMonitor;

class WinPhysicalUsbReceiver
{
public:
    // Messages are converted only when forceTranslation is set.
    WinPhysicalUsbReceiver(std::shared_ptr<IUsbDriver> driver, bool forceTranslation);
    ~WinPhysicalUsbReceiver();
    WinPhysicalUsbReceiver(const WinPhysicalUsbReceiver&) = delete;
    WinPhysicalUsbReceiver& operator=(const WinPhysicalUsbReceiver&) = delete;

    // The process's receiver, on the driver's character device; never
    // destroyed.
    static WinPhysicalUsbReceiver& instance();

    // A message from the Sender is taken only as 12 to 528384 bytes whose
    // total length field says exactly that.
    static bool isValidMessage(const unsigned char* message, std::size_t size);
    // isValidMessage, with an ERROR line naming the caller for a refused one.
    static bool acceptMessage(const char* caller, const unsigned char* message, std::size_t size);

    // Replaces the driver and the translator; ignored while redirection is on.
    void configure(std::shared_ptr<IUsbDriver> driver, bool forceTranslation);

    void AddConnection(const std::string& sessionId, std::shared_ptr<UsbConnection> connection);
    void RemoveConnection(const std::string& sessionId);
    // When connection is the current one there is none afterwards.
    void clearCurrentConnection(const UsbConnection* connection);
    // The connection registered under sessionId (if any) becomes current;
    // then redirection is switched.
    void enableConnection(bool enable, const std::string& sessionId);
    // Enabling opens, acquires and starts the driver and starts the monitor;
    // while redirection is on it changes nothing more. Disabling stops the
    // monitor and releases and closes the driver.
    void enableConnection(bool enable);
    bool isRedirecting() const;
    std::shared_ptr<UsbConnection> currentConnection() const;

    // A message from the Sender for the driver, sent by connection's session.
    void receiveMsg(const UsbConnection* connection, const unsigned char* message, std::size_t size);

    // For the monitor: a conversion under the translator mutex, and a
    // message handed to the current session.
    const unsigned char* translate(const unsigned char* message, std::size_t size, int direction);
    void sendUp(const unsigned char* message, std::size_t size);

private:
    void closeHandles();

    std::mutex m_switchMutex;
    std::unique_ptr<MsgMonitor> m_monitor;
    mutable std::mutex m_mutex;
    std::unique_ptr<UsbDriverHandle> m_requests;
    std::unique_ptr<UsbDriverHandle> m_waits;
    std::shared_ptr<IUsbDriver> m_driver;
    std::mutex m_translatorMutex;
    std::unique_ptr<PusbTranslator> m_translator;
    std::shared_ptr<UsbConnection> m_current;
    std::map<std::string, std::shared_ptr<UsbConnection>> m_connections;
};

} // namespace KvrUsb
