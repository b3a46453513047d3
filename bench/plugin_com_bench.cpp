// A component plug-in's virtual channel to the Sender through the receiver's
// plug-in objects and their component adapters, in one process on one steady
// clock: the receiver side (PluginBenchReceiver: the interface factory, a
// receiver session connected to the scripted Sender over SSL loopback, the
// main thread as GUI thread), the scripted Sender on a communicator of its
// own, and the plug-in's side on a thread of its own, driven in-process
// through the component objects the way the sample component plug-in drives
// them (the session manager the factory makes for the plug-in's interface id,
// its session 0, a channel and a channel listener of the bench's own).
//   - round trip: the plug-in's ICoVirtualChannel::sendMsgSync of 64 B
//     (plug-in -> receiver's GUI thread -> Sender, echoed back), p50 and p99
//     over 10 000 calls, as multiples of an ice_ping to the Sender's channel
//     end, timed in the same run on a proxy made the way the receiver's
//     channel makes its peer proxy (receiver's communicator, the session's
//     time-outs, a connection of its own). Target: p50 <= 3x.
//   - throughput: sequential 64 KiB sendMsgAsync from the plug-in until the
//     Sender has them all, messages/s, against calling the Sender's channel
//     end's sendMsgAsync directly through the oneway form of that proxy (the
//     form the channel sends one-way messages with). Target: >= 0.5x.
//   - the Sender -> plug-in latency of a 64 B one-way message until the
//     plug-in's onMsgAsync runs on its family's command thread (p50, p99).
// Copies per message are fixed by the code path: plug-in -> Sender, the
// plug-in's array into the adapter's bytes and those into the channel's Ice
// bytes; the answer of sendMsgSync, the channel's bytes into the plug-in
// objects' bytes and those into a new array; Sender -> plug-in, the channel's
// Ice bytes into the plug-in objects' bytes and those into a new array.
#include "Percentile.h"
#include "PluginBenchReceiver.h"
#include "PluginChannelSession.h"

#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "platform/ComString.h"
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"
#include "plugins/ReceiverPluginManagerServantFactory.h"
#include "support/ScriptedSender.h"

#include <Ice/Ice.h>
#include <KvrCore/VirtualChannelSessionIceIntf.h>

#include <QApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Platform::ComPtr;
using QxBench::PluginBenchReceiver;
using QxBench::percentile;

constexpr int kRoundTrips = 10000;
constexpr int kPings = 10000;
constexpr int kSenderMessages = 2000;
const char* const kSessionManagerInterface = "{33D6B555-5DC3-4176-B239-D7787EC33E4A}";

double microseconds(Clock::duration duration)
{
    return PluginBenchReceiver::microseconds(duration);
}

void check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string(what) + " failed");
}

using Array = std::unique_ptr<SAFEARRAY, HRESULT (*)(SAFEARRAY*)>;
using Text = std::unique_ptr<OLECHAR, void (*)(BSTR)>;

// A one-dimensional VT_UI1 array of the bytes, as a plug-in makes its messages.
Array byteArray(const std::vector<unsigned char>& bytes)
{
    Array array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size())), SafeArrayDestroy);
    void* data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array.get(), &data)))
        throw std::runtime_error("a message array could not be made");
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array.get());
    return array;
}

bool holds(SAFEARRAY* array, const std::vector<unsigned char>& bytes)
{
    LONG lower = 0, upper = -1;
    if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1 ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
        static_cast<std::size_t>(upper - lower + 1) != bytes.size())
        return false;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return false;
    const bool same = std::memcmp(data, bytes.data(), bytes.size()) == 0;
    SafeArrayUnaccessData(array);
    return same;
}

// The plug-in's channel listener: notes when each one-way message arrives
// on the command thread.
class ArrivalListener : public KvrPlugin::IUnknownImpl<ICoVirtualChannelListener>
{
public:
    HRESULT onReadyToSend() override { return S_OK; }
    HRESULT onMsgAsync(SAFEARRAY*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = Clock::now();
        ++m_count;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT onMsgSync(SAFEARRAY*, SAFEARRAY**) override { return E_NOTIMPL; }

    // Waits for the n-th arrival and gives its time.
    Clock::time_point waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= n; }))
            throw std::runtime_error("a message from the Sender did not arrive");
        return m_arrived;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_arrived;
    int m_count = 0;
};

struct Results
{
    double pingP50 = 0, pingP99 = 0, syncP50 = 0, syncP99 = 0;
    double pluginRate = 0, directRate = 0;
    double senderP50 = 0, senderP99 = 0;
};

