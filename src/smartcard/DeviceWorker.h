#pragma once
// The smart-card response worker: once started it keeps one get-response
// request outstanding on the device client and hands every response record
// to the response handler on its own thread. stop() ends it (the closed
// device aborts the outstanding request); a failure of the response channel
// while running ends it too and tells the handler once. A worker starts at
// most once; the destructor joins its thread.
//
//   auto worker = std::make_shared<Smartcard::DeviceWorker>(device);
//   worker->setResponseHandler(&session);
//   worker->start();          // handler->onHandshakeRequest(description)
//   worker->deviceRequest(record);
//   worker->stop();
#include "smartcard/IResponseHandler.h"
#include "smartcard/ISmartcardDevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace Smartcard {

class DeviceWorker
{
public:
    explicit DeviceWorker(std::shared_ptr<ISmartcardDevice> device);
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Not owned; set before start; cleared by an owner that goes first.
    void setResponseHandler(IResponseHandler* handler) { m_handler = handler; }
    IResponseHandler* responseHandler() const { return m_handler.load(); }

    // Connects the device, starts the thread and hands the handshake to the
    // handler; false when connecting fails or the worker was started before.
    bool start();
    void stop();
    void deviceRequest(const std::vector<uint8_t>& request);
    bool isRunning() const { return m_running.load(); }

private:
    void worker();

    std::shared_ptr<ISmartcardDevice> m_device;
    std::mutex m_startMutex;
    std::thread m_thread;
    bool m_started = false;
    std::atomic<IResponseHandler*> m_handler{nullptr};
    std::atomic<bool> m_running{false};
};

} // namespace Smartcard
