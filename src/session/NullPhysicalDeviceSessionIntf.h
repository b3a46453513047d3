#pragma once
// The do-nothing device: its only traffic is a greeting.
#include "session/DeviceSessionIntf.h"

namespace KvrCore {

class NullPhysicalDeviceSessionIntf : public virtual DeviceSessionIntf
{
public:
    // Sends the greeting one-way to the Sender's peer (enabled and connected only).
    virtual void helloWorld() = 0;
    // Prints the greeting on standard output.
    virtual void printHelloWorld() = 0;
};

typedef IceUtil::Handle<NullPhysicalDeviceSessionIntf> NullPhysicalDeviceSessionIntfPtr;

} // namespace KvrCore
