/*
 * Issues control requests on a device handle and turns their completion status into an error code.
 * issue hands a request to the device and records it in m_issued; result waits for it, and
 * deviceControl does both in one call. m_mutex guards the handle and that list but is not held
 * while a request is issued or waited for, so close can run meanwhile. When the two race, either
 * close finds the request in the list or issue sees that the handle has changed and cancels it, so
 * no waiter is left behind.
 */
#include "smartcard/AsyncDevice.h"

#include "core/Log.h"
#include "platform/WinError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Smartcard {

using Platform::IoRequest;
using Platform::NtStatus;

namespace {

// Error codes of failed control requests that the platform's list lacks.
const uint32_t kErrorInvalidFunction = 1;
const uint32_t kErrorNotSupported = 50;
const uint32_t kErrorInsufficientBuffer = 122;
const uint32_t kErrorIoDevice = 1117;
const uint32_t kErrorNoMediaInDrive = 1112;
const uint32_t kErrorNoSystemResources = 1450;
const uint32_t kErrorDeviceRemoved = 1617;
const uint32_t kErrorInvalidDeviceState = 5023;

} // namespace

AsyncDevice::AsyncDevice(Platform::DeviceNamespace& deviceNamespace) : m_namespace(deviceNamespace) {}

AsyncDevice::~AsyncDevice()
{
    close();
}

// The mutex is held across the namespace's open, so a concurrent second call waits and, if the
// first succeeded, gets kErrorAlreadyExists.
uint32_t AsyncDevice::open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file)
        return Platform::kErrorAlreadyExists;
    std::unique_ptr<Platform::DeviceFile> file;
    const uint32_t error = m_namespace.open(path, file);
    if (error != Platform::kErrorSuccess)
        return error;
    if (!file)
        return Platform::kErrorUnidentifiedError;
    m_file = std::move(file);
    m_issued.clear();
    return Platform::kErrorSuccess;
}

// Takes the handle and the list out under the mutex and works on them outside it. A second call
// finds no handle and returns.
void AsyncDevice::close()
{
    std::shared_ptr<Platform::DeviceFile> file;
    std::vector<std::weak_ptr<IoRequest>> issued;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        file = std::move(m_file);
        m_file.reset();
        issued.swap(m_issued);
    }
    if (!file)
        return;
    // The device cancels what it queued; whatever it still holds is
    // completed here, so no waiter outlives the handle.
    file->close();
    // The references are weak, so a request whose owners have let go is skipped.
    for (const std::weak_ptr<IoRequest>& weak : issued) {
        if (std::shared_ptr<IoRequest> request = weak.lock())
            request->complete(Platform::kStatusCancelled);
    }
}

bool AsyncDevice::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file != nullptr;
}

std::shared_ptr<IoRequest> AsyncDevice::issue(uint32_t code, std::vector<uint8_t> input, size_t outputLength,
                                              uint32_t& error)
{
    // This copy keeps the device file alive through the call even if close drops m_file meanwhile.
    std::shared_ptr<Platform::DeviceFile> file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        file = m_file;
    }
    if (!file) {
        error = Platform::kErrorInvalidHandle;
        return nullptr;
    }
    std::shared_ptr<IoRequest> request = file->deviceControl(code, std::move(input), outputLength);
    if (!request) {
        // The handle was closed while the request was being issued.
        error = Platform::kErrorOperationAborted;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A reopened handle also fails this test: file still holds the old object, so a new one
        // cannot have the same address.
        if (m_file == file) {
            // Finished and released requests are swept out at each issue, or the list would grow
            // for as long as the handle is open.
            m_issued.erase(std::remove_if(m_issued.begin(), m_issued.end(),
                                          [](const std::weak_ptr<IoRequest>& weak) {
                                              std::shared_ptr<IoRequest> live = weak.lock();
                                              return !live || live->isCompleted();
                                          }),
                           m_issued.end());
            m_issued.push_back(request);
        } else {
            // Closed meanwhile: the close did not see this request.
            request->complete(Platform::kStatusCancelled);
        }
    }
    // Success here means only that the request was issued. One cancelled just above is returned
    // too; its outcome comes from result.
    error = Platform::kErrorSuccess;
    return request;
}

// On failure neither output nor bytesReturned is written, so a caller must look at the error
// first.
uint32_t AsyncDevice::result(const IoRequest& request, uint8_t* output, size_t outputLength,
                             size_t* bytesReturned)
{
    request.waitCompleted();
    const NtStatus status = request.status();
    if (!Platform::ntSuccess(status))
        return errorFromStatus(status);
    const std::vector<uint8_t> bytes = request.returnedBytes();
    // A longer reply is cut without an error: 20 bytes for an 8-byte output copy 8 and report 8.
    // Without an output buffer the count reported is 0.
    const size_t count = std::min(bytes.size(), outputLength);
    if (count > 0 && output)
        std::memcpy(output, bytes.data(), count);
    if (bytesReturned)
        *bytesReturned = output ? count : 0;
    return Platform::kErrorSuccess;
}

uint32_t AsyncDevice::deviceControl(uint32_t code, const uint8_t* input, size_t inputLength, uint8_t* output,
                                    size_t outputLength, size_t* bytesReturned)
{
    uint32_t error = Platform::kErrorSuccess;
    std::vector<uint8_t> in;
    if (input && inputLength > 0)
        in.assign(input, input + inputLength);
    // A null output asks the device for 0 bytes, whatever outputLength says.
    std::shared_ptr<IoRequest> request = issue(code, std::move(in), output ? outputLength : 0, error);
    if (!request) {
        QX_LOG_ERROR("AsyncDevice::deviceControl: DeviceIoControl failed result " << error);
        return error;
    }
    return result(*request, output, outputLength, bytesReturned);
}

// result calls this only for failed statuses. A status not listed becomes kErrorUnidentifiedError.
uint32_t AsyncDevice::errorFromStatus(NtStatus status)
{
    switch (status) {
    case Platform::kStatusSuccess:
        return Platform::kErrorSuccess;
    case Platform::kStatusCancelled:
        return Platform::kErrorOperationAborted;
    case Platform::kStatusBufferTooSmall:
        return kErrorInsufficientBuffer;
    case Platform::kStatusInvalidParameter:
        return Platform::kErrorInvalidParameter;
    case Platform::kStatusDeviceRemoved:
        return kErrorDeviceRemoved;
    case Platform::kStatusInvalidDeviceRequest:
        return kErrorInvalidFunction;
    case Platform::kStatusNotSupported:
        return kErrorNotSupported;
    case Platform::kStatusInsufficientResources:
        return kErrorNoSystemResources;
    case Platform::kStatusIoTimeout:
        return Platform::kErrorTimeout;
    case Platform::kStatusNoMedia:
        return kErrorNoMediaInDrive;
    case Platform::kStatusInvalidDeviceState:
        return kErrorInvalidDeviceState;
    case Platform::kStatusIoDeviceError:
        return kErrorIoDevice;
    case Platform::kStatusNoMoreEntries:
        return Platform::kErrorNoMoreItems;
    default:
        return Platform::kErrorUnidentifiedError;
    }
}

} // namespace Smartcard
