#pragma once
// Where the messages the driver sends up go: the USB device session, which
// passes them to the Sender.
#include <cstddef>

namespace KvrUsb {

class UsbMessageTarget
{
public:
    virtual ~UsbMessageTarget() = default;
    // message holds size bytes, its total length field among them.
    virtual void SendMsg(const unsigned char* message, std::size_t size) = 0;
};

} // namespace KvrUsb
