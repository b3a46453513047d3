// The filter over a real pcscd with a virtual reader and card: a SELECT sent
// through the control device answers as a direct transmit does, presence
// follows the card, the service going away is the reader's removal, and the
// filter follows the readers as they go and appear.
#include "FilterFixture.h"
#include "support/PrivatePcscd.h"
#include "support/WaitUntil.h"

#include "drivers/smartcard/ControlDevice.h"
#include "drivers/smartcard/PcscFilterHost.h"
#include "drivers/smartcard/PcscMapping.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "platform/DeviceNamespace.h"

#include <reader.h>
#include <winscard.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace SmartcardFilter;
using Platform::IoRequest;

namespace {

// A hang guard, not a timing: every wait here is answered within moments.
const std::chrono::milliseconds kGuard(30000);

// The fifth byte counts the seven that follow it, so the two have to change together.
const std::vector<uint8_t> kSelect = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};

// Each test starts its own PcscFilterHost over the private service and talks to it through the
// control device. This fixture is separate from FilterFixture and borrows only its record builder,
// since the reader here is a real one and not scripted.
class PcscFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = PrivatePcscd::missing();
        // Skipping in SetUp also keeps the test body from running, so a machine without the needed
        // tools reports a skip and not a failure.
        if (!missing.empty())
            GTEST_SKIP() << missing;
        const std::string failed = pcscd.start();
        // The start and the card insertion return a text on failure, and comparing it prints the
        // reason in the test output.
        ASSERT_EQ(failed, "");
        ASSERT_EQ(pcscd.insertCard(), "");
    }

    // A shared connection of the test's own to the card (0 when it fails).
    SCARDHANDLE connectDirectly(SCARDCONTEXT& context, DWORD& protocol)
    {
        SCARDHANDLE card = 0;
        EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
        // Both protocols are offered, and the one that was agreed on comes back in protocol. The
        // caller must disconnect the card and release the context.
        EXPECT_EQ(SCardConnect(context, pcscd.firstReader().c_str(), SCARD_SHARE_SHARED,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
                  SCARD_S_SUCCESS);
        return card;
    }

    // The card's answer to an APDU through a connection of the test's own,
    // and the protocol word of that connection.
    std::vector<uint8_t> directTransmit(const std::vector<uint8_t>& apdu, uint32_t& protocolWord)
    {
        SCARDCONTEXT context = 0;
        DWORD protocol = 0;
        const SCARDHANDLE card = connectDirectly(context, protocol);
        // The transmit header has to name the protocol agreed on at connect.
        SCARD_IO_REQUEST pci{protocol, sizeof(SCARD_IO_REQUEST)};
        // Room for 256 data bytes and the two status bytes. The length goes in as this capacity
        // and comes back as the bytes received, to which the buffer is then cut.
        std::vector<uint8_t> response(258);
        DWORD length = response.size();
        EXPECT_EQ(SCardTransmit(card, &pci, apdu.data(), apdu.size(), nullptr, response.data(), &length),
                  SCARD_S_SUCCESS);
        response.resize(length);
        // The card is left as it is, without a reset, for whoever connects next.
        SCardDisconnect(card, SCARD_LEAVE_CARD);
        SCardReleaseContext(context);
        protocolWord = PcscMapping::protocolFromPcsc(protocol);
        return response;
    }

    static std::vector<uint8_t> record(uint32_t id, uint32_t code, const std::vector<uint8_t>& input,
                                       uint32_t outputLength)
    {
        const uint32_t inputLength = uint32_t(input.size());
        return FilterFixture::requestRecord(20 + inputLength, id, code, inputLength, outputLength, input);
    }

    // Sends a request and waits for its record.
    std::shared_ptr<IoRequest> roundTrip(uint32_t id, uint32_t code, const std::vector<uint8_t>& input,
                                         uint32_t outputLength)
    {
        EXPECT_EQ(
            file->deviceControl(kScCtlIoctlDeviceRequest, record(id, code, input, outputLength), 0)->status(),
            Platform::kStatusSuccess);
        // This takes the next record, whichever request it belongs to. The helper therefore needs
        // every earlier record to be collected and no other response request to be waiting.
        std::shared_ptr<IoRequest> response = file->deviceControl(kScCtlIoctlGetDeviceResponse, {}, 16400);
        EXPECT_TRUE(response->waitCompletedFor(kGuard));
        return response;
    }

    static uint32_t recordStatus(const IoRequest& response)
    {
        const std::vector<uint8_t> bytes = response.returnedBytes();
        // An answer too short to hold a header gives all ones, so that a timed-out or cancelled
        // response is not mistaken for success.
        return bytes.size() >= 16 ? readU32(bytes.data() + 8) : 0xFFFFFFFFu;
    }

    PrivatePcscd pcscd;
    Platform::DeviceNamespace deviceNamespace;
    std::unique_ptr<Platform::DeviceFile> file;
};

