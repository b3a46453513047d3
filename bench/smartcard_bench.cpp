// The APDU round trip through the receiver's smart-card redirection, over a
// private pcscd with a virtual reader (vpcd) and card (vicc), against a
// direct SCardTransmit of the same APDU to the same card, in the same run on
// one steady clock.
//
// Through the receiver: the scripted Sender's TRANSMIT deviceRequest (twoway,
// loopback tcp) -> the smart-card device session -> the control device of
// the smart-card filter -> pcscd -> the card, and the response record back
// to the Sender as deviceResponse, 200 times. Target: p50 and p99 at most 3
// times the direct transmit's. The virtual card answers in tens of
// milliseconds, so the time the receiver adds (p50 through the receiver less
// the direct p50) is also reported as a multiple of an Ice twoway ping on
// the same loopback connection. Target: at most 10 times.
//
// "--quick" runs 20 APDUs (a check that it runs, not a measure).
#include "drivers/smartcard/PcscFilterHost.h"
#include "drivers/smartcard/PcscMapping.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "smartcard/SmartcardDevice.h"
#include "smartcard/SmartcardReceiverSessionIce.h"
#include "support/IceTestSupport.h"
#include "support/PrivatePcscd.h"
#include "support/ScriptedSender.h"

#include "Percentile.h"

#include <winscard.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using QxTest::ScriptedSender;
using namespace SmartcardFilter;

const std::vector<uint8_t> kSelect = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};
const std::chrono::seconds kGuard(30);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "smartcard_bench: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int apdus = quick ? 20 : 200;

    const std::string missing = PrivatePcscd::missing();
    if (!missing.empty())
        return fail(missing);
    PrivatePcscd pcscd;
    std::string failed = pcscd.start();
    if (failed.empty())
        failed = pcscd.insertCard();
    if (!failed.empty())
        return fail(failed);

    // Direct: one connection of the bench's own, as a local program has.
    std::vector<double> direct;
    unsigned long protocol = 0;
    {
        SCARDCONTEXT context = 0;
        SCARDHANDLE card = 0;
        DWORD active = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
            SCardConnect(context, pcscd.firstReader().c_str(), SCARD_SHARE_SHARED,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &active) != SCARD_S_SUCCESS)
            return fail("no direct connection to the card");
        protocol = active;
        SCARD_IO_REQUEST pci{active, sizeof(SCARD_IO_REQUEST)};
        std::vector<uint8_t> answer(258);
        for (int i = 0; i < apdus; ++i) {
            DWORD length = answer.size();
            const Clock::time_point start = Clock::now();
            if (SCardTransmit(card, &pci, kSelect.data(), kSelect.size(), nullptr, answer.data(), &length) !=
                SCARD_S_SUCCESS)
                return fail("direct transmit failed");
            direct.push_back(millisecondsSince(start));
        }
        SCardDisconnect(card, SCARD_LEAVE_CARD);
        SCardReleaseContext(context);
    }

    // Through the receiver.
    Platform::DeviceNamespace deviceNamespace;
    PcscFilterHost host(deviceNamespace);
    if (!host.start())
        return fail("the filter did not start");
    ScriptedSender sender;
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator({{"Ice.Warn.Dispatch", "0"}});
    Ice::ObjectAdapterPtr adapter =
        communicator->createObjectAdapterWithEndpoints("ReceiverSmartcardBench", "tcp -h 127.0.0.1 -p 0");
    adapter->activate();
    Smartcard::SmartcardReceiverSessionIcePtr session = Smartcard::createSmartcardReceiverSession(
        communicator, adapter, std::make_shared<Smartcard::SmartcardDevice>(deviceNamespace));
    session->setTimeout(60000);
    session->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, ScriptedSender::smartcardName),
                     adapter, "", IceUtil::generateUUID(), IceUtil::generateUUID());
    QxTest::ScriptedSmartcardBus& bus = sender.smartcard();
    const Clock::time_point paired = Clock::now();
    while (!bus.receiver() && Clock::now() - paired < kGuard)
        std::this_thread::yield();
    session->start();
    if (!bus.waitFor("connect", 1, kGuard))
        return fail("no handshake");

    std::vector<uint8_t> input(8);
    writeU32(input.data(), PcscMapping::protocolFromPcsc(protocol));
    writeU32(input.data() + 4, 8);
    input.insert(input.end(), kSelect.begin(), kSelect.end());
    std::vector<uint8_t> record(kDeviceRequestHeaderSize);
    writeU32(record.data(), uint32_t(kDeviceRequestHeaderSize + input.size()));
    writeU32(record.data() + 8, kIoctlSmartcardTransmit);
    writeU32(record.data() + 12, uint32_t(input.size()));
    writeU32(record.data() + 16, 8 + 258);
    record.insert(record.end(), input.begin(), input.end());

    std::vector<double> through;
    for (int i = 0; i < apdus; ++i) {
        writeU32(record.data() + 4, uint32_t(i + 1));
        const Clock::time_point start = Clock::now();
        bus.sendRequest(record);
        if (!bus.waitFor("deviceResponse", size_t(i + 1), kGuard))
            return fail("no response to APDU " + std::to_string(i + 1));
        through.push_back(millisecondsSince(start));
    }
    const std::vector<uint8_t> last = bus.data("deviceResponse", size_t(apdus - 1));
    if (last.size() < 16 || readU32(last.data() + 8) != 0)
        return fail("the last APDU failed");

    std::vector<double> pings;
    Smartcard::ISmartcardDeviceTransportPrx receiver = bus.receiver();
    for (int i = 0; i < apdus; ++i) {
        const Clock::time_point start = Clock::now();
        receiver->ice_ping();
        pings.push_back(millisecondsSince(start));
    }

    session->stop();
    session->shutdown();
    session = nullptr;
    sender.shutdown();
    communicator->destroy();
    host.stop();

    const double directP50 = QxBench::percentile(direct, 0.5), directP99 = QxBench::percentile(direct, 0.99);
    const double throughP50 = QxBench::percentile(through, 0.5),
                 throughP99 = QxBench::percentile(through, 0.99);
    const double pingP50 = QxBench::percentile(pings, 0.5);
    const double added = throughP50 - directP50;
    std::printf("smart-card APDU round trip, %d SELECTs to the virtual card\n", apdus);
    std::printf("  direct SCardTransmit:     p50 %.3f ms  p99 %.3f ms\n", directP50, directP99);
    std::printf("  through the receiver:     p50 %.3f ms  p99 %.3f ms\n", throughP50, throughP99);
    std::printf("  ratio p50 %.2fx  p99 %.2fx (target <= 3x)\n", throughP50 / directP50,
                throughP99 / directP99);
    std::printf("  Ice twoway ping:          p50 %.3f ms\n", pingP50);
    std::printf("  added by the receiver:    %.3f ms = %.2fx the ping (target <= 10x)\n", added,
                pingP50 > 0 ? added / pingP50 : 0.0);
    return 0;
}
