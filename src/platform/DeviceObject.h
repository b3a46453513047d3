#pragma once
// A device of the in-process device namespace: what it does when a file is
// opened on it, cleaned up and closed, and with each device request.
#include "platform/IoRequest.h"

#include <memory>

namespace Platform {

class DeviceObject
{
public:
    virtual ~DeviceObject() = default;

    // Only one file may be open on an exclusive device at a time.
    virtual bool isExclusive() const { return true; }
    // A file is being opened; a failure status refuses the open.
    virtual NtStatus fileCreate() { return kStatusSuccess; }
    // The last handle of the file is going away (its requests are cancelled first).
    virtual void fileCleanup() {}
    virtual void fileClose() {}
    // Takes a request; the device completes it now or later.
    virtual void deviceControl(const std::shared_ptr<IoRequest>& request) = 0;
};

} // namespace Platform