TEST_F(PcscFilterTest, SelectAnswersAsADirectTransmitAndPresenceFollowsTheCard)
{
    uint32_t protocol = 0;
    // The reference answer is fetched before the host starts, and its connection is closed again
    // by then.
    const std::vector<uint8_t> direct = directTransmit(kSelect, protocol);
    // A card's answer ends in two status bytes, so anything shorter is no answer to compare with.
    ASSERT_GE(direct.size(), 2u);

    PcscFilterHost host(deviceNamespace);
    ASSERT_TRUE(host.start());
    ASSERT_EQ(deviceNamespace.open("\\\\.\\kvrscctl", file), 0u);

    // Answered once the filter has seen the card.
    std::shared_ptr<IoRequest> present = roundTrip(1, kIoctlSmartcardIsPresent, {}, 0);
    EXPECT_EQ(recordStatus(*present), Platform::kStatusSuccess);

    // The input begins with an 8-byte header, the protocol word and the header's own length, and
    // the APDU follows. With the 12 bytes of kSelect that makes 20 bytes, and 40 with the record
    // header.
    std::vector<uint8_t> transmit(8);
    writeU32(transmit.data(), protocol);
    writeU32(transmit.data() + 4, 8);
    transmit.insert(transmit.end(), kSelect.begin(), kSelect.end());
    std::shared_ptr<IoRequest> answer = roundTrip(2, kIoctlSmartcardTransmit, transmit, 8 + 258);
    const std::vector<uint8_t> bytes = answer->returnedBytes();
    // The record header takes 16 bytes and the transmit header 8, so a direct answer of 2 bytes
    // would make 26 here. The protocol is then at offset 16, the length at 20 and the card's bytes
    // from 24 on.
    ASSERT_EQ(bytes.size(), 16 + 8 + direct.size());
    EXPECT_EQ(readU32(bytes.data() + 8), Platform::kStatusSuccess);
    EXPECT_EQ(readU32(bytes.data() + 16), protocol);
    EXPECT_EQ(readU32(bytes.data() + 20), 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.end()), direct);

    // An absence request waits for the card to go.
    ASSERT_EQ(
        file->deviceControl(kScCtlIoctlDeviceRequest, record(3, kIoctlSmartcardIsAbsent, {}, 0), 0)->status(),
        Platform::kStatusSuccess);
    // The response is asked for while the card is still in, so it has to wait; the removal below
    // is what completes it.
    std::shared_ptr<IoRequest> absent = file->deviceControl(kScCtlIoctlGetDeviceResponse, {}, 16400);
    EXPECT_FALSE(absent->isCompleted());
    pcscd.removeCard();
    ASSERT_TRUE(absent->waitCompletedFor(kGuard));
    EXPECT_EQ(recordStatus(*absent), Platform::kStatusSuccess);
    EXPECT_FALSE(host.filter()->cardPresent());
}

