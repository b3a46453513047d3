/*
 * Carries requests from a client to one device and keeps track of them so that they can be
 * cancelled. deviceControl records each request under m_mutex and then hands it to the device,
 * while close takes the device away, which ends further sending. Calls into the device and
 * cancellations run without the mutex, so a device that completes or calls back at once cannot
 * deadlock on it.
 */
#include "platform/DeviceFile.h"

#include "platform/DeviceNamespace.h"

#include <algorithm>
#include <utility>

namespace Platform {

DeviceFile::DeviceFile(DeviceNamespace& deviceNamespace, std::string name,
                       std::shared_ptr<DeviceObject> device)
    : m_namespace(deviceNamespace), m_name(std::move(name)), m_device(std::move(device))
{
}

DeviceFile::~DeviceFile()
{
    close();
}

std::shared_ptr<IoRequest> DeviceFile::deviceControl(uint32_t code, std::vector<uint8_t> input,
                                                     size_t outputLength)
{
    std::shared_ptr<DeviceObject> device;
    std::shared_ptr<IoRequest> request = IoRequest::deviceControl(code, std::move(input), outputLength);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_device)
            return nullptr;
        // This second reference keeps the device alive if close runs during the call below.
        device = m_device;
        // Finished and freed requests are dropped at each send, so the list does not grow with the
        // file's age. It holds weak references and keeps no request alive.
        m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                        [](const std::weak_ptr<IoRequest>& r) {
                                            std::shared_ptr<IoRequest> live = r.lock();
                                            return !live || live->isCompleted();
                                        }),
                         m_requests.end());
        m_requests.push_back(request);
    }
    device->deviceControl(request);
    return request;
}

// Returns strong references, so the requests outlive the lock and can be cancelled after it is
// released.
std::vector<std::shared_ptr<IoRequest>> DeviceFile::outstanding()
{
    std::vector<std::shared_ptr<IoRequest>> live;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::weak_ptr<IoRequest>& weak : m_requests) {
        std::shared_ptr<IoRequest> request = weak.lock();
        if (request && !request->isCompleted())
            live.push_back(request);
    }
    return live;
}

void DeviceFile::cancelAll()
{
    for (const std::shared_ptr<IoRequest>& request : outstanding())
        request->cancel();
}

void DeviceFile::close()
{
    std::shared_ptr<DeviceObject> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken under the lock, so of several closes only one finds the device and does the
        // clean-up; the others return.
        device = std::move(m_device);
        m_device.reset();
    }
    if (!device)
        return;
    cancelAll();
    device->fileCleanup();
    device->fileClose();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }
    m_namespace.release(m_name, device.get());
}

bool DeviceFile::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device != nullptr;
}

} // namespace Platform
