// The smart-card device session with the scripted Sender's bus transport,
// over the filter with a scripted reader: the handshake, requests down and
// responses up unchanged, stop and failure paths, an unreachable Sender,
// the presence check, and hostile reader requests through the servant.
#include "SmartcardSessionFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"
#include "support/PrivatePcscd.h"

#include <cstdlib>
#include <set>
#include <utility>

namespace QxSmartcardTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::ScriptedSender;
using Smartcard::SmartcardReceiverSessionIce;

class SmartcardSessionTest : public ::testing::Test
{
protected:
    void startPaired()
    {
        fx.makeSession(filter.deviceNamespace);
        ASSERT_TRUE(fx.pair());
        fx.session->start();
        ASSERT_TRUE(fx.bus().waitFor("connect", 1, kGuard));
    }

    ScriptedFilter filter;
    SmartcardSessionFixture fx;
};

TEST_F(SmartcardSessionTest, TheHandshakeArrivesUnchangedAndIsCounted)
{
    LogCapture log(TRACE_DEBUG);
    const uint32_t before = SmartcardReceiverSessionIce::responseTotal();
    startPaired();
    EXPECT_EQ(connectRecord(), fx.bus().data("connect", 0));
    EXPECT_EQ(1, log.count("DEBUG - SmartcardReceiverSessionIce::onHandshakeRequest sent: 104 total: " +
                           std::to_string(before + 104)));
    EXPECT_EQ("SmartcardReceiverSessionIce", fx.session->getSessionName());
    EXPECT_EQ(0, log.count("ERROR"));
}

TEST_F(SmartcardSessionTest, RequestsGoDownAndResponsesComeBackUnchanged)
{
    startPaired();
    const std::vector<uint8_t> select = {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};
    ASSERT_TRUE(fx.bus().sendRequest(request(7, SmartcardFilter::kIoctlSmartcardTransmit, select, 258)));
    ASSERT_TRUE(waitUntil([&] { return filter.reader->pendingCount() == 1; }));
    const uint8_t* down = nullptr;
    size_t length = 0;
    ASSERT_EQ(Platform::kStatusSuccess, filter.reader->oldest()->retrieveInputBuffer(1, down, length));
    EXPECT_EQ(select, std::vector<uint8_t>(down, down + length));
    EXPECT_EQ(258u, filter.reader->oldest()->outputLength());
    filter.answer({0x6A, 0x82});
    ASSERT_TRUE(fx.bus().waitFor("deviceResponse", 1, kGuard));
    const Response response = parseResponse(fx.bus().data("deviceResponse", 0));
    EXPECT_EQ(18u, response.size);
    EXPECT_EQ(7u, response.requestId);
    EXPECT_EQ(0u, response.status);
    EXPECT_EQ((std::vector<uint8_t>{0x6A, 0x82}), response.data);
}

TEST_F(SmartcardSessionTest, StopWhileAGetResponseWaitsTellsTheSenderOnceWithoutADeviceError)
{
    startPaired();
    LogCapture log(TRACE_DEBUG);
    ASSERT_TRUE(filter.waitForWaitingGetResponse());
    fx.session->stop();
    ASSERT_TRUE(fx.bus().waitFor("disconnect", 1, kGuard));
    // The holder stops again when it goes: no second disconnect.
    fx.session->stop();
    fx.session->shutdown();
    fx.session = nullptr; // joins the worker
    EXPECT_EQ(1u, fx.bus().count("disconnect"));
    EXPECT_EQ(1, log.count("DEBUG - DeviceWorker::worker - operation aborted on thread shutdown"));
    EXPECT_EQ(0, log.count("SmartcardReceiverSessionIce::onDeviceError"));
    EXPECT_EQ(0, log.count("ERROR"));
}

TEST_F(SmartcardSessionTest, AResponseChannelFailureStopsTheSessionWithOneErrorAndOneDisconnect)
{
    startPaired();
    LogCapture log(TRACE_DEBUG);
    ASSERT_TRUE(filter.waitForWaitingGetResponse());
    filter.driver->surpriseRemoval();
    ASSERT_TRUE(fx.bus().waitFor("disconnect", 1, kGuard));
    fx.session->stop(); // the holder's stop later
    fx.session->shutdown();
    fx.session = nullptr;
    EXPECT_EQ(1u, fx.bus().count("disconnect"));
    EXPECT_EQ(1, log.count("ERROR - DeviceWorker::worker exiting due to unexpected error"));
    EXPECT_EQ(1, log.count("ERROR"));
    EXPECT_EQ(1, log.count("DEBUG - SmartcardReceiverSessionIce::onDeviceError"));
}

