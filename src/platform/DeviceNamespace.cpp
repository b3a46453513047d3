/*
 * Maps names to devices and counts the files open on each, which is how exclusive devices are kept
 * to one file. open raises the count and hands out a DeviceFile, whose close brings it back down
 * through release. The map is guarded by m_mutex, which is not held while a device's fileCreate
 * runs.
 */
#include "platform/DeviceNamespace.h"

#include "platform/WinError.h"

#include <utility>

namespace Platform {

DeviceNamespace& DeviceNamespace::instance()
{
    static DeviceNamespace deviceNamespace;
    return deviceNamespace;
}

// Strips the four-character prefix, so "\\.\abc" and "abc" name the same device. add and remove
// use their name unstripped, so they need the bare form.
std::string DeviceNamespace::nameOf(const std::string& path)
{
    static const std::string prefix = "\\\\.\\";
    if (path.compare(0, prefix.size(), prefix) == 0)
        return path.substr(prefix.size());
    return path;
}

uint32_t DeviceNamespace::add(const std::string& name, std::shared_ptr<DeviceObject> device)
{
    if (name.empty() || !device)
        return kErrorInvalidParameter;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_devices.count(name))
        return kErrorAlreadyExists;
    m_devices[name].device = std::move(device);
    return kErrorSuccess;
}

void DeviceNamespace::remove(const std::string& name, const DeviceObject* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(name);
    // The pointer check keeps a late removal from taking out another device since added under the
    // name.
    if (it != m_devices.end() && it->second.device.get() == device)
        m_devices.erase(it);
}

bool DeviceNamespace::contains(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.count(nameOf(name)) != 0;
}

uint32_t DeviceNamespace::open(const std::string& path, std::unique_ptr<DeviceFile>& file)
{
    file.reset();
    const std::string name = nameOf(path);
    std::shared_ptr<DeviceObject> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_devices.find(name);
        if (it == m_devices.end())
            return kErrorFileNotFound;
        if (it->second.device->isExclusive() && it->second.openFiles > 0)
            return kErrorSharingViolation;
        // Counted before fileCreate, so a second open of an exclusive device is refused while the
        // first is still in progress; a refusal by the device gives the count back.
        ++it->second.openFiles;
        device = it->second.device;
    }
    if (device->fileCreate() != kStatusSuccess) {
        release(name, device.get());
        return kErrorAccessDenied;
    }
    file.reset(new DeviceFile(*this, name, device));
    return kErrorSuccess;
}

void DeviceNamespace::release(const std::string& name, const DeviceObject* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(name);
    // The name may have been removed or given to another device since the open, and then its count
    // must not change. The zero check keeps the unsigned count from wrapping.
    if (it != m_devices.end() && it->second.device.get() == device && it->second.openFiles > 0)
        --it->second.openFiles;
}

} // namespace Platform
