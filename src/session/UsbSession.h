#pragma once
// The USB sub-session of a connected session: holds the USB device session
// and whether redirection is switched on for it.
#include "session/DeviceSubSession.h"

#include <string>

namespace Receiver {

class UsbSession : public DeviceSubSession
{
public:
    explicit UsbSession(IReceiverSession* session);
    ~UsbSession() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    std::string getSessionName();
    // The device session's id: the key of its USB switch.
    std::string getSessionId();

    // Whether the USB redirection driver opens (its device file, by default
    // "/dev/kvrpusbh").
    static bool isSupported();
    static void setDriverPath(const std::string& path);
    static std::string driverPath();

private:
    bool m_enabled = false;
};

} // namespace Receiver