TEST_F(PcscFilterTest, ServiceGoingAwayIsTheReaderRemoval)
{
    PcscFilterHost host(deviceNamespace);
    ASSERT_TRUE(host.start());
    ASSERT_EQ(deviceNamespace.open("kvrscctl", file), 0u);
    // Nothing was sent to the reader, so this request has no record to take and is still waiting
    // when the service stops.
    std::shared_ptr<IoRequest> waiting = file->deviceControl(kScCtlIoctlGetDeviceResponse, {}, 16400);
    EXPECT_FALSE(waiting->isCompleted());

    pcscd.stopService();
    ASSERT_TRUE(waiting->waitCompletedFor(kGuard));
    EXPECT_EQ(waiting->status(), Platform::kStatusCancelled);
    EXPECT_TRUE(host.removed());
    // The file stays open across the removal and goes on answering, with the removed status.
    EXPECT_EQ(file->deviceControl(kScCtlIoctlConnect, {}, 104)->status(), Platform::kStatusDeviceRemoved);

    // Without the service: no smart-card support, and no filter.
    EXPECT_FALSE(PcscReader::serviceAvailable());
    EXPECT_TRUE(PcscReader::readers().empty());
    Platform::DeviceNamespace otherNamespace;
    PcscFilterHost other(otherNamespace);
    // With no service to attach to, the start reports failure and no control device is created in
    // the second namespace.
    EXPECT_FALSE(other.start());
    EXPECT_FALSE(otherNamespace.contains("kvrscctl"));
}

TEST_F(PcscFilterTest, TheFilterLeavesAReaderThatGoesAndAttachesToOneThatAppears)
{
    PcscFilterHost host(deviceNamespace);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(deviceNamespace.contains(kControlDeviceName));

    // The service's readers go with it: the filter and its control device go.
    pcscd.stopService();
    // The host notices the loss on its own, some time after the service stops, so the namespace is
    // polled instead of being checked once.
    ASSERT_TRUE(QxTest::waitUntil([this] { return !deviceNamespace.contains(kControlDeviceName); }, kGuard));
    EXPECT_EQ(host.filter(), nullptr);

    // A reader listed after the start gets the filter, and the card in it
    // answers through the control device.
    ASSERT_EQ(pcscd.start(), "");
    // The host was never stopped or started again. It finds the returned reader by itself, and a
    // filter appears without another call to start.
    ASSERT_TRUE(QxTest::waitUntil([&host] { return host.filter() != nullptr; }, kGuard));
    ASSERT_TRUE(deviceNamespace.contains(kControlDeviceName));
    ASSERT_EQ(deviceNamespace.open(kControlDeviceName, file), 0u);
    // The card goes in only after the filter is attached, so the presence request may be sent
    // before the filter has seen it. It is answered then or as soon as the card is noticed.
    ASSERT_EQ(pcscd.insertCard(), "");
    std::shared_ptr<IoRequest> present = roundTrip(1, kIoctlSmartcardIsPresent, {}, 0);
    EXPECT_EQ(recordStatus(*present), Platform::kStatusSuccess);
}

TEST_F(PcscFilterTest, UnsupportedReaderRequestsAnswerNotSupported)
{
    PcscFilterHost host(deviceNamespace);
    ASSERT_TRUE(host.start());
    ASSERT_EQ(deviceNamespace.open("kvrscctl", file), 0u);
    for (uint32_t code :
         {kIoctlSmartcardEject, kIoctlSmartcardSwallow, kIoctlSmartcardConfiscate, 0x31FFFCu}) {
        SCOPED_TRACE(code);
        // The control code doubles as the request id. The send itself succeeds in roundTrip, and
        // the refusal arrives as the status in the record.
        EXPECT_EQ(recordStatus(*roundTrip(code, code, {0, 0, 0, 0}, 4)), Platform::kStatusNotSupported);
    }
    // The reader's state while the card is in: at least present (2).
    const std::vector<uint8_t> state = roundTrip(7, kIoctlSmartcardGetState, {}, 4)->returnedBytes();
    // The 16-byte header and one 32-bit state word.
    ASSERT_EQ(state.size(), 20u);
    EXPECT_EQ(readU32(state.data() + 8), Platform::kStatusSuccess);
    EXPECT_GE(readU32(state.data() + 16), 2u);
    EXPECT_LE(readU32(state.data() + 16), 6u);
}

