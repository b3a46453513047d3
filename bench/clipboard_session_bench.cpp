// The clipboard device session's cost on both directions of the data path,
// over loopback tcp against the scripted Sender on its own communicator, each
// against the same calls without the session, in the same run on one steady
// clock.
//
// Sender -> receiver: 1 GiB of 262144-byte setClipboardData records, oneway,
// through the servant, the gate, the session's signal, a synchronous
// stand-in for the remote end, the clipboard manager and a requesting local
// end; against the same calls to a bare servant that only counts them.
// Target: at least 0.8 of the bare servant's MB/s.
//
// Receiver -> Sender: 2,000 twoway getClipboardData calls answered with
// 262144 bytes, through the session, against a direct twoway of the same
// call to the same Sender object over the session's connection. Target: p50
// and p99 at most 1.2 times the direct call's.
//
// "--quick" runs 64 MiB and 200 calls (a check that it runs, not a measure).
#include "clipboard/ClipboardDeviceSessionIce.h"
#include "clipboard/ClipboardEndMakers.h"
#include "clipboard/ClipboardManager.h"
#include "support/ClipboardStandInEnds.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

#include "InertDeviceSessionT.h"
#include "Percentile.h"

#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using KvrClipboard::ClipboardData;
using QxTest::ScriptedSender;

constexpr int kPiece = 262144;

// A receiver-side servant that only counts the bytes of its records.
class CountingClipboardServant
    : public benchpeak::InertDeviceSessionT<KvrClipboard::ClipboardDeviceSessionIceIntf>
{
public:
    void setClipboardData(const ClipboardData& data, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes += data.data.size();
        m_changed.notify_all();
    }
    bool waitForBytes(std::uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(5), [&] { return m_bytes >= bytes; });
    }

    void setClipboardTypes(const Ice::StringSeq&, const Ice::Current&) override {}
    void selectClipboardType(const KvrClipboard::ClipboardTypeInfo&, const Ice::Current&) override {}
    void getClipboardData_async(
        const KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback,
        const Ice::Current&) override
    {
        ClipboardData empty;
        empty.size = 0;
        empty.remaining = 0;
        callback->ice_response(empty);
    }
    void setClipboardFormatFilterString(const std::string&, const Ice::Current&) override {}
    void setClipboardChunkSize(Ice::Int, const Ice::Current&) override {}
    void getInterfaceVersion(Ice::Int& version, const Ice::Current&) override { version = 1; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_bytes = 0;
};

