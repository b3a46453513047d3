// The smart-card response worker over the filter with a scripted reader:
// one start, responses in order, the stop and failure paths.
#include "SmartcardTestSupport.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"
#include "smartcard/DeviceWorker.h"
#include "smartcard/SmartcardDevice.h"

namespace QxSmartcardTest {
namespace {

using QxAppTest::LogCapture;
using Smartcard::DeviceWorker;
using Smartcard::SmartcardDevice;

class DeviceWorkerTest : public ::testing::Test
{
protected:
    void makeWorker()
    {
        // The worker gets only a plain pointer to the handler, which must outlive it. The handler
        // is set before start, since the connect description is handed over during the start.
        worker = std::make_unique<DeviceWorker>(std::make_shared<SmartcardDevice>(filter.deviceNamespace));
        worker->setResponseHandler(&handler);
    }

    // Members are destroyed in reverse order, so the worker goes first, while the filter and
    // handler that its thread uses still exist.
    ScriptedFilter filter;
    RecordingHandler handler;
    std::unique_ptr<DeviceWorker> worker;
};

TEST_F(DeviceWorkerTest, StartsOnceHandingOverTheDescriptionAndASecondStartIsRefused)
{
    LogCapture log(TRACE_WARN);
    makeWorker();
    ASSERT_TRUE(worker->start());
    EXPECT_TRUE(worker->isRunning());
    // Waits until the first thread has its request pending, so the count of waiting requests below
    // is settled before the second start is tried.
    ASSERT_TRUE(filter.waitForWaitingGetResponse());
    EXPECT_FALSE(worker->start());
    EXPECT_EQ(1, log.count("WARN  - DeviceWorker::start: already started, second start refused"));
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{connectRecord()}, handler.handshakes());
    // Still one get-response request waiting, from the one thread.
    EXPECT_EQ(1u, filter.status()[2]);
    worker.reset();
    // Destroying a running worker is an ordinary end and must not reach the handler as a device
    // error.
    EXPECT_EQ(0, handler.errors());
}

TEST_F(DeviceWorkerTest, ResponsesReachTheHandlerInTheOrderTheReaderAnswered)
{
    makeWorker();
    ASSERT_TRUE(worker->start());
    for (uint32_t id = 1; id <= 3; ++id) {
        // The id is also the first data byte, so id 2 must come back as 2, 0x90, 0x00. A response
        // paired with the wrong request or out of order fails on one of the two checks.
        worker->deviceRequest(request(id, SmartcardFilter::kIoctlSmartcardTransmit, {0x00, 0xCA}, 16));
        filter.answer({uint8_t(id), 0x90, 0x00});
    }
    ASSERT_TRUE(handler.waitResponses(3));
    const std::vector<std::vector<uint8_t>> responses = handler.responses();
    for (uint32_t id = 1; id <= 3; ++id) {
        const Response response = parseResponse(responses[id - 1]);
        EXPECT_EQ(id, response.requestId);
        EXPECT_EQ((std::vector<uint8_t>{uint8_t(id), 0x90, 0x00}), response.data);
    }
}

TEST_F(DeviceWorkerTest, StopWhileAGetResponseWaitsEndsQuietlyThroughTheAbortedRequest)
{
    LogCapture log(TRACE_DEBUG);
    makeWorker();
    ASSERT_TRUE(worker->start());
    ASSERT_TRUE(filter.waitForWaitingGetResponse());
    worker->stop();
    worker.reset(); // joins
    // The worker thread itself writes these lines, so they can be counted only after the reset
    // above has joined it.
    EXPECT_EQ(1, log.count("DEBUG - DeviceWorker::worker - operation aborted on thread shutdown"));
    EXPECT_EQ(1, log.count("DEBUG - DeviceWorker::worker thread exit"));
    EXPECT_EQ(0, log.count("ERROR"));
    EXPECT_EQ(0, log.count("WARN"));
    EXPECT_EQ(0, handler.errors());
}

TEST_F(DeviceWorkerTest, AResponseChannelFailureWhileRunningIsReportedOnce)
{
    LogCapture log(TRACE_DEBUG);
    makeWorker();
    ASSERT_TRUE(worker->start());
    ASSERT_TRUE(filter.waitForWaitingGetResponse());
    // The reader goes away: the waiting get-response is cancelled.
    filter.driver->surpriseRemoval();
    // The cancelled request gives 995 here just as it does after a stop, but nobody asked the
    // worker to stop, so it has to be reported as an error.
    ASSERT_TRUE(handler.waitErrors(1));
    // The error report and the end of the running state are waited for separately, as one need not
    // be visible together with the other.
    ASSERT_TRUE(waitUntil([&] { return !worker->isRunning(); }));
    worker.reset();
    EXPECT_EQ(1, handler.errors());
    EXPECT_EQ(1, log.count("ERROR - DeviceWorker::worker exiting due to unexpected error 995"));
    EXPECT_EQ(1, log.count("ERROR"));
}

TEST_F(DeviceWorkerTest, WithoutTheControlDeviceNoThreadStartsAndNothingIsHandedOver)
{
    LogCapture log(TRACE_ERROR);
    // Nothing is registered in this namespace, so opening the control device fails and start has
    // to return before any handshake.
    Platform::DeviceNamespace empty;
    DeviceWorker lonely(std::make_shared<SmartcardDevice>(empty));
    lonely.setResponseHandler(&handler);
    EXPECT_FALSE(lonely.start());
    EXPECT_FALSE(lonely.isRunning());
    EXPECT_EQ(1, log.count("ERROR - DeviceWorker::start: connect failed, worker thread not started"));
    EXPECT_TRUE(handler.handshakes().empty());
}

} // namespace
} // namespace QxSmartcardTest