TEST_F(PcscFilterTest, CardPowerProtocolAndAttributesReachTheCard)
{
    // The card's answer to reset and an attribute, asked directly.
    SCARDCONTEXT context = 0;
    DWORD protocol = 0;
    const SCARDHANDLE card = connectDirectly(context, protocol);
    // Without a card connection there is nothing to compare the filter's answers with, so the test
    // stops here.
    ASSERT_NE(card, 0);
    std::vector<uint8_t> atr(MAX_ATR_SIZE);
    DWORD atrLength = atr.size();
    DWORD state = 0;
    DWORD statusProtocol = 0;
    // The answer to reset read here is the reference for both resets below. The length goes in as
    // the buffer's capacity and comes back as the real size.
    ASSERT_EQ(SCardStatus(card, nullptr, nullptr, &state, &statusProtocol, atr.data(), &atrLength),
              SCARD_S_SUCCESS);
    atr.resize(atrLength);
    // The virtual reader answers few attributes; whatever it answers
    // directly, it answers through the filter.
    const uint32_t attributeId = SCARD_ATTR_ATR_STRING;
    std::vector<uint8_t> value(256);
    DWORD valueLength = value.size();
    const LONG attributeResult = SCardGetAttrib(card, attributeId, value.data(), &valueLength);
    // The reader may not support the attribute. The expected value is then empty, and the filter
    // must report the same failure translated by statusOf.
    value.resize(attributeResult == SCARD_S_SUCCESS ? valueLength : 0);
    // The direct connection is closed before the host starts, so it takes no part in the resets
    // that follow.
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);

    PcscFilterHost host(deviceNamespace);
    ASSERT_TRUE(host.start());
    ASSERT_EQ(deviceNamespace.open("kvrscctl", file), 0u);
    // The bytes after the 16-byte header, or none when the answer is too short to have one.
    auto data = [](const IoRequest& response) {
        const std::vector<uint8_t> bytes = response.returnedBytes();
        return bytes.size() >= 16 ? std::vector<uint8_t>(bytes.begin() + 16, bytes.end())
                                  : std::vector<uint8_t>();
    };

    std::vector<uint8_t> attributeInput(4);
    writeU32(attributeInput.data(), attributeId);
    std::shared_ptr<IoRequest> attribute = roundTrip(1, kIoctlSmartcardGetAttribute, attributeInput, 256);
    EXPECT_EQ(recordStatus(*attribute), PcscMapping::statusOf(attributeResult));
    EXPECT_EQ(data(*attribute), value);

    // The request's input is one word that selects the kind of reset. Either kind must succeed and
    // return the same answer to reset as the direct connection saw.
    struct PowerCase
    {
        const char* name;
        uint32_t kind;
    } const powers[] = {{"warm reset", 2}, {"cold reset", 1}};
    for (const PowerCase& c : powers) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> input(4);
        writeU32(input.data(), c.kind);
        std::shared_ptr<IoRequest> power = roundTrip(2, kIoctlSmartcardPower, input, 64);
        EXPECT_EQ(recordStatus(*power), Platform::kStatusSuccess);
        EXPECT_EQ(data(*power), atr);
    }

    // The protocol the card agreed to earlier is asked for again, so the request can be met, and
    // the reply must name that same protocol.
    const uint32_t protocolWord = PcscMapping::protocolFromPcsc(protocol);
    std::vector<uint8_t> wanted(4);
    writeU32(wanted.data(), protocolWord);
    std::shared_ptr<IoRequest> selected = roundTrip(3, kIoctlSmartcardSetProtocol, wanted, 4);
    EXPECT_EQ(recordStatus(*selected), Platform::kStatusSuccess);
    const std::vector<uint8_t> answer = data(*selected);
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(readU32(answer.data()), protocolWord);

    // The card still answers after the resets.
    std::vector<uint8_t> transmit(8);
    writeU32(transmit.data(), protocolWord);
    writeU32(transmit.data() + 4, 8);
    transmit.insert(transmit.end(), kSelect.begin(), kSelect.end());
    // Only the status is checked, as the content of this answer is compared with a direct one in
    // the SELECT test.
    EXPECT_EQ(recordStatus(*roundTrip(4, kIoctlSmartcardTransmit, transmit, 8 + 258)),
              Platform::kStatusSuccess);
}

} // namespace
