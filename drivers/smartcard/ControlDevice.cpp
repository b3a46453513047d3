/*
 * Turns a client's control codes into work for the reader or the filter and hands the results back
 * as queued records. A device request is completed as soon as it is accepted; its result arrives
 * later as a record with the same request id, which the client fetches with a get-response
 * request. Records and waiting get-response requests meet in pair(), which runs after either side
 * gains an entry. The response lock guards the records, and client requests are completed after
 * pair() has released it.
 */
#include "drivers/smartcard/ControlDevice.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "drivers/smartcard/FilterDevice.h"
#include "drivers/smartcard/SmartcardCodes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace SmartcardFilter {

using Platform::IoRequest;
using Platform::NtStatus;

// The filter owns this object through a shared pointer, so the link back is weak; a strong one
// would keep both alive for good.
ControlDevice::ControlDevice(const std::shared_ptr<FilterDevice>& filter) : m_filter(filter) {}

ControlDevice::~ControlDevice() = default;

// Returns null once the link is cleared or the filter is gone. The returned pointer keeps the
// filter alive while the caller works with it.
std::shared_ptr<FilterDevice> ControlDevice::filter() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_filter.lock();
}

void ControlDevice::clearFilterLink()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_filter.reset();
}

NtStatus ControlDevice::fileCreate()
{
    // Records left by an earlier client are not this client's.
    dropRecords();
    return Platform::kStatusSuccess;
}

void ControlDevice::fileCleanup()
{
    // Without this, a later local presence result would still queue records for ids of the client
    // that has left.
    if (std::shared_ptr<FilterDevice> linked = filter())
        linked->dropPresenceWaiters();
    dropRecords();
}

void ControlDevice::fileClose()
{
    QX_LOG_DEBUG("ControlDevice::fileClose - the client closed the control device");
}

void ControlDevice::deviceControl(const std::shared_ptr<IoRequest>& request)
{
    // Taken once and passed on to the handlers, so a removal during the call cannot destroy the
    // filter under them.
    std::shared_ptr<FilterDevice> linked = filter();
    if (!linked) {
        request->complete(Platform::kStatusDeviceRemoved, 0);
        return;
    }
    switch (request->controlCode()) {
    case kScCtlIoctlConnect:
        connect(request);
        break;
    case kScCtlIoctlDeviceRequest:
        deviceRequest(request, linked);
        break;
    case kScCtlIoctlGetDeviceResponse:
        getDeviceResponse(request);
        break;
    case kScCtlIoctlGetStatus:
        getStatus(request, linked);
        break;
    default:
        QX_LOG_ERROR("ControlDevice::deviceControl - unknown control code 0x" << std::hex
                                                                              << request->controlCode());
        request->complete(Platform::kStatusInvalidDeviceRequest, 0);
        break;
    }
}

void ControlDevice::fillConnectResponse(uint8_t* out)
{
    // Zeroing first gives the gaps and the unused ends of the text fields a defined value.
    std::memset(out, 0, kConnectResponseSize);
    writeU16(out + 0, 1);
    writeU16(out + 2, 0);
    writeU32(out + 4, 0x150);
    static const char vendor[] = "Kv Inc.";
    static const char readerType[] = "QXS Remote Smart Card Reader";
    // Both lengths count the terminator: the vendor text takes 8 bytes from offset 10, the reader
    // type 29 from offset 44, ending at 73, before the byte at 78.
    writeU16(out + 8, sizeof(vendor));
    std::memcpy(out + 10, vendor, sizeof(vendor));
    writeU16(out + 42, sizeof(readerType));
    std::memcpy(out + 44, readerType, sizeof(readerType));
    out[78] = 1;
    writeU32(out + 80, 3);
    writeU32(out + 84, 0x20);
    writeU32(out + 88, 4000);
    writeU32(out + 92, 4000);
    writeU32(out + 96, 0x2A01);
    // The last field fills bytes 100 to 103, which completes the 104-byte record.
    writeU32(out + 100, 0xFC);
}

void ControlDevice::connect(const std::shared_ptr<IoRequest>& request)
{
    uint8_t* out = nullptr;
    size_t length = 0;
    const NtStatus status = request->retrieveOutputBuffer(kConnectResponseSize, out, length);
    if (status != Platform::kStatusSuccess) {
        QX_LOG_ERROR("ControlDevice::connect - output buffer of " << request->outputLength() << " bytes");
        request->complete(status, 0);
        return;
    }
    fillConnectResponse(out);
    request->complete(Platform::kStatusSuccess, kConnectResponseSize);
}

