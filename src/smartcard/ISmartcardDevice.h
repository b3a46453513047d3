#pragma once
// The receiver's client of the smart-card filter's control device, as the
// response worker uses it.
#include <cstdint>
#include <vector>

namespace Smartcard {

class ISmartcardDevice
{
public:
    // Opens the control device and fetches the reader description into the
    // handshake; false (and closed) when either fails.
    virtual bool connect(std::vector<uint8_t>& handshake) = 0;
    virtual void disconnect() = 0;
    // Hands a reader request record down; the outcome is only logged.
    virtual void issueDeviceRequest(const std::vector<uint8_t>& request) = 0;
    // Waits for the next response record: 0 with the record, else the error.
    virtual uint32_t issueGetDeviceResponse(std::vector<uint8_t>& response) = 0;
    virtual ~ISmartcardDevice() = default;
};

} // namespace Smartcard
