// USB redirection end to end, over loopback tcp against the scripted Sender on
// its own communicator, each direction against plain Ice oneway SendMsg calls
// of the same bytes to a servant that only counts them, in the same run on one
// steady clock.
//
// Down: the Sender's oneway SendMsg of bulk-transfer URB messages (4 KiB of
// data) to the receiver's USB device session servant, through the session,
// the USB receiver and the forced translation, to the model driver's DOWN
// records; against the Sender's oneway SendMsg to a counting servant on the
// receiver's communicator.
// Up: the same messages injected into the model driver (batches of 10), taken
// by the monitor, narrowed and sent to the Sender's virtual USB device;
// against the receiver's oneway SendMsg of the wire form to a counting
// servant on the Sender.
// Target: each direction at least 0.8 of its reference's MB/s.
//
// "--quick" runs 500 messages (a check that it runs, not a measure).
#include "InertDeviceSessionT.h"

#include "core/TraceLog.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/ScriptedUsbDevice.h"
#include "usb/ModelUsbDriver.h"
#include "usb/PhysicalUsbDeviceSessionIce.h"
#include "usb/UsbMessageBytes.h"
#include "usb/WinPhysicalUsbReceiver.h"

#include <KvrUsb/PhysicalUsbDeviceSessionIceIntf.h>
#include <KvrUsb/VirtualUsbDeviceSessionIceIntf.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;
using QxTest::ScriptedSender;
using QxTest::ScriptedUsbDevice;
using QxTest::UsbMessageBytes;

const std::size_t kDataSize = 4096;
const std::uint32_t kDeviceKey = 1;

// Counts the messages of the SendMsg calls it takes.
template <class Skeleton> class CountingUsbServant : public benchpeak::InertDeviceSessionT<Skeleton>
{
public:
    void SendMsg(const Ice::ByteSeq& msg, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(5), [&] { return m_count >= count; });
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_count = 0;
};