// A bad header or a refusal by the reader is reported as the status of this request, with no
// record. Once accepted, the request succeeds whatever the card does, and the outcome is found in
// the record.
void ControlDevice::deviceRequest(const std::shared_ptr<IoRequest>& request,
                                  const std::shared_ptr<FilterDevice>& linked)
{
    const uint8_t* in = nullptr;
    size_t passed = 0;
    NtStatus status = request->retrieveInputBuffer(kDeviceRequestHeaderSize, in, passed);
    if (status != Platform::kStatusSuccess) {
        QX_LOG_ERROR("ControlDevice::deviceRequest - " << request->inputLength() << " bytes passed");
        request->complete(status, 0);
        return;
    }
    const uint32_t totalSize = readU32(in);
    const uint32_t requestId = readU32(in + 4);
    const uint32_t code = readU32(in + 8);
    // The limit on inputLength is tested before the header size is added to it, so an outsize
    // length is refused before it enters the sum. With 10 input bytes, totalSize must be exactly
    // the header size plus 10, while more bytes than that may be passed.
    const uint32_t inputLength = readU32(in + 12);
    const uint32_t outputLength = readU32(in + 16);
    // The record's input bytes must lie within the bytes actually passed.
    if (inputLength > kMaxRequestData || outputLength > kMaxRequestData ||
        totalSize != inputLength + kDeviceRequestHeaderSize || passed < totalSize) {
        QX_LOG_ERROR("ControlDevice::deviceRequest - bad header: size "
                     << totalSize << ", input " << inputLength << ", output " << outputLength << ", passed "
                     << passed);
        request->complete(Platform::kStatusInvalidParameter, 0);
        return;
    }
    // Presence codes do not go to the reader from here; the filter answers them from its card
    // state or lets them wait.
    if (code == kIoctlSmartcardIsPresent || code == kIoctlSmartcardIsAbsent) {
        presenceRequest(requestId, code, linked);
        request->complete(Platform::kStatusSuccess, 0);
        return;
    }
    // A client that sends faster than the card answers finds the reader's
    // queue full: the request is refused at once with a record, as a
    // presence request over its bound is, so that what waits at the reader,
    // and the time to work it off, stay bounded.
    if (m_readerRequests.fetch_add(1) >= kMaxReaderRequests) {
        // fetch_add returned the count before this request and has already taken a slot, so a
        // refusal gives it back. With a limit of 4, old counts 0 to 3 pass and 4 is refused.
        m_readerRequests.fetch_sub(1);
        QX_LOG_LIMITED(m_refusedLog, "ControlDevice::deviceRequest - " << kMaxReaderRequests
                                                                       << " reader requests wait; request "
                                                                       << requestId << " is refused");
        queueResponse(requestId, Platform::kStatusInsufficientResources);
        request->complete(Platform::kStatusSuccess, 0);
        return;
    }
    // The input bytes are copied because the client's request is completed below, possibly before
    // the reader has finished with them.
    std::shared_ptr<IoRequest> readerRequest = std::make_shared<IoRequest>(
        IoRequest::kDeviceControl, code,
        std::vector<uint8_t>(in + kDeviceRequestHeaderSize, in + kDeviceRequestHeaderSize + inputLength),
        outputLength);
    // Weak captures let a pending completion keep neither the control device nor the reader
    // request alive.
    std::weak_ptr<ControlDevice> weakSelf = shared_from_this();
    std::weak_ptr<IoRequest> weakReader = readerRequest;
    status = linked->lowerTarget().send(
        readerRequest, [weakSelf, weakReader, requestId](NtStatus readerStatus, size_t information) {
            std::shared_ptr<ControlDevice> self = weakSelf.lock();
            std::shared_ptr<IoRequest> reader = weakReader.lock();
            // The slot is freed before the record is queued, so a client that sends again on
            // receiving the record finds room.
            if (self)
                self->m_readerRequests.fetch_sub(1);
            if (self && reader)
                self->readerCompleted(requestId, *reader, readerStatus, information);
        });
    if (status != Platform::kStatusSuccess) {
        // Relies on send() not running the completion when it returns a failure; otherwise the
        // slot would be given back twice.
        m_readerRequests.fetch_sub(1);
        QX_LOG_ERROR("ControlDevice::deviceRequest - the reader refused code 0x" << std::hex << code << ": 0x"
                                                                                 << status);
        request->complete(status, 0);
        return;
    }
    request->complete(Platform::kStatusSuccess, 0);
}

void ControlDevice::presenceRequest(uint32_t requestId, uint32_t code,
                                    const std::shared_ptr<FilterDevice>& linked)
{
    switch (linked->presenceRequest(requestId, code)) {
    case FilterDevice::PresenceAnswer::Now:
        queueResponse(requestId, Platform::kStatusSuccess);
        break;
    case FilterDevice::PresenceAnswer::Refused:
        QX_LOG_ERROR("ControlDevice::presenceRequest - too many presence requests wait; request "
                     << requestId << " is refused");
        queueResponse(requestId, Platform::kStatusInsufficientResources);
        break;
    // No record yet: the filter queues one when a local result of the same code arrives.
    case FilterDevice::PresenceAnswer::Waits:
        break;
    }
}