TEST_F(SmartcardSessionTest, AnUnreachableSenderIsLoggedOnceThenSilentUntilItConnectsAgain)
{
    startPaired();
    const std::string receiverProxy = fx.communicator->proxyToString(fx.session->getOwnProxy());
    LogCapture log(TRACE_ERROR);
    fx.sender.shutdown();
    // Requests still go down (as the servant passes them); responses fail.
    for (uint32_t id = 1; id <= 2; ++id) {
        fx.session->deviceRequest(request(id, SmartcardFilter::kIoctlSmartcardTransmit, {0x00, 0xCA}, 8));
        filter.answer({0x90, 0x00});
        ASSERT_TRUE(waitUntil([&] { return filter.status()[1] == 0 && filter.reader->pendingCount() == 0; }));
    }
    ASSERT_TRUE(waitUntil([&] { return !fx.session->isRemoteSessionConnected(); }));
    ASSERT_TRUE(filter.waitForWaitingGetResponse());
    EXPECT_EQ(1, log.count("ERROR - SmartcardReceiverSessionIce::onDeviceResponse: Ice exception: "));
    EXPECT_EQ(1, log.count("ERROR"));

    // Another Sender attaches over its own connection: responses go there.
    ScriptedSender second;
    Ice::ObjectPrx receiver =
        second.communicator()->stringToProxy(receiverProxy)->ice_secure(false)->ice_twoway();
    receiver->ice_getConnection()->setAdapter(second.adapter());
    Ice::Identity identity;
    identity.name = ScriptedSender::smartcardName;
    KvrCore::SessionIceIntfPrx::uncheckedCast(receiver)->connectRemoteSession(identity);
    EXPECT_TRUE(fx.session->isRemoteSessionConnected());
    fx.session->deviceRequest(request(3, SmartcardFilter::kIoctlSmartcardTransmit, {0x00, 0xCA}, 8));
    filter.answer({0x90, 0x00});
    ASSERT_TRUE(second.smartcard().waitFor("deviceResponse", 1, kGuard));
    EXPECT_EQ(3u, parseResponse(second.smartcard().data("deviceResponse", 0)).requestId);
    EXPECT_EQ(1, log.count("ERROR"));
    fx.session->shutdown();
    fx.session = nullptr;
    second.shutdown();
}

TEST(SmartcardPresenceTest, WithoutTheSmartcardServiceRedirectionIsUnsupportedWithoutAnError)
{
    // Nothing serves on the private service's socket while no fixture runs.
    setenv("PCSCLITE_CSOCK_NAME", PrivatePcscd::socketPath().c_str(), 1);
    LogCapture log(TRACE_DEBUG);
    EXPECT_FALSE(SmartcardReceiverSessionIce::isSupported());
    EXPECT_EQ(1, log.count("DEBUG - SmartcardReceiverSessionIce::isSupported: 0"));
    EXPECT_EQ(0, log.count("ERROR"));
}

