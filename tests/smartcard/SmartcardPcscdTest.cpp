// The smart-card device session over the filter on a private pcscd with a
// virtual reader and card: a SELECT from the Sender answers as a direct
// transmit does, an absence wait is answered when the card goes, and the
// service going away stops the session with one device error.
#include "SmartcardSessionFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"
#include "drivers/smartcard/PcscFilterHost.h"
#include "drivers/smartcard/PcscMapping.h"
#include "support/PrivatePcscd.h"

namespace QxSmartcardTest {
namespace {

using QxAppTest::LogCapture;

const std::vector<uint8_t> kSelect = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};

// The input of a TRANSMIT record: the 8-byte protocol header, then the APDU.
std::vector<uint8_t> transmitInput(unsigned long pcscProtocol, const std::vector<uint8_t>& apdu)
{
    std::vector<uint8_t> input(8);
    SmartcardFilter::writeU32(input.data(), SmartcardFilter::PcscMapping::protocolFromPcsc(pcscProtocol));
    SmartcardFilter::writeU32(input.data() + 4, 8);
    input.insert(input.end(), apdu.begin(), apdu.end());
    return input;
}

class SmartcardPcscdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = PrivatePcscd::missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_EQ("", pcscd.start());
        ASSERT_EQ("", pcscd.insertCard());
        host = std::make_unique<SmartcardFilter::PcscFilterHost>(deviceNamespace);
        ASSERT_TRUE(host->start());
        fx.makeSession(deviceNamespace);
        ASSERT_TRUE(fx.pair());
        fx.session->start();
        ASSERT_TRUE(fx.bus().waitFor("connect", 1, kGuard));
    }

    PrivatePcscd pcscd;
    Platform::DeviceNamespace deviceNamespace;
    std::unique_ptr<SmartcardFilter::PcscFilterHost> host;
    SmartcardSessionFixture fx;
};

TEST_F(SmartcardPcscdTest, ASelectFromTheSenderAnswersAsADirectTransmit)
{
    unsigned long protocol = 0;
    const std::vector<uint8_t> direct = pcscd.transmitDirectly(kSelect, &protocol);
    ASSERT_GE(direct.size(), 2u);
    EXPECT_EQ(connectRecord(), fx.bus().data("connect", 0));

    ASSERT_TRUE(fx.bus().sendRequest(
        request(5, SmartcardFilter::kIoctlSmartcardTransmit, transmitInput(protocol, kSelect), 8 + 258)));
    ASSERT_TRUE(fx.bus().waitFor("deviceResponse", 1, kGuard));
    const Response response = parseResponse(fx.bus().data("deviceResponse", 0));
    EXPECT_EQ(5u, response.requestId);
    EXPECT_EQ(Platform::kStatusSuccess, response.status);
    ASSERT_EQ(8 + direct.size(), response.data.size());
    EXPECT_EQ(direct, std::vector<uint8_t>(response.data.begin() + 8, response.data.end()));
}

TEST_F(SmartcardPcscdTest, AnAbsenceWaitIsAnsweredWhenTheCardGoes)
{
    // Once the filter saw the card, a presence request is answered at once.
    ASSERT_TRUE(fx.bus().sendRequest(request(1, SmartcardFilter::kIoctlSmartcardIsPresent)));
    ASSERT_TRUE(fx.bus().waitFor("deviceResponse", 1, kGuard));
    ASSERT_TRUE(fx.bus().sendRequest(request(2, SmartcardFilter::kIoctlSmartcardIsAbsent)));
    EXPECT_EQ(1u, fx.bus().count("deviceResponse"));
    pcscd.removeCard();
    ASSERT_TRUE(fx.bus().waitFor("deviceResponse", 2, kGuard));
    const Response absent = parseResponse(fx.bus().data("deviceResponse", 1));
    EXPECT_EQ(2u, absent.requestId);
    EXPECT_EQ(Platform::kStatusSuccess, absent.status);
}

TEST_F(SmartcardPcscdTest, TheServiceGoingAwayStopsTheSessionWithOneDeviceErrorAndOneDisconnect)
{
    LogCapture log(TRACE_DEBUG);
    pcscd.stopService();
    ASSERT_TRUE(fx.bus().waitFor("disconnect", 1, kGuard));
    fx.session->stop(); // the holder's stop, later
    fx.session->shutdown();
    fx.session = nullptr;
    EXPECT_EQ(1u, fx.bus().count("disconnect"));
    EXPECT_EQ(1, log.count("DEBUG - SmartcardReceiverSessionIce::onDeviceError"));
    EXPECT_EQ(1, log.count("ERROR - DeviceWorker::worker exiting due to unexpected error"));
}

} // namespace
} // namespace QxSmartcardTest
