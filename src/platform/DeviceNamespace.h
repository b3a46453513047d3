#pragma once
// The in-process device namespace: drivers add their devices by name, clients
// open them as "\\.\name" (or the bare name). Answers are the Windows codes:
// 2 for a name nobody added, 32 for an exclusive device that is already open,
// 183 for adding a name that is taken.
#include "platform/DeviceFile.h"
#include "platform/DeviceObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Platform {

class DeviceNamespace
{
public:
    static DeviceNamespace& instance();

    DeviceNamespace() = default;
    DeviceNamespace(const DeviceNamespace&) = delete;
    DeviceNamespace& operator=(const DeviceNamespace&) = delete;

    uint32_t add(const std::string& name, std::shared_ptr<DeviceObject> device);
    // Removes the name when it still stands for that device; open files keep
    // their device until they close.
    void remove(const std::string& name, const DeviceObject* device);
    bool contains(const std::string& name) const;
    uint32_t open(const std::string& path, std::unique_ptr<DeviceFile>& file);

    // A file of the device closed (DeviceFile).
    void release(const std::string& name, const DeviceObject* device);

private:
    struct Entry
    {
        std::shared_ptr<DeviceObject> device;
        unsigned openFiles = 0;
    };

    static std::string nameOf(const std::string& path);

    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_devices;
};

} // namespace Platform
