#pragma once
// Where the smart-card response worker hands what the control device gives.
#include <cstdint>
#include <vector>

namespace Smartcard {

class IResponseHandler
{
public:
    // A response record (on the worker thread).
    virtual void onDeviceResponse(const std::vector<uint8_t>& response) = 0;
    // The reader description, once the worker started.
    virtual void onHandshakeRequest(const std::vector<uint8_t>& handshake) = 0;
    // The response channel failed while running (on the worker thread).
    virtual void onDeviceError() = 0;
    virtual ~IResponseHandler() = default;
};

} // namespace Smartcard
