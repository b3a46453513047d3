// The receiver program and a Sender that offers smart-card redirection, end
// to end, with the program's smart-card service a private pcscd with a
// virtual reader and card: the program runs the filter on that reader, the
// Sender's bus transport gets the reader description, a SELECT from the
// Sender answers as a direct transmit does, an absence wait is answered when
// the card goes, and SIGTERM tells the Sender. Without the service no
// smart-card session is made and no ERROR logged. Needs an X display
// (scripts/test starts Xvfb).
#include "ConnectedProgram.h"
#include "XDisplayTest.h"

#include "drivers/smartcard/ControlDevice.h"
#include "drivers/smartcard/PcscMapping.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "support/PrivatePcscd.h"
#include "support/SmartcardRecords.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using QxTest::ScriptedSender;
using QxTest::smartcardRequest;
using namespace SmartcardFilter;

const std::vector<uint8_t> kSelect = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};

// Every ERROR line of the log that names the smart card.
std::vector<std::string> smartcardErrors(const std::string& log)
{
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR - ") != std::string::npos &&
            (line.find("mart") != std::string::npos || line.find("DeviceWorker") != std::string::npos))
            errors.push_back(line);
    return errors;
}

class EndToEndSmartcardProgramTest : public QxAppTest::XDisplayTest
{
protected:
    void SetUp() override
    {
        QxAppTest::XDisplayTest::SetUp();
        if (IsSkipped())
            GTEST_SKIP() << "no X display for the program";
        const std::string missing = PrivatePcscd::missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        // The program reaches the private service (or nothing) at this socket.
        connected.program.setEnvironmentValue(QStringLiteral("PCSCLITE_CSOCK_NAME"),
                                              QString::fromStdString(PrivatePcscd::socketPath()));
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        sender.offerSmartcard();
    }

    ScriptedSender sender{QxAppTest::sslProperties()};
    QxAppTest::ConnectedProgram connected;
};

TEST_F(EndToEndSmartcardProgramTest, TheSendersReaderRequestsReachTheLocalCard)
{
    PrivatePcscd pcscd;
    ASSERT_EQ("", pcscd.start());
    ASSERT_EQ("", pcscd.insertCard());
    unsigned long protocol = 0;
    const std::vector<uint8_t> direct = pcscd.transmitDirectly(kSelect, &protocol);
    ASSERT_GE(direct.size(), 2u);

    QxTest::ProgramProcess& program = connected.program;
    ASSERT_NE(0u, connected.startConnectedTo(sender));
    QxTest::ScriptedSmartcardBus& bus = sender.smartcard();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return bus.count("connect") >= 1; }, 60000))
        << program.log();
    std::vector<uint8_t> description(kConnectResponseSize);
    ControlDevice::fillConnectResponse(description.data());
    EXPECT_EQ(description, bus.data("connect", 0));

    std::vector<uint8_t> input(8);
    writeU32(input.data(), PcscMapping::protocolFromPcsc(protocol));
    writeU32(input.data() + 4, 8);
    input.insert(input.end(), kSelect.begin(), kSelect.end());
    ASSERT_TRUE(bus.sendRequest(smartcardRequest(1, kIoctlSmartcardTransmit, input, 8 + 258)));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return bus.count("deviceResponse") >= 1; }, 30000));
    const std::vector<uint8_t> response = bus.data("deviceResponse", 0);
    ASSERT_EQ(16 + 8 + direct.size(), response.size());
    EXPECT_EQ(1u, readU32(response.data() + 4));
    EXPECT_EQ(0u, readU32(response.data() + 8));
    EXPECT_EQ(direct, std::vector<uint8_t>(response.begin() + 24, response.end()));

    ASSERT_TRUE(bus.sendRequest(smartcardRequest(2, kIoctlSmartcardIsAbsent, {}, 0)));
    pcscd.removeCard();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return bus.count("deviceResponse") >= 2; }, 30000));
    const std::vector<uint8_t> absent = bus.data("deviceResponse", 1);
    ASSERT_EQ(16u, absent.size());
    EXPECT_EQ(2u, readU32(absent.data() + 4));
    EXPECT_EQ(0u, readU32(absent.data() + 8));

    EXPECT_EQ(0u, bus.count("disconnect"));
    connected.expectCleanEnd();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return bus.count("disconnect") >= 1; }, 30000))
        << program.log();
    EXPECT_EQ(1u, bus.count("disconnect"));
    EXPECT_EQ(std::vector<std::string>(), smartcardErrors(program.log()));
}

TEST_F(EndToEndSmartcardProgramTest, WithoutTheServiceNoSmartcardSessionIsMade)
{
    QxTest::ProgramProcess& program = connected.program;
    ASSERT_NE(0u, connected.startConnectedTo(sender));
    EXPECT_TRUE(program.waitForLog("SmartcardReceiverSessionIce::isSupported: 0"));
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::sessionName, "createSmartcardBusTransport"));
    EXPECT_TRUE(sender.smartcard().calls().empty());
    EXPECT_EQ(std::vector<std::string>(), smartcardErrors(program.log()));
    connected.expectCleanEnd();
}

} // namespace
