/*
 * Lets a test play both the client above the smart-card filter and the reader below it. A test
 * builds a ScriptedFilter, lets client code open the control device in its namespace, and answers
 * requests through the scripted reader. What comes back is either parsed as raw bytes into a
 * Response or collected by a RecordingHandler, which the tests wait on from their own thread. The
 * registry model is one instance for the process, so only one ScriptedFilter should be alive at a
 * time.
 */
#pragma once
// Fixtures of the smart-card client tests: the smart-card filter over a
// scripted reader in a device namespace of the test's own (its registry
// hives in a temp folder), request and response records, a response handler
// that records what the worker hands it, and bounded waits on conditions.
#include "drivers/smartcard/ControlDevice.h"
#include "drivers/smartcard/FilterDevice.h"
#include "drivers/smartcard/FilterDriver.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "platform/DeviceNamespace.h"
#include "platform/RegistryModel.h"
#include "smartcard/IResponseHandler.h"
#include "support/ScriptedReader.h"
#include "support/SmartcardRecords.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace QxSmartcardTest {

using namespace std::chrono_literals;

// A hang guard, not a timing: every wait here is answered within moments.
const std::chrono::milliseconds kGuard = 30s;

template <class Condition> bool waitUntil(Condition condition, std::chrono::milliseconds limit = kGuard)
{
    return QxTest::waitUntil(condition, limit);
}

using QxTest::smartcardRequest;
using QxTest::smartcardRequestRecord;

// A well-formed record for a reader request.
inline std::vector<uint8_t> request(uint32_t requestId, uint32_t code, const std::vector<uint8_t>& input = {},
                                    uint32_t outputLength = 0)
{
    return smartcardRequest(requestId, code, input, outputLength);
}

struct Response
{
    uint32_t size = 0;
    uint32_t requestId = 0;
    uint32_t status = 0;
    // The length the header claims; data holds the bytes that really followed, so a test can
    // compare the two.
    uint32_t dataLength = 0;
    std::vector<uint8_t> data;
};

// Splits a record into four 32-bit header fields at offsets 0, 4, 8 and 12 and the bytes after the
// header. A record shorter than the header marks the test as failed but does not stop it: the
// caller gets a Response of zeros with no data.
inline Response parseResponse(const std::vector<uint8_t>& bytes)
{
    Response response;
    if (bytes.size() < SmartcardFilter::kDeviceResponseHeaderSize) {
        ADD_FAILURE() << "response record of " << bytes.size() << " bytes";
        return response;
    }
    response.size = SmartcardFilter::readU32(bytes.data());
    response.requestId = SmartcardFilter::readU32(bytes.data() + 4);
    response.status = SmartcardFilter::readU32(bytes.data() + 8);
    response.dataLength = SmartcardFilter::readU32(bytes.data() + 12);
    // Takes everything to the end of the record instead of dataLength bytes, so a wrong length
    // shows up as a mismatch and cannot cause a read past the end.
    response.data.assign(bytes.begin() + SmartcardFilter::kDeviceResponseHeaderSize, bytes.end());
    return response;
}

inline std::vector<uint8_t> connectRecord()
{
    // The filler gets only a pointer, so the buffer must have its full size beforehand; bytes it
    // leaves alone stay zero.
    std::vector<uint8_t> record(SmartcardFilter::kConnectResponseSize, 0);
    SmartcardFilter::ControlDevice::fillConnectResponse(record.data());
    return record;
}