// The plug-in's side, on a thread of its own while the main thread is the
// GUI thread.
Results runPlugin(PluginBenchReceiver& receiver)
{
    QxTest::ScriptedSender& sender = receiver.sender();

    ComPtr<IUnknown> unknown;
    receiver.factory().createCoInterface(kSessionManagerInterface, unknown.put());
    ComPtr<ICoReceiverSessionManager> manager;
    check(unknown->QueryInterface(IID_ICoReceiverSessionManager, manager.putVoid()), "QueryInterface");
    ComPtr<ICoReceiverSession> session;
    const Text sessionId(Platform::bstrFromUtf8(std::to_string(QxBench::PluginChannelSession::number)),
                         SysFreeString);
    check(manager->getSession(sessionId.get(), session.put()), "getSession");
    ComPtr<ICoVirtualChannel> channel;
    const Text type(Platform::bstrFromUtf8("bench"), SysFreeString);
    check(session->createVirtualChannel(type.get(), channel.put()), "createVirtualChannel");
    ComPtr<ArrivalListener> arrivals(new ArrivalListener);
    check(channel->addListener(arrivals.get()), "addListener");

    const KvrCore::VirtualChannelSessionIceIntfPrx senderChannel = receiver.senderChannelPeer();
    senderChannel->ice_ping(); // connect first
    const auto senderChannelOneway =
        KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(senderChannel->ice_oneway());

    Results results;
    std::vector<double> times;
    times.reserve(kRoundTrips);
    for (int i = 0; i < kPings; ++i) {
        const auto start = Clock::now();
        senderChannel->ice_ping();
        times.push_back(microseconds(Clock::now() - start));
    }
    results.pingP50 = percentile(times, 0.5);
    results.pingP99 = percentile(times, 0.99);

    const std::vector<unsigned char> smallBytes(64, 0x42);
    const Array small = byteArray(smallBytes);
    times.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
        SAFEARRAY* reply = nullptr;
        const auto start = Clock::now();
        const HRESULT hr = channel->sendMsgSync(small.get(), &reply);
        times.push_back(microseconds(Clock::now() - start));
        const Array answer(reply, SafeArrayDestroy);
        check(hr, "sendMsgSync");
        if (!holds(answer.get(), smallBytes))
            throw std::runtime_error("the Sender's echo differs");
    }
    results.syncP50 = percentile(times, 0.5);
    results.syncP99 = percentile(times, 0.99);

    const Array large =
        byteArray(std::vector<unsigned char>(PluginBenchReceiver::largeMessageSize, 0x5A));
    results.pluginRate =
        receiver.largeMessageRate([&] { check(channel->sendMsgAsync(large.get()), "sendMsgAsync"); });
    const Ice::ByteSeq largeBytes(PluginBenchReceiver::largeMessageSize, 0x5A);
    results.directRate = receiver.largeMessageRate([&] { senderChannelOneway->sendMsgAsync(largeBytes); });

    const Ice::ByteSeq senderBytes(smallBytes.begin(), smallBytes.end());
    times.clear();
    for (int i = 1; i <= kSenderMessages; ++i) {
        const auto start = Clock::now();
        sender.channel().sendMsgAsyncToReceiver(senderBytes);
        times.push_back(microseconds(arrivals->waitFor(i) - start));
    }
    results.senderP50 = percentile(times, 0.5);
    results.senderP99 = percentile(times, 0.99);
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    std::unique_ptr<PluginBenchReceiver> receiver;
    try {
        receiver = std::make_unique<PluginBenchReceiver>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plugin_com_bench: %s\n", e.what());
        return 1;
    }

    Results results;
    std::string failure;
    std::thread pluginThread([&] {
        // As the receiver's library loader runs each plug-in library.
        const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        try {
            results = runPlugin(*receiver);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (SUCCEEDED(initialized))
            CoUninitialize();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    pluginThread.join();

    receiver->shutdown();
    if (!failure.empty()) {
        std::fprintf(stderr, "plugin_com_bench: %s\n", failure.c_str());
        return 1;
    }

    std::printf("Component plug-in channel, receiver to Sender over SSL loopback (microseconds)\n");
    std::printf("  ice_ping to the Sender's channel end p50 %8.1f   p99 %8.1f\n", results.pingP50,
                results.pingP99);
    std::printf(
        "  sendMsgSync 64 B, Sender's echo      p50 %8.1f   p99 %8.1f   p50 %.2fx ping (target <= 3x), "
        "p99 %.2fx\n",
        results.syncP50, results.syncP99, results.syncP50 / results.pingP50,
        results.syncP99 / results.pingP99);
    std::printf("  64 KiB sendMsgAsync through the receiver %8.0f messages/s\n", results.pluginRate);
    std::printf(
        "  64 KiB sendMsgAsync to the Sender directly %6.0f messages/s   ratio %.2fx (target >= 0.5x)\n",
        results.directRate, results.pluginRate / results.directRate);
    std::printf("  Sender -> plug-in onMsgAsync 64 B, through the command thread   p50 %8.1f   p99 %8.1f\n",
                results.senderP50, results.senderP99);
    std::printf("  copies per message: 2 each way (plug-in's array -> plug-in objects' bytes -> channel's "
                "bytes, and back into a new array)\n");
    return 0;
}
