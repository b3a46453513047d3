#pragma once
// The control device beside the filter, through which one client at a time
// drives the reader for a remote peer: the connect record, reader requests
// sent to the reader below the filter (their results come back as response
// records), presence requests answered from the filter's card state, and the
// response queue that pairs the client's waiting get-response requests with
// the records in the order they were produced.
#include "core/LogRepeatLimit.h"
#include "platform/DeviceObject.h"
#include "platform/IoQueue.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace SmartcardFilter {

class FilterDevice;

class ControlDevice : public Platform::DeviceObject, public std::enable_shared_from_this<ControlDevice>
{
public:
    explicit ControlDevice(const std::shared_ptr<FilterDevice>& filter);
    ~ControlDevice() override;

    Platform::NtStatus fileCreate() override;
    void fileCleanup() override;
    void fileClose() override;
    void deviceControl(const std::shared_ptr<Platform::IoRequest>& request) override;

    // Appends a record with no data for a request id and pairs.
    void queueResponse(uint32_t requestId, Platform::NtStatus status);
    // The reader went away: waiting get-response requests are cancelled, the
    // queue takes no more, waiters and records are dropped.
    void shutdown();
    // After this every control code answers STATUS_DEVICE_REMOVED.
    void clearFilterLink();

    size_t recordCount() const;

    // The 104-byte connect record.
    static void fillConnectResponse(uint8_t* out);

private:
    std::shared_ptr<FilterDevice> filter() const;
    void connect(const std::shared_ptr<Platform::IoRequest>& request);
    void deviceRequest(const std::shared_ptr<Platform::IoRequest>& request,
                       const std::shared_ptr<FilterDevice>& filter);
    void getDeviceResponse(const std::shared_ptr<Platform::IoRequest>& request);
    void getStatus(const std::shared_ptr<Platform::IoRequest>& request,
                   const std::shared_ptr<FilterDevice>& filter);
    void presenceRequest(uint32_t requestId, uint32_t code, const std::shared_ptr<FilterDevice>& filter);
    void readerCompleted(uint32_t requestId, const Platform::IoRequest& readerRequest,
                         Platform::NtStatus status, size_t information);
    void appendRecord(std::vector<uint8_t> record);
    void pair();
    void dropRecords();

    mutable std::mutex m_linkMutex;
    std::weak_ptr<FilterDevice> m_filter;

    // The response lock: every pairing pass, append and drop. A client that
    // asks again from a completion run inside a pass takes it again.
    mutable std::recursive_mutex m_responseMutex;
    std::deque<std::vector<uint8_t>> m_records;
    Platform::IoQueue m_responseQueue;
    // Reader requests sent to the reader below and not yet completed.
    std::atomic<size_t> m_readerRequests{0};
    LogRepeatLimit m_refusedLog{TRACE_ERROR, "ControlDevice::deviceRequest: reader requests refused"};
};

} // namespace SmartcardFilter
