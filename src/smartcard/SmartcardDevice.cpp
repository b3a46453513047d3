/*
 * Speaks to the smart-card control device through one AsyncDevice handle: it opens the device,
 * fetches the reader description as the handshake, sends request records and waits for response
 * records. connect has to succeed first, as the other requests are refused while the handle is
 * closed. A response wait and a request may run on different threads, and a disconnect from
 * another thread ends a pending wait with an error.
 */
#include "smartcard/SmartcardDevice.h"

#include "core/Log.h"
#include "core/TraceLog.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "platform/WinError.h"

namespace Smartcard {

using SmartcardFilter::kConnectResponseSize;

// Room for the header and the largest data part together, so that a record of that length is not
// cut by the copy in AsyncDevice::result.
const size_t SmartcardDevice::kResponseBufferSize =
    SmartcardFilter::kDeviceResponseHeaderSize + SmartcardFilter::kMaxRequestData;

namespace {

const char* const kControlDevicePath = "\\\\.\\kvrscctl";

// Least significant byte first: 0x34, 0x12 with width 2 gives 0x34 | 0x12 << 8 = 0x1234. The
// caller keeps at + width within bytes and width at most 4.
uint32_t readLe(const std::vector<uint8_t>& bytes, size_t at, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

} // namespace

SmartcardDevice::SmartcardDevice(Platform::DeviceNamespace& deviceNamespace) : m_device(deviceNamespace) {}

SmartcardDevice::~SmartcardDevice()
{
    closeDevice();
}

bool SmartcardDevice::connect(std::vector<uint8_t>& handshake)
{
    if (!openDevice())
        return false;
    if (issueConnect(handshake))
        return true;
    closeDevice();
    return false;
}

void SmartcardDevice::disconnect()
{
    closeDevice();
}

bool SmartcardDevice::openDevice()
{
    QX_LOG_DEBUG("SmartcardDevice::openDevice");
    const uint32_t error = m_device.open(kControlDevicePath);
    if (error != Platform::kErrorSuccess)
        QX_LOG_ERROR("SmartcardDevice::openDevice: failed to open control device, error " << error);
    // The answer is the state of the handle, not the error: on a device already open, open gives
    // kErrorAlreadyExists, yet the result is true.
    return m_device.isOpen();
}

void SmartcardDevice::closeDevice()
{
    QX_LOG_DEBUG("SmartcardDevice::closeDevice");
    m_device.close();
}

// handshake is written only on success, and then has kConnectResponseSize bytes even if the driver
// returned fewer; the rest are zero.
bool SmartcardDevice::issueConnect(std::vector<uint8_t>& handshake)
{
    if (!m_device.isOpen()) {
        QX_LOG_ERROR("SmartcardDevice::issueConnect: cannot connect, device not open");
        return false;
    }
    QX_LOG_DEBUG("SmartcardDevice::issueConnect");
    // Zeroed, so bytes the driver leaves out never carry old memory.
    std::vector<uint8_t> description(kConnectResponseSize, 0);
    size_t returned = 0;
    const uint32_t error = m_device.deviceControl(SmartcardFilter::kScCtlIoctlConnect, nullptr, 0,
                                                  description.data(), description.size(), &returned);
    if (error != Platform::kErrorSuccess) {
        QX_LOG_ERROR("SmartcardDevice::issueConnect: SCCTL_IOCTL_QXSCONNECT failed, error " << error);
        return false;
    }
    // The fields below reach up to byte 95 (offset 92, width 4), so kConnectResponseSize must be
    // at least 96.
    if (traceLog.isEnabled(TRACE_DEBUG)) {
        QX_LOG_DEBUG("SCCTL_IOCTL_QXSCONNECT response:");
        QX_LOG_DEBUG("  num bytes: " << kConnectResponseSize);
        QX_LOG_DEBUG("  version: " << readLe(description, 0, 2) << "." << readLe(description, 2, 2));
        QX_LOG_DEBUG("  smc version: " << readLe(description, 4, 4));
        QX_LOG_DEBUG("  ifd major version: " << readLe(description, 78, 1));
        QX_LOG_DEBUG("  supported proto: " << readLe(description, 80, 4));
        QX_LOG_DEBUG("  def clock freq: " << readLe(description, 88, 4));
        QX_LOG_DEBUG("  max clock freq: " << readLe(description, 92, 4));
        QX_LOG_DEBUG("  vendor name length: " << readLe(description, 8, 2));
        QX_LOG_DEBUG("  ifd type name length: " << readLe(description, 42, 2));
    }
    handleConnectResponse(description, handshake);
    return true;
}

void SmartcardDevice::handleConnectResponse(const std::vector<uint8_t>& description,
                                            std::vector<uint8_t>& handshake)
{
    QX_LOG_DEBUG("SmartcardDevice::handleConnectResponse: " << kConnectResponseSize << " handshake bytes");
    handshake = description;
}

void SmartcardDevice::issueDeviceRequest(const std::vector<uint8_t>& request)
{
    if (!m_device.isOpen()) {
        QX_LOG_ERROR("SmartcardDevice::issueDeviceRequest: cannot connect, device not open");
        return;
    }
    // Blocks the caller until the request completes; no output is asked for.
    const uint32_t error = m_device.deviceControl(SmartcardFilter::kScCtlIoctlDeviceRequest, request.data(),
                                                  request.size(), nullptr, 0, nullptr);
    if (error != Platform::kErrorSuccess)
        QX_LOG_ERROR("SmartcardDevice::issueDeviceRequest: SCCTL_IOCTL_DEVICE_REQUEST failed, error "
                     << error);
}

// Blocks until the request completes; a disconnect meanwhile gives kErrorOperationAborted, which
// DeviceWorker expects at shutdown.
uint32_t SmartcardDevice::issueGetDeviceResponse(std::vector<uint8_t>& response)
{
    if (!m_device.isOpen()) {
        QX_LOG_ERROR("SmartcardDevice::issueGetDeviceResponse: cannot connect, device not open");
        return Platform::kErrorDeviceNotConnected;
    }
    // deviceControl writes through a raw pointer, so the vector needs its full size beforehand and
    // is cut to the returned bytes afterwards. On failure it keeps the full size and holds no
    // record, so callers must go by the error.
    response.resize(kResponseBufferSize);
    size_t returned = 0;
    const uint32_t error = m_device.deviceControl(SmartcardFilter::kScCtlIoctlGetDeviceResponse, nullptr, 0,
                                                  response.data(), response.size(), &returned);
    if (error == Platform::kErrorSuccess)
        response.resize(returned);
    return error;
}

} // namespace Smartcard