// Hostile reader requests from the Sender: each is refused or answered with
// an error record, the receiver stays up, and a good request still works.
TEST_F(SmartcardSessionTest, HostileRequestsAreRefusedAndLaterRequestsStillWork)
{
    startPaired();
    const uint32_t transmit = SmartcardFilter::kIoctlSmartcardTransmit;
    const std::vector<uint8_t> apdu = {0x00, 0xCA, 0x00, 0x00};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> record;
        int error; // what the control device's refusal gives
    };
    std::vector<uint8_t> declaredLonger = request(30, transmit, apdu, 8);
    SmartcardFilter::writeU32(declaredLonger.data(), 20 + 64);
    SmartcardFilter::writeU32(declaredLonger.data() + 12, 64);
    const std::vector<Case> cases = {
        {"empty", {}, 122},
        {"19 bytes", std::vector<uint8_t>(19, 0x11), 122},
        {"input 16385",
         smartcardRequestRecord(20 + 16385, 31, transmit, 16385, 8, std::vector<uint8_t>(16385, 1)), 87},
        {"output 16385", request(32, transmit, apdu, 16385), 87},
        {"total not 20 + input", smartcardRequestRecord(20, 33, transmit, 4, 8, apdu), 87},
        {"declared beyond the bytes passed", declaredLonger, 87},
        {"size words all ones",
         smartcardRequestRecord(0xFFFFFFFFu, 34, transmit, 0xFFFFFFFFu, 0xFFFFFFFFu, apdu), 87},
    };
    for (const Case& c : cases) {
        LogCapture log(TRACE_ERROR);
        ASSERT_NO_THROW(fx.bus().sendRequest(c.record)) << c.name;
        EXPECT_EQ(0u, filter.reader->pendingCount()) << c.name;
        EXPECT_EQ(
            1, log.count(
                   "ERROR - SmartcardDevice::issueDeviceRequest: SCCTL_IOCTL_DEVICE_REQUEST failed, error " +
                   std::to_string(c.error)))
            << c.name;
    }
    // A request of the largest size passes.
    ASSERT_TRUE(fx.bus().sendRequest(request(35, transmit, std::vector<uint8_t>(16384, 2), 16384)));
    filter.answer(std::vector<uint8_t>(16384, 3));
    ASSERT_TRUE(fx.bus().waitFor("deviceResponse", 1, kGuard));
    EXPECT_EQ(16400u, fx.bus().data("deviceResponse", 0).size());
    fx.bus().clear();

    // An unknown code goes to the reader, which refuses it: an error record.
    // Two requests with one id are answered each, in order.
    ASSERT_TRUE(fx.bus().sendRequest(request(40, 0x31FFFC, apdu, 8)));
    filter.answer({}, Platform::kStatusInvalidDeviceRequest);
    ASSERT_TRUE(fx.bus().sendRequest(request(41, transmit, apdu, 8)));
    ASSERT_TRUE(fx.bus().sendRequest(request(41, transmit, apdu, 8)));
    filter.answer({0x90, 0x00});
    filter.answer({0x6A, 0x82});
    ASSERT_TRUE(fx.bus().waitFor("deviceResponse", 3, kGuard));
    // The Sender's dispatch threads may take oneway calls in any order.
    std::multiset<std::pair<uint32_t, std::vector<uint8_t>>> answers;
    for (size_t n = 0; n < 3; ++n) {
        const Response response = parseResponse(fx.bus().data("deviceResponse", n));
        answers.insert({response.requestId, response.data});
        if (response.requestId == 40) {
            EXPECT_EQ(Platform::kStatusInvalidDeviceRequest, response.status);
        }
    }
    const std::multiset<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
        {40, {}}, {41, {0x90, 0x00}}, {41, {0x6A, 0x82}}};
    EXPECT_EQ(expected, answers);

    // A flood of card-presence waits: those beyond the cap are answered at once
    // with insufficient resources, the rest wait.
    fx.bus().clear();
    const uint32_t flood = uint32_t(SmartcardFilter::kMaxPresenceWaiters) + 5;
    for (uint32_t id = 0; id < flood; ++id)
        ASSERT_TRUE(fx.bus().sendRequest(request(100 + id, SmartcardFilter::kIoctlSmartcardIsPresent)));
    ASSERT_TRUE(fx.bus().waitFor("deviceResponse", 5, kGuard));
    for (size_t n = 0; n < 5; ++n)
        EXPECT_EQ(Platform::kStatusInsufficientResources,
                  parseResponse(fx.bus().data("deviceResponse", n)).status);
    EXPECT_EQ(SmartcardFilter::kMaxPresenceWaiters, filter.status()[0]);
}

TEST_F(SmartcardSessionTest, RequestsBeforeStartAndAfterStopAreLoggedAndDropped)
{
    fx.makeSession(filter.deviceNamespace);
    ASSERT_TRUE(fx.pair());
    LogCapture log(TRACE_ERROR);
    const std::vector<uint8_t> record = request(1, SmartcardFilter::kIoctlSmartcardTransmit, {0x00, 0xCA}, 8);
    ASSERT_TRUE(fx.bus().sendRequest(record));
    fx.session->start();
    ASSERT_TRUE(fx.bus().waitFor("connect", 1, kGuard));
    fx.session->stop();
    ASSERT_TRUE(fx.bus().waitFor("disconnect", 1, kGuard));
    ASSERT_TRUE(fx.bus().sendRequest(record));
    EXPECT_EQ(2, log.count("ERROR - SmartcardDevice::issueDeviceRequest: cannot connect, device not open"));
    EXPECT_EQ(0u, filter.reader->pendingCount());
    // Session calls out of order: a second start after a stop is refused,
    // a stop without a start sends nothing more.
    fx.session->start();
    fx.session->stop();
    ASSERT_TRUE(fx.bus().roundTrip()); // behind anything sent
    EXPECT_EQ(1u, fx.bus().count("connect"));
    EXPECT_EQ(1u, fx.bus().count("disconnect"));
}

} // namespace
} // namespace QxSmartcardTest
