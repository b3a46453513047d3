#pragma once
// A handle on a device of the in-process device namespace, opened for
// overlapped requests: each control request is issued at once and completes
// later on any thread; deviceControl issues one and waits for it. Closing
// the handle completes every request still outstanding with error 995.
// Requests may be issued from several threads at the same time, also while
// another thread closes the handle.
//
//   Smartcard::AsyncDevice device;
//   if (device.open("\\\\.\\kvrscctl") == 0)
//       error = device.deviceControl(code, nullptr, 0, out.data(), out.size(), &returned);
#include "platform/DeviceNamespace.h"
#include "platform/NtStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Smartcard {

class AsyncDevice
{
public:
    explicit AsyncDevice(Platform::DeviceNamespace& deviceNamespace = Platform::DeviceNamespace::instance());
    ~AsyncDevice();
    AsyncDevice(const AsyncDevice&) = delete;
    AsyncDevice& operator=(const AsyncDevice&) = delete;

    // 0 on success; 183 when already open; else the namespace's error (2 for
    // a device nobody added, 32 when another handle holds it).
    uint32_t open(const std::string& path);
    void close();
    bool isOpen() const;

    // Issues one request; the request is the overlapped one, to be waited on
    // with result(). Null with error 6 when the handle is closed.
    std::shared_ptr<Platform::IoRequest> issue(uint32_t code, std::vector<uint8_t> input, size_t outputLength,
                                               uint32_t& error);
    // Waits for an issued request: 0 with its output copied (at most
    // outputLength bytes) and its byte count given, or the error code that
    // its completion status stands for.
    static uint32_t result(const Platform::IoRequest& request, uint8_t* output, size_t outputLength,
                           size_t* bytesReturned);
    // One request, issued and waited for.
    uint32_t deviceControl(uint32_t code, const uint8_t* input, size_t inputLength, uint8_t* output,
                           size_t outputLength, size_t* bytesReturned);

    // The error code a failed control request reports for a completion status.
    static uint32_t errorFromStatus(Platform::NtStatus status);

private:
    Platform::DeviceNamespace& m_namespace;
    mutable std::mutex m_mutex;
    std::shared_ptr<Platform::DeviceFile> m_file;
    std::vector<std::weak_ptr<Platform::IoRequest>> m_issued;
};

} // namespace Smartcard
