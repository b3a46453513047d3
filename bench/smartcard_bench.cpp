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
// the same loopback connection. Target: at most 10 times. That time is also
// measured on its own: the same round trip with a reader below the filter
// that answers every request at once.
//
// "--quick" runs 20 APDUs (a check that it runs, not a measure).
#include "drivers/smartcard/FilterDriver.h"
#include "drivers/smartcard/PcscFilterHost.h"
#include "drivers/smartcard/PcscMapping.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "smartcard/SmartcardDevice.h"
#include "smartcard/SmartcardReceiverSessionIce.h"
#include "support/IceTestSupport.h"
#include "support/PrivatePcscd.h"
#include "support/ScriptedSender.h"
#include "support/SmartcardRecords.h"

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

// A reader that answers every request at once with 90 00.
class InstantReader : public LowerTarget
{
public:
    Platform::NtStatus send(const std::shared_ptr<Platform::IoRequest>& request,
                            Completion completion) override
    {
        uint8_t* out = nullptr;
        size_t length = 0;
        if (request->retrieveOutputBuffer(2, out, length) != Platform::kStatusSuccess) {
            completion(Platform::kStatusBufferTooSmall, 0);
            return Platform::kStatusSuccess;
        }
        out[0] = 0x90;
        out[1] = 0x00;
        completion(Platform::kStatusSuccess, 2);
        return Platform::kStatusSuccess;
    }
};

// Round trips of the record from the Sender through a paired and started
// smart-card session on the namespace's control device, in milliseconds;
// empty when one fails.
std::vector<double> roundTrips(Platform::DeviceNamespace& deviceNamespace, std::vector<uint8_t> record,
                               int count, std::vector<double>* pings = nullptr)
{
    std::vector<double> times;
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
    if (bus.waitFor("connect", 1, kGuard)) {
        for (int i = 0; i < count; ++i) {
            writeU32(record.data() + 4, uint32_t(i + 1));
            const Clock::time_point start = Clock::now();
            bus.sendRequest(record);
            if (!bus.waitFor("deviceResponse", size_t(i + 1), kGuard))
                break;
            times.push_back(millisecondsSince(start));
        }
        const std::vector<uint8_t> last = bus.data("deviceResponse", size_t(count - 1));
        if (last.size() < 16 || readU32(last.data() + 8) != 0)
            times.clear();
        Smartcard::ISmartcardDeviceTransportPrx receiver = bus.receiver();
        for (int i = 0; pings && i < count; ++i) {
            const Clock::time_point start = Clock::now();
            receiver->ice_ping();
            pings->push_back(millisecondsSince(start));
        }
    }
    session->stop();
    session->shutdown();
    session = nullptr;
    sender.shutdown();
    communicator->destroy();
    return times;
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

    // Through the receiver, to the card.
    std::vector<uint8_t> input(8);
    writeU32(input.data(), PcscMapping::protocolFromPcsc(protocol));
    writeU32(input.data() + 4, 8);
    input.insert(input.end(), kSelect.begin(), kSelect.end());
    const std::vector<uint8_t> record = QxTest::smartcardRequest(0, kIoctlSmartcardTransmit, input, 8 + 258);
    std::vector<double> through;
    std::vector<double> pings;
    {
        Platform::DeviceNamespace deviceNamespace;
        PcscFilterHost host(deviceNamespace);
        if (!host.start())
            return fail("the filter did not start");
        through = roundTrips(deviceNamespace, record, apdus, &pings);
        host.stop();
    }
    if (through.size() != size_t(apdus))
        return fail("an APDU through the receiver failed");

    // Through the receiver, to a reader that answers at once.
    std::vector<double> receiverAlone;
    {
        Platform::DeviceNamespace deviceNamespace;
        FilterDriver driver(deviceNamespace);
        std::shared_ptr<FilterDevice> filter;
        if (driver.deviceAdd(std::make_shared<InstantReader>(), filter) != Platform::kStatusSuccess)
            return fail("the filter was not added");
        receiverAlone = roundTrips(deviceNamespace, record, apdus);
    }
    if (receiverAlone.size() != size_t(apdus))
        return fail("an APDU to the instant reader failed");

    const double directP50 = QxBench::percentile(direct, 0.5), directP99 = QxBench::percentile(direct, 0.99);
    const double throughP50 = QxBench::percentile(through, 0.5),
                 throughP99 = QxBench::percentile(through, 0.99);
    const double pingP50 = QxBench::percentile(pings, 0.5);
    const double added = throughP50 - directP50;
    const double aloneP50 = QxBench::percentile(receiverAlone, 0.5),
                 aloneP99 = QxBench::percentile(receiverAlone, 0.99);
    std::printf("smart-card APDU round trip, %d SELECTs to the virtual card\n", apdus);
    std::printf("  direct SCardTransmit:     p50 %.3f ms  p99 %.3f ms\n", directP50, directP99);
    std::printf("  through the receiver:     p50 %.3f ms  p99 %.3f ms\n", throughP50, throughP99);
    std::printf("  ratio p50 %.2fx  p99 %.2fx (target <= 3x)\n", throughP50 / directP50,
                throughP99 / directP99);
    std::printf("  Ice twoway ping:          p50 %.3f ms\n", pingP50);
    std::printf("  p50 difference:           %.3f ms = %.2fx the ping (the card's jitter included)\n", added,
                pingP50 > 0 ? added / pingP50 : 0.0);
    std::printf("  receiver, instant reader: p50 %.3f ms = %.2fx the ping (target <= 10x)  p99 %.3f ms\n",
                aloneP50, pingP50 > 0 ? aloneP50 / pingP50 : 0.0, aloneP99);
    return 0;
}
