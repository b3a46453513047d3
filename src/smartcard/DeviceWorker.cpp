/*
 * Reads response records from the device on a thread of its own and passes them to the handler.
 * start connects the device before it creates the thread; deviceRequest sends on the caller's
 * thread. Shutdown rests on an order: m_running is cleared first, then the device is disconnected,
 * which makes the blocked read return so that the loop can see the flag and end.
 */
#include "smartcard/DeviceWorker.h"

#include "core/Log.h"
#include "platform/WinError.h"

#include <exception>
#include <utility>

namespace Smartcard {

DeviceWorker::DeviceWorker(std::shared_ptr<ISmartcardDevice> device) : m_device(std::move(device)) {}

// The disconnect has to come before the join, since the thread may be waiting in
// issueGetDeviceResponse. An exception is swallowed because one leaving the destructor would end
// the program.
DeviceWorker::~DeviceWorker()
{
    m_running = false;
    try {
        if (m_device)
            m_device->disconnect();
    } catch (...) {
        QX_LOG_ERROR("DeviceWorker::~DeviceWorker: disconnect failed");
    }
    std::lock_guard<std::mutex> lock(m_startMutex);
    if (m_thread.joinable()) {
        // The last owner may let go on the worker thread itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool DeviceWorker::start()
{
    std::lock_guard<std::mutex> lock(m_startMutex);
    if (m_started) {
        QX_LOG_WARN("DeviceWorker::start: already started, second start refused");
        return false;
    }
    if (!m_device) {
        QX_LOG_ERROR("DeviceWorker::start: connect failed, worker thread not started");
        return false;
    }
    std::vector<uint8_t> handshake;
    if (!m_device->connect(handshake)) {
        QX_LOG_ERROR("DeviceWorker::start: connect failed, worker thread not started");
        return false;
    }
    // Set only after a successful connect, so a failed start can be tried again; stop does not
    // clear it. m_running must be true before the thread exists, or the loop could end at once.
    m_started = true;
    m_running = true;
    m_thread = std::thread(&DeviceWorker::worker, this);
    // Runs on the caller's thread with m_startMutex held, so the handler must not call start or
    // destroy the worker from here.
    if (IResponseHandler* handler = m_handler.load())
        handler->onHandshakeRequest(handshake);
    return true;
}

// Does not wait for the thread; the destructor joins it.
void DeviceWorker::stop()
{
    m_running = false;
    if (m_device)
        m_device->disconnect();
}

void DeviceWorker::deviceRequest(const std::vector<uint8_t>& request)
{
    if (m_device)
        m_device->issueDeviceRequest(request);
}

void DeviceWorker::worker()
{
    try {
        QX_LOG_DEBUG("DeviceWorker::worker thread entry");
        while (m_running.load()) {
            std::vector<uint8_t> response;
            const uint32_t error = m_device->issueGetDeviceResponse(response);
            if (error == Platform::kErrorSuccess) {
                if (IResponseHandler* handler = m_handler.load())
                    handler->onDeviceResponse(response);
                continue;
            }
            // A cleared flag means that shutdown was asked for, so the handler is not told of an
            // error.
            if (!m_running.load()) {
                if (error == Platform::kErrorOperationAborted)
                    QX_LOG_DEBUG("DeviceWorker::worker - operation aborted on thread shutdown");
                else
                    QX_LOG_WARN("DeviceWorker::worker - unexpected error on thread shutdown, error "
                                << error);
                break;
            }
            QX_LOG_ERROR("DeviceWorker::worker exiting due to unexpected error " << error);
            if (IResponseHandler* handler = m_handler.load())
                handler->onDeviceError();
            break;
        }
        m_running = false;
        QX_LOG_DEBUG("DeviceWorker::worker thread exit");
    } catch (const std::exception& e) {
        QX_LOG_ERROR("DeviceWorker::worker - exception: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("DeviceWorker::worker - unknown exception");
    }
}

} // namespace Smartcard
