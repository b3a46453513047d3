#pragma once
// An open file on a device of the in-process device namespace. Requests are
// asynchronous: each returns the request, which completes later on any thread.
// Closing cancels the requests still outstanding, then cleans up and closes
// the file on the device and frees it for the next open. Destruction closes.
#include "platform/DeviceObject.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class DeviceNamespace;

class DeviceFile
{
public:
    DeviceFile(DeviceNamespace& deviceNamespace, std::string name, std::shared_ptr<DeviceObject> device);
    ~DeviceFile();
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    // Sends a device I/O-control request; null once the file is closed.
    std::shared_ptr<IoRequest> deviceControl(uint32_t code, std::vector<uint8_t> input, size_t outputLength);
    // Cancels every outstanding request of this file.
    void cancelAll();
    void close();
    bool isOpen() const;

private:
    std::vector<std::shared_ptr<IoRequest>> outstanding();

    DeviceNamespace& m_namespace;
    const std::string m_name;
    mutable std::mutex m_mutex;
    std::shared_ptr<DeviceObject> m_device;
    std::vector<std::weak_ptr<IoRequest>> m_requests;
};

} // namespace Platform
