// The client of the smart-card filter's control device: the overlapped
// device handle and the device client, over the filter with a scripted
// reader and over a device of the test's own that holds or answers requests.
#include "SmartcardTestSupport.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"
#include "platform/WinError.h"
#include "smartcard/AsyncDevice.h"
#include "smartcard/SmartcardDevice.h"

#include <cstring>

namespace QxSmartcardTest {
namespace {

using Platform::IoRequest;
using QxAppTest::LogCapture;
using Smartcard::AsyncDevice;
using Smartcard::SmartcardDevice;

// deviceControl picks its branch by these codes, so they must differ from each other and from the
// connect code.
const uint32_t kHold = 0x1000;
const uint32_t kAnswerNow = 0x1004;

// Holds requests of code kHold without a cancel routine (as a driver that
// passed them on would), answers kAnswerNow at once with three bytes, and
// answers the connect code with a description of only 20 bytes.
class HoldingDevice : public Platform::DeviceObject
{
public:
    // The buffer is retrieved inside the conditions, so a request whose output buffer is refused
    // falls through to the last branch and is still completed. Only kHold requests are left
    // without an answer.
    void deviceControl(const std::shared_ptr<IoRequest>& request) override
    {
        uint8_t* out = nullptr;
        size_t length = 0;
        if (request->controlCode() == kHold) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The shared pointer keeps the request alive here even after the client that issued it
            // has closed its handle.
            m_held.push_back(request);
        } else if (request->controlCode() == kAnswerNow &&
                   request->retrieveOutputBuffer(3, out, length) == Platform::kStatusSuccess) {
            out[0] = 1, out[1] = 2, out[2] = 3;
            request->complete(Platform::kStatusSuccess, 3);
        } else if (request->controlCode() == SmartcardFilter::kScCtlIoctlConnect &&
                   request->retrieveOutputBuffer(20, out, length) == Platform::kStatusSuccess) {
            std::memset(out, 0xFF, 20);
            request->complete(Platform::kStatusSuccess, 20);
        } else {
            request->complete(Platform::kStatusInvalidDeviceRequest);
        }
    }
    size_t heldCount()
    {
        // The test thread polls this while the waiter threads are still adding requests in
        // deviceControl.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<IoRequest>> m_held;
};

TEST(AsyncDeviceTest, OpenAndCloseAnswerTheWindowsCodes)
{
    Platform::DeviceNamespace deviceNamespace;
    AsyncDevice device(deviceNamespace);
    // Nothing is registered under the name yet, which gives 2, ERROR_FILE_NOT_FOUND. The escaped
    // literal is the Win32 device path form; a later test opens the same device by its bare name.
    EXPECT_EQ(2u, device.open("\\\\.\\kvrscctl"));
    EXPECT_FALSE(device.isOpen());
    ASSERT_EQ(0u, deviceNamespace.add("kvrscctl", std::make_shared<HoldingDevice>()));
    EXPECT_EQ(0u, device.open("\\\\.\\kvrscctl"));
    EXPECT_TRUE(device.isOpen());
    // Opening an object that is already open gives 183, ERROR_ALREADY_EXISTS, and leaves its first
    // handle in place, as the refusal of the second client below shows.
    EXPECT_EQ(183u, device.open("\\\\.\\kvrscctl"));
    AsyncDevice second(deviceNamespace);
    // The device admits one client at a time: another gets 32, ERROR_SHARING_VIOLATION, until the
    // first has closed its handle.
    EXPECT_EQ(32u, second.open("\\\\.\\kvrscctl"));
    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(0u, second.open("\\\\.\\kvrscctl"));

    // Requests on a closed handle are not issued.
    uint32_t error = 0;
    EXPECT_FALSE(device.issue(kAnswerNow, {}, 3, error));
    // The code 6 is ERROR_INVALID_HANDLE. It comes back through the reference argument, because
    // issue itself returns the request, or nothing when it fails.
    EXPECT_EQ(6u, error);
}

TEST(AsyncDeviceTest, CompletionStatusesMapToTheCodesDeviceIoControlReports)
{
    const struct
    {
        Platform::NtStatus status;
        uint32_t error;
    } cases[] = {
        {Platform::kStatusSuccess, 0},
        {Platform::kStatusCancelled, 995},
        {Platform::kStatusBufferTooSmall, 122},
        {Platform::kStatusInvalidParameter, 87},
        {Platform::kStatusDeviceRemoved, 1617},
        {Platform::kStatusInvalidDeviceRequest, 1},
        {Platform::kStatusNotSupported, 50},
        {Platform::kStatusIoTimeout, 1460},
        {Platform::kStatusNoMedia, 1112},
        {Platform::kStatusInsufficientResources, 1450},
        {0xC0001234u, 1287},
    };
    // The last row has no named status and shows the fallback, 1287, ERROR_UNIDENTIFIED_ERROR.
    // Each row is checked twice, once through the mapping alone and once through a finished
    // request, so the two ways cannot drift apart.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error, AsyncDevice::errorFromStatus(c.status)) << std::hex << c.status;
        // The same through a completed request.
        IoRequest request(IoRequest::kDeviceControl, 0, {}, 0);
        request.complete(c.status);
        // No output buffer and no place for the byte count are passed: a caller that wants only
        // the error code may leave both out.
        EXPECT_EQ(c.error, AsyncDevice::result(request, nullptr, 0, nullptr)) << std::hex << c.status;
    }
}

TEST(AsyncDeviceTest, ARequestAnsweredAtOnceSucceedsAndCloseCompletesTheOutstandingOnesWith995)
{
    Platform::DeviceNamespace deviceNamespace;
    auto holding = std::make_shared<HoldingDevice>();
    ASSERT_EQ(0u, deviceNamespace.add("kvrscctl", holding));
    AsyncDevice device(deviceNamespace);
    ASSERT_EQ(0u, device.open("kvrscctl"));

    uint8_t out[8] = {};
    size_t returned = 0;
    EXPECT_EQ(0u, device.deviceControl(kAnswerNow, nullptr, 0, out, sizeof(out), &returned));
    // The buffer holds eight bytes but the device completed with three, so the count must come
    // from the completion and not from the buffer size.
    EXPECT_EQ(3u, returned);
    EXPECT_EQ(3, out[2]);

    // Two waiters on held requests, on threads of their own.
    uint32_t results[2] = {0, 0};
    std::thread waiters[2];
    for (int i = 0; i < 2; ++i)
        waiters[i] = std::thread(
            [&, i] { results[i] = device.deviceControl(kHold, nullptr, 0, out, sizeof(out), nullptr); });
    // Both requests must have reached the device before the close. A waiter that came later would
    // find a closed handle and get 6 instead of 995.
    ASSERT_TRUE(waitUntil([&] { return holding->heldCount() == 2; }));
    device.close();
    // The device never completes what it holds, so these joins return only if close itself ends
    // the waits.
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(995u, results[0]);
    EXPECT_EQ(995u, results[1]);
}

class SmartcardDeviceTest : public ::testing::Test
{
protected:
    ScriptedFilter filter;
};

TEST_F(SmartcardDeviceTest, ConnectHandsOverTheWhole104ByteDescription)
{
    LogCapture log(TRACE_DEBUG);
    SmartcardDevice device(filter.deviceNamespace);
    std::vector<uint8_t> handshake;
    ASSERT_TRUE(device.connect(handshake));
    EXPECT_EQ(connectRecord(), handshake);
    EXPECT_TRUE(log.contains("DEBUG - SCCTL_IOCTL_QXSCONNECT response:"));
    EXPECT_TRUE(log.contains("DEBUG -   num bytes: 104"));
    EXPECT_TRUE(log.contains("DEBUG - SmartcardDevice::handleConnectResponse: 104 handshake bytes"));
    EXPECT_EQ(0, log.count("ERROR"));
}

TEST(SmartcardDeviceOnOwnDeviceTest, AShortDescriptionIsPaddedWithZeroBytes)
{
    Platform::DeviceNamespace deviceNamespace;
    ASSERT_EQ(0u, deviceNamespace.add("kvrscctl", std::make_shared<HoldingDevice>()));
    SmartcardDevice device(deviceNamespace);
    // The vector starts longer than the description and filled with another value, so the test
    // fails if connect keeps the old size or leaves old bytes behind.
    std::vector<uint8_t> handshake(200, 0xAB);
    ASSERT_TRUE(device.connect(handshake));
    // The device fills only 20 bytes with 0xFF, so the remaining 84 of the 104 must be zero.
    std::vector<uint8_t> expected(104, 0);
    std::memset(expected.data(), 0xFF, 20);
    EXPECT_EQ(expected, handshake);
}

TEST_F(SmartcardDeviceTest, AnAlreadyOpenDeviceLogs183AndStaysUsable)
{
    LogCapture log(TRACE_ERROR);
    SmartcardDevice device(filter.deviceNamespace);
    ASSERT_TRUE(device.openDevice());
    // The repeated open is logged as an error but still returns true, since the handle from the
    // first call remains open. The connect below goes through that handle.
    EXPECT_TRUE(device.openDevice());
    EXPECT_EQ(1, log.count("ERROR - SmartcardDevice::openDevice: failed to open control device, error 183"));
    std::vector<uint8_t> handshake;
    EXPECT_TRUE(device.issueConnect(handshake));
    EXPECT_EQ(104u, handshake.size());
}

TEST_F(SmartcardDeviceTest, AClosedDeviceAnswers1167AndDropsRequests)
{
    LogCapture log(TRACE_ERROR);
    SmartcardDevice device(filter.deviceNamespace);
    std::vector<uint8_t> response;
    // The code 1167 is ERROR_DEVICE_NOT_CONNECTED. The test never calls openDevice or connect, so
    // every call here meets a closed device.
    EXPECT_EQ(1167u, device.issueGetDeviceResponse(response));
    device.issueDeviceRequest(request(1, SmartcardFilter::kIoctlSmartcardTransmit, {0, 0xA4}, 258));
    std::vector<uint8_t> handshake;
    EXPECT_FALSE(device.issueConnect(handshake));
    EXPECT_EQ(1,
              log.count("ERROR - SmartcardDevice::issueGetDeviceResponse: cannot connect, device not open"));
    EXPECT_EQ(1, log.count("ERROR - SmartcardDevice::issueDeviceRequest: cannot connect, device not open"));
    EXPECT_EQ(1, log.count("ERROR - SmartcardDevice::issueConnect: cannot connect, device not open"));
    // The log line shows that the request was refused; the empty queue shows that it did not reach
    // the reader either.
    EXPECT_EQ(0u, filter.reader->pendingCount());
}

TEST(SmartcardDeviceOnOwnDeviceTest, WithoutTheControlDeviceConnectFailsWithError2)
{
    LogCapture log(TRACE_ERROR);
    Platform::DeviceNamespace deviceNamespace;
    SmartcardDevice device(deviceNamespace);
    std::vector<uint8_t> handshake;
    EXPECT_FALSE(device.connect(handshake));
    EXPECT_FALSE(device.isOpen());
    // The 2 is the same code that AsyncDevice::open gives for an unregistered name; here it
    // appears only in the log, as connect returns just a bool.
    EXPECT_EQ(1, log.count("ERROR - SmartcardDevice::openDevice: failed to open control device, error 2"));
}

// A reader answer of 4096 bytes makes a record of 4112, one of 16384 bytes a
// record of 16400: both arrive whole, in order.
TEST_F(SmartcardDeviceTest, TheLargestResponseRecordsArriveWhole)
{
    SmartcardDevice device(filter.deviceNamespace);
    std::vector<uint8_t> handshake;
    ASSERT_TRUE(device.connect(handshake));
    // The one-byte answer comes last, so its record of 17 bytes also shows that the length of the
    // 16400-byte record before it is not carried over.
    const uint32_t sizes[] = {4096, 16384, 1};
    uint32_t id = 10;
    for (uint32_t size : sizes) {
        device.issueDeviceRequest(request(id, SmartcardFilter::kIoctlSmartcardTransmit, {0x00, 0xB0}, size));
        std::vector<uint8_t> data(size);
        for (uint32_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 7 + size);
        // The reader answers before any get-response is issued, so the filter has to keep the
        // finished record until the client fetches it.
        filter.answer(data);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(0u, device.issueGetDeviceResponse(bytes)) << size;
        // Sixteen bytes precede the data in a record, so an answer of 4096 bytes gives 4112. The
        // size field inside the record must agree with the number of bytes received.
        ASSERT_EQ(16u + size, bytes.size());
        const Response response = parseResponse(bytes);
        EXPECT_EQ(16u + size, response.size);
        EXPECT_EQ(id, response.requestId);
        EXPECT_EQ(0u, response.status);
        EXPECT_EQ(size, response.dataLength);
        EXPECT_EQ(data, response.data);
        // The ids run 10, 11, 12, so a record left over from an earlier round would fail the id
        // check.
        ++id;
    }
}

} // namespace
} // namespace QxSmartcardTest