void ControlDevice::readerCompleted(uint32_t requestId, const IoRequest& readerRequest, NtStatus status,
                                    size_t information)
{
    // After the reader is gone, late results are dropped instead of being added to records already
    // cleared.
    if (!filter())
        return;
    // The client sees this status as plain success, with whatever data came along.
    if (status == Platform::kStatusNoMoreEntries)
        status = Platform::kStatusSuccess;
    // The reported count may exceed the buffer, so it is capped before the copy: 300 reported for
    // a 256-byte buffer gives 256 bytes of data.
    const size_t dataLength = std::min(information, readerRequest.outputLength());
    std::vector<uint8_t> record(kDeviceResponseHeaderSize + dataLength, 0);
    // The size field covers header and data; the length at offset 12 covers the data alone.
    writeU32(record.data(), static_cast<uint32_t>(record.size()));
    writeU32(record.data() + 4, requestId);
    writeU32(record.data() + 8, status);
    writeU32(record.data() + 12, static_cast<uint32_t>(dataLength));
    if (dataLength > 0)
        std::memcpy(record.data() + kDeviceResponseHeaderSize, readerRequest.outputData(), dataLength);
    appendRecord(std::move(record));
}

void ControlDevice::queueResponse(uint32_t requestId, NtStatus status)
{
    // Zero fill leaves the data length at offset 12 as 0.
    std::vector<uint8_t> record(kDeviceResponseHeaderSize, 0);
    writeU32(record.data(), kDeviceResponseHeaderSize);
    writeU32(record.data() + 4, requestId);
    writeU32(record.data() + 8, status);
    appendRecord(std::move(record));
}

void ControlDevice::appendRecord(std::vector<uint8_t> record)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_responseMutex);
        m_records.push_back(std::move(record));
    }
    // Called after the block has released the lock, since pair() completes a client request and
    // must not do so with the mutex still held here.
    pair();
}

void ControlDevice::getDeviceResponse(const std::shared_ptr<IoRequest>& request)
{
    // Queued before pairing, so a record that is already there answers the request at once;
    // otherwise it waits for the next append.
    const NtStatus status = m_responseQueue.add(request);
    if (status != Platform::kStatusSuccess) {
        request->complete(status, 0);
        return;
    }
    pair();
}

// Matches at most one waiting request with the oldest record. Taking the request, copying and
// removing the record form one step under the lock, so two threads cannot deliver the same record.
void ControlDevice::pair()
{
    std::shared_ptr<IoRequest> waiting;
    NtStatus status = Platform::kStatusSuccess;
    size_t information = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_responseMutex);
        waiting = m_responseQueue.takeNext();
        if (!waiting)
            return;
        if (m_records.empty()) {
            // Goes back to the front so that waiting requests keep their order.
            m_responseQueue.putBackFirst(waiting);
            return;
        }
        const std::vector<uint8_t>& record = m_records.front();
        uint8_t* out = nullptr;
        size_t length = 0;
        // If the buffer cannot take the whole record, the request completes with the failure and
        // the record stays first for a later request.
        status = waiting->retrieveOutputBuffer(record.size(), out, length);
        if (status == Platform::kStatusSuccess) {
            std::memcpy(out, record.data(), record.size());
            information = record.size();
            // The reference above dies with this call, so the copy and the size are taken before
            // it.
            m_records.pop_front();
        }
        m_responseQueue.finished(waiting);
    }
    // Completed outside the response lock: the client may send its next
    // get-response from its completion.
    waiting->complete(status, information);
}

void ControlDevice::getStatus(const std::shared_ptr<IoRequest>& request,
                              const std::shared_ptr<FilterDevice>& linked)
{
    uint8_t* out = nullptr;
    size_t length = 0;
    const NtStatus status = request->retrieveOutputBuffer(kStatusSize, out, length);
    if (status != Platform::kStatusSuccess) {
        request->complete(status, 0);
        return;
    }
    std::memset(out, 0, kStatusSize);
    // The counts are read one after another under separate locks, so they need not describe a
    // single moment.
    writeU32(out, static_cast<uint32_t>(linked->waiterCount()));
    writeU32(out + 4, static_cast<uint32_t>(recordCount()));
    writeU32(out + 8, static_cast<uint32_t>(m_responseQueue.waitingCount()));
    writeU32(out + 12, static_cast<uint32_t>(m_responseQueue.heldCount()));
    request->complete(Platform::kStatusSuccess, kStatusSize);
}

size_t ControlDevice::recordCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_responseMutex);
    return m_records.size();
}

void ControlDevice::dropRecords()
{
    std::lock_guard<std::recursive_mutex> lock(m_responseMutex);
    m_records.clear();
}

void ControlDevice::shutdown()
{
    m_responseQueue.purge();
    // When the filter's removal calls this, the link is already cleared and the filter drops its
    // waiters itself.
    if (std::shared_ptr<FilterDevice> linked = filter())
        linked->dropPresenceWaiters();
    dropRecords();
}

} // namespace SmartcardFilter