// Sends `total` bytes in pieces, remaining counting down to 0; returns MB/s
// measured until `arrived` reports the last byte.
template <class Arrived>
double sendAll(const KvrClipboard::ClipboardDeviceSessionIceIntfPrx& target, std::uint64_t total,
               const Arrived& arrived)
{
    ClipboardData piece;
    piece.data.assign(kPiece, 0x5a);
    piece.size = kPiece;
    const auto oneway = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(target->ice_oneway());
    const Clock::time_point start = Clock::now();
    for (std::uint64_t sent = 0; sent < total; sent += kPiece) {
        piece.remaining = static_cast<int>(std::min<std::uint64_t>(total - sent - kPiece, INT32_MAX));
        oneway->setClipboardData(piece);
    }
    if (!arrived())
        return 0;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(total) / (1024.0 * 1024.0) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::uint64_t total = quick ? (64ull << 20) : (1ull << 30);
    const int calls = quick ? 200 : 2000;

    ScriptedSender sender(QxTest::IceProperties{{"Ice.MessageSizeMax", "2048"}});
    sender.offerClipboard();
    Ice::CommunicatorPtr communicator =
        QxTest::makeIceCommunicator({{"Ice.MessageSizeMax", "2048"}, {"Ice.Warn.Dispatch", "0"}});
    Ice::ObjectAdapterPtr adapter =
        communicator->createObjectAdapterWithEndpoints("ReceiverClipboardBench", "tcp -h 127.0.0.1 -p 0");
    adapter->activate();

    std::atomic<int> live{0};
    IceUtil::Handle<QxTest::RecordedLocalClipboard> local;
    KvrClipboard::ClipboardEndMakers::setLocalClipboardMaker([&](KvrClipboard::ClipboardManager*) {
        local = new QxTest::RecordedLocalClipboard(live, false);
        return KvrClipboard::IClipboardPtr(local);
    });
    KvrClipboard::ClipboardEndMakers::setRemoteClipboardMaker(
        [](KvrClipboard::ClipboardManager* manager,
           const KvrClipboard::ClipboardDeviceSessionIntfPtr& session) {
            return KvrClipboard::IClipboardPtr(new QxTest::ForwardingRemoteClipboard(manager, session));
        });

    KvrClipboard::ClipboardDeviceSessionIcePtr session =
        KvrClipboard::ClipboardDeviceSessionIce::create(communicator, adapter);
    session->setTimeout(60000);
    session->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, ScriptedSender::clipboardName),
                     adapter, "", IceUtil::generateUUID(), IceUtil::generateUUID());
    while (!sender.clipboard().peer())
        std::this_thread::yield();
    KvrClipboard::ClipboardManager::instance()->addRemoteClipboard(session, 1);
    KvrClipboard::ClipboardManager::instance()->enableClipboardEvents(true);
    session->enable();

    // The Sender owns the contents; the local end asks for them (the Sender
    // queues the selection instead of answering it, so the request stays
    // open for the records below).
    sender.clipboard().setDelivery(QxTest::ScriptedClipboardSession::Delivery::Pull);
    sender.clipboard().announce({"13"}, true);
    local->signalRender.emit("13", local.get());

    // Both paths from the Sender's communicator, each over a connection of its own.
    const std::string endpoint = adapter->getEndpoints().front()->toString();
    IceUtil::Handle<CountingClipboardServant> bare = new CountingClipboardServant;
    Ice::Identity bareIdentity;
    bareIdentity.name = "BareClipboard";
    adapter->add(bare, bareIdentity);
    auto bareTarget = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(
        sender.communicator()->stringToProxy("BareClipboard:" + endpoint));
    auto sessionTarget =
        KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(sender.communicator()->stringToProxy(
            communicator->identityToString(session->getOwnProxy()->ice_getIdentity()) + ":" + endpoint));

    // Each path once before it is measured (connections, buffers); the last
    // record of a round closes the local end's request, so it asks again.
    const std::uint64_t warm = total / 8;
    sendAll(bareTarget, warm, [&] { return bare->waitForBytes(warm); });
    const double bareRate = sendAll(bareTarget, total, [&] { return bare->waitForBytes(warm + total); });
    sendAll(sessionTarget, warm, [&] { return local->waitForBytes(warm, std::chrono::minutes(5)); });
    local->signalRender.emit("13", local.get());
    const double sessionRate = sendAll(
        sessionTarget, total, [&] { return local->waitForBytes(warm + total, std::chrono::minutes(5)); });
    std::printf("Sender -> receiver, %llu MiB in %d-byte records:\n",
                static_cast<unsigned long long>(total >> 20), kPiece);
    std::printf("  bare servant      %10.1f MB/s\n", bareRate);
    std::printf("  session path      %10.1f MB/s\n", sessionRate);
    std::printf("  ratio             %10.2f (target >= 0.8)\n", bareRate > 0 ? sessionRate / bareRate : 0.0);

    // Receiver -> Sender.
    ClipboardData answer;
    answer.data.assign(kPiece, 0x33);
    answer.size = kPiece;
    answer.remaining = 0;
    sender.clipboard().setStandingAnswer(answer);
    auto direct = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(
        communicator->stringToProxy(sender.proxyString(ScriptedSender::clipboardName))
            ->ice_connectionId(session->getSessionId())
            ->ice_timeout(60000)
            ->ice_invocationTimeout(60000)
            ->ice_secure(false)
            ->ice_twoway());
    // Warm-up; also takes the Sender's queued answer to the selection above.
    for (int i = 0; i < 10; ++i) {
        ClipboardData data;
        session->getClipboardData(data);
        direct->getClipboardData(data);
    }
    std::vector<double> viaSession;
    std::vector<double> viaDirect;
    for (int i = 0; i < calls; ++i) {
        ClipboardData data;
        Clock::time_point start = Clock::now();
        session->getClipboardData(data);
        viaSession.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (data.size != kPiece) {
            std::printf("the session's answer has %d bytes\n", data.size);
            return 1;
        }
        start = Clock::now();
        direct->getClipboardData(data);
        viaDirect.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const double sessionP50 = QxBench::percentile(viaSession, 0.5);
    const double sessionP99 = QxBench::percentile(viaSession, 0.99);
    const double directP50 = QxBench::percentile(viaDirect, 0.5);
    const double directP99 = QxBench::percentile(viaDirect, 0.99);
    std::printf("Receiver -> Sender, %d twoway getClipboardData of %d bytes (microseconds):\n", calls,
                kPiece);
    std::printf("  direct            p50 %8.1f  p99 %8.1f\n", directP50, directP99);
    std::printf("  session           p50 %8.1f  p99 %8.1f\n", sessionP50, sessionP99);
    std::printf("  ratio             p50 %8.2f  p99 %8.2f (target <= 1.2)\n", sessionP50 / directP50,
                sessionP99 / directP99);

    session->shutdown();
    KvrClipboard::ClipboardManager::destroyInstance();
    KvrClipboard::ClipboardEndMakers::setLocalClipboardMaker(nullptr);
    KvrClipboard::ClipboardEndMakers::setRemoteClipboardMaker(nullptr);
    local = nullptr;
    session = nullptr;
    sender.shutdown();
    communicator->destroy();
    return 0;
}