// Seconds taken by run, which returns false when its messages did not all arrive.
double timed(const std::function<bool()>& run)
{
    const Clock::time_point start = Clock::now();
    if (!run())
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Waits for the model driver's DOWN records, a few seconds at a time.
bool waitForDown(KvrUsb::ModelUsbDriver& driver, std::size_t count)
{
    const Clock::time_point until = Clock::now() + std::chrono::minutes(5);
    while (!driver.waitForDown(count))
        if (Clock::now() > until)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::size_t messages = quick ? 500 : 10000;
    const int rounds = quick ? 1 : 3;
    traceLog.setLevel(TRACE_NONE);

    const std::string lockPath = "/tmp/usb-session-bench-" + std::to_string(::getpid()) + ".lock";
    auto driver = std::make_shared<KvrUsb::ModelUsbDriver>(lockPath);
    KvrUsb::WinPhysicalUsbReceiver receiver(driver, true);
    double down = -1, downReference = -1, up = -1, upReference = -1;
    const Bytes data(kDataSize, 0x3C);
    const Bytes wire = UsbMessageBytes::wireTransfer(kDeviceKey, 9, data);
    const Bytes driverForm = UsbMessageBytes::driverTransfer(kDeviceKey, 9, data);
    {
        ScriptedSender sender;
        IceUtil::Handle<ScriptedUsbDevice> usb = ScriptedUsbDevice::offer(sender);
        IceUtil::Handle<CountingUsbServant<KvrUsb::VirtualUsbDeviceSessionIceIntf>> senderCounter =
            new CountingUsbServant<KvrUsb::VirtualUsbDeviceSessionIceIntf>();
        sender.serve("CountingUsb", senderCounter);

        Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator();
        Ice::ObjectAdapterPtr adapter =
            communicator->createObjectAdapterWithEndpoints("ReceiverUsb", "tcp -h 127.0.0.1 -p 0");
        IceUtil::Handle<CountingUsbServant<KvrUsb::PhysicalUsbDeviceSessionIceIntf>> receiverCounter =
            new CountingUsbServant<KvrUsb::PhysicalUsbDeviceSessionIceIntf>();
        Ice::ObjectPrx counted = adapter->addWithUUID(receiverCounter);
        adapter->activate();

        KvrUsb::PhysicalUsbDeviceSessionIcePtr device =
            KvrUsb::createPhysicalUsbDeviceSession(communicator, adapter, &receiver);
        device->setTimeout(60000);
        device->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, ScriptedUsbDevice::name),
                        adapter, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        if (!usb->waitForPeer(std::chrono::seconds(30))) {
            std::fprintf(stderr, "usb_session_bench: the Sender's device was not paired\n");
            return 1;
        }
        // Both ends count the messages without keeping them, as the
        // counting servants do.
        driver->keepDown(false);
        usb->keepMessages(false);
        receiver.enableConnection(true, device->getSessionId());
        if (!receiver.isRedirecting()) {
            std::fprintf(stderr, "usb_session_bench: redirection did not start\n");
            return 1;
        }

        auto servant =
            KvrUsb::PhysicalUsbDeviceSessionIceIntfPrx::uncheckedCast(usb->receiverDevice()->ice_oneway());
        auto downCounter = KvrUsb::PhysicalUsbDeviceSessionIceIntfPrx::uncheckedCast(
            sender.communicator()->stringToProxy(communicator->proxyToString(counted))->ice_oneway());
        auto upCounter = KvrUsb::VirtualUsbDeviceSessionIceIntfPrx::uncheckedCast(
            communicator->stringToProxy(sender.proxyString("CountingUsb"))->ice_oneway());
        std::vector<Bytes> batches;
        for (std::size_t first = 0; first < messages; first += 10) {
            std::vector<Bytes> batch(std::min<std::size_t>(10, messages - first), driverForm);
            batches.push_back(UsbMessageBytes::batch(batch));
        }

        std::vector<double> downs, downReferences, ups, upReferences;
        std::size_t downTotal = 0;
        std::size_t upTotal = 0;
        for (int round = 0; round < rounds; ++round) {
            downTotal += messages;
            downs.push_back(timed([&] {
                for (std::size_t i = 0; i < messages; ++i)
                    servant->SendMsg(wire);
                return waitForDown(*driver, downTotal);
            }));
            receiverCounter->reset();
            downReferences.push_back(timed([&] {
                for (std::size_t i = 0; i < messages; ++i)
                    downCounter->SendMsg(wire);
                return receiverCounter->waitFor(messages);
            }));
            upTotal += messages;
            ups.push_back(timed([&] {
                for (const Bytes& batch : batches)
                    driver->inject(batch);
                return usb->waitForMessages(upTotal, std::chrono::minutes(5));
            }));
            usb->clearMessages();
            upTotal = 0;
            senderCounter->reset();
            upReferences.push_back(timed([&] {
                for (std::size_t i = 0; i < messages; ++i)
                    upCounter->SendMsg(wire);
                return senderCounter->waitFor(messages);
            }));
        }
        down = median(downs);
        downReference = median(downReferences);
        up = median(ups);
        upReference = median(upReferences);

        receiver.enableConnection(false, device->getSessionId());
        device->shutdown();
        device = nullptr;
        sender.shutdown();
        communicator->destroy();
    }
    ::unlink(lockPath.c_str());
    if (down <= 0 || downReference <= 0 || up <= 0 || upReference <= 0) {
        std::fprintf(stderr, "usb_session_bench: messages did not all arrive\n");
        return 1;
    }
    const double megabytes = double(messages) * wire.size() / 1e6;
    std::printf("USB end to end, %zu messages of %zu bytes (%zu bytes of data), median of %d rounds\n",
                messages, wire.size(), kDataSize, rounds);
    std::printf("  down: session %.1f MB/s, plain oneway %.1f MB/s, ratio %.2f\n", megabytes / down,
                megabytes / downReference, downReference / down);
    std::printf("  up:   session %.1f MB/s, plain oneway %.1f MB/s, ratio %.2f\n", megabytes / up,
                megabytes / upReference, upReference / up);
    std::printf("Target: each ratio >= 0.8\n");
    return 0;
}
