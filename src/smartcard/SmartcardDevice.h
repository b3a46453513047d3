#pragma once
// The device client on the smart-card filter's control device "\\.\kvrscctl":
// connect fetches the 104-byte reader description, reader requests go down
// unchanged, and each get-response waits for the next response record (up
// to 16 + 16384 bytes). Constructed closed; every failure is logged with its
// error code.
#include "smartcard/AsyncDevice.h"
#include "smartcard/ISmartcardDevice.h"

#include <cstddef>

namespace Smartcard {

class SmartcardDevice : public ISmartcardDevice
{
public:
    // Room for the largest response record: its header and 16384 data bytes.
    static const size_t kResponseBufferSize;

    explicit SmartcardDevice(
        Platform::DeviceNamespace& deviceNamespace = Platform::DeviceNamespace::instance());
    ~SmartcardDevice() override;

    bool connect(std::vector<uint8_t>& handshake) override;
    void disconnect() override;
    void issueDeviceRequest(const std::vector<uint8_t>& request) override;
    uint32_t issueGetDeviceResponse(std::vector<uint8_t>& response) override;

    // True when the device is open afterwards (an already open one logs 183).
    bool openDevice();
    void closeDevice();
    bool issueConnect(std::vector<uint8_t>& handshake);
    bool isOpen() const { return m_device.isOpen(); }

private:
    void handleConnectResponse(const std::vector<uint8_t>& description, std::vector<uint8_t>& handshake);

    AsyncDevice m_device;
};

} // namespace Smartcard