// The filter over a scripted reader; the control device "kvrscctl" is in
// deviceNamespace.
class ScriptedFilter
{
public:
    ScriptedFilter()
    {
        // mkdtemp overwrites the six X characters in place, hence a writable string of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "qxsmartcard-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temp folder");
        m_dir = pattern;
        // Redirected before the driver exists, so that its registry use lands in the temp folder
        // from the start.
        Platform::RegistryModel::instance().setHiveFiles((m_dir / "machine").string(),
                                                         (m_dir / "user").string());
        driver = std::make_unique<SmartcardFilter::FilterDriver>(deviceNamespace);
        reader = std::make_shared<ScriptedReader>();
        // deviceAdd hands the new filter back through its second argument; a success status with a
        // null filter counts as failure too.
        if (driver->deviceAdd(reader, filter) != Platform::kStatusSuccess || !filter)
            throw std::runtime_error("the filter was not added");
    }
    ~ScriptedFilter()
    {
        // The filter and driver go first, while the hives still point to the temp folder; only
        // then are the usual hive paths restored and the folder deleted.
        filter.reset();
        driver.reset();
        Platform::RegistryModel::instance().setHiveFiles(
            Platform::RegistryModel::defaultMachineHiveFile(),
            Platform::RegistryModel::userHiveFileIn(Platform::RegistryModel::currentUserConfigFolder()));
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // The control device's counts: presence waiters, records, waiting and
    // held get-response requests.
    std::vector<uint32_t> status() const
    {
        auto request = Platform::IoRequest::deviceControl(SmartcardFilter::kScCtlIoctlGetStatus, {},
                                                          SmartcardFilter::kStatusSize);
        filter->controlDevice()->deviceControl(request);
        const std::vector<uint8_t> bytes = request->returnedBytes();
        std::vector<uint32_t> counts;
        // Reads whole 32-bit values only: 16 bytes give four counts, 18 bytes also give four, and
        // an empty answer gives none.
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
            counts.push_back(SmartcardFilter::readU32(bytes.data() + at));
        return counts;
    }
    // Waits until the client has a get-response request waiting.
    bool waitForWaitingGetResponse() const
    {
        return waitUntil([this] {
            const std::vector<uint32_t> counts = status();
            // Index 2 is the count of waiting get-response requests; the size check keeps a short
            // status answer from being indexed out of range.
            return counts.size() == 4 && counts[2] >= 1;
        });
    }
    // Waits until the reader got a request, then answers it.
    void answer(const std::vector<uint8_t>& data, Platform::NtStatus status = Platform::kStatusSuccess)
    {
        reader->completeOldestWhenSent(status, data);
    }

    // Declared ahead of the driver built on it, so it is constructed earlier and destroyed later.
    Platform::DeviceNamespace deviceNamespace;
    std::unique_ptr<SmartcardFilter::FilterDriver> driver;
    std::shared_ptr<ScriptedReader> reader;
    std::shared_ptr<SmartcardFilter::FilterDevice> filter;

private:
    std::filesystem::path m_dir;
};

// Records what the worker hands over.
class RecordingHandler : public Smartcard::IResponseHandler
{
public:
    void onDeviceResponse(const std::vector<uint8_t>& response) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responses.push_back(response);
        // Waits for responses and for errors share one condition variable, so every waiter is
        // woken to check its own count.
        m_changed.notify_all();
    }
    void onHandshakeRequest(const std::vector<uint8_t>& handshake) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handshakes.push_back(handshake);
        m_changed.notify_all();
    }
    void onDeviceError() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_errors;
        m_changed.notify_all();
    }

    // Counts all responses since the handler was made, not since the last wait: after two have
    // arrived, waiting for 2 returns at once, and the next one needs 3. False means the guard time
    // ran out first.
    bool waitResponses(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kGuard, [&] { return m_responses.size() >= count; });
    }
    bool waitErrors(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kGuard, [&] { return m_errors >= count; });
    }
    // Returns a copy made under the lock, so a test can go through it while more responses arrive.
    std::vector<std::vector<uint8_t>> responses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses;
    }
    // No wait here covers handshakes, so the list may still be empty when a test asks; poll it
    // with waitUntil if the callback may not have run yet.
    std::vector<std::vector<uint8_t>> handshakes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handshakes;
    }
    int errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<uint8_t>> m_responses;
    std::vector<std::vector<uint8_t>> m_handshakes;
    int m_errors = 0;
};

} // namespace QxSmartcardTest
