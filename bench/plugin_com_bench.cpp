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
#include "MessageArrivals.h"
#include "PluginBenchReceiver.h"
#include "PluginBenchResults.h"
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

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Platform::ComPtr;
using QxBench::PluginBenchReceiver;
using QxBench::PluginBenchResults;

constexpr int kRoundTrips = 10000;
constexpr int kPings = 10000;
constexpr int kSenderMessages = 2000;
const char* const kSessionManagerInterface = "{33D6B555-5DC3-4176-B239-D7787EC33E4A}";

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
        arrivals.arrived();
        return S_OK;
    }
    HRESULT onMsgSync(SAFEARRAY*, SAFEARRAY**) override { return E_NOTIMPL; }

    QxBench::MessageArrivals arrivals;
};

// The plug-in's side, on a thread of its own while the main thread is the
// GUI thread.
PluginBenchResults runPlugin(PluginBenchReceiver& receiver)
{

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
    ComPtr<ArrivalListener> listener(new ArrivalListener);
    check(channel->addListener(listener.get()), "addListener");

    const KvrCore::VirtualChannelSessionIceIntfPrx senderChannel = receiver.senderChannelPeer();
    senderChannel->ice_ping(); // connect first
    const auto senderChannelOneway =
        KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(senderChannel->ice_oneway());

    PluginBenchResults results;
    PluginBenchResults::time(
        kPings,
        [&](int) {
            senderChannel->ice_ping();
            return Clock::now();
        },
        results.pingP50, results.pingP99);

    const std::vector<unsigned char> smallBytes(64, 0x42);
    const Array small = byteArray(smallBytes);
    PluginBenchResults::time(
        kRoundTrips,
        [&](int) {
            SAFEARRAY* reply = nullptr;
            const HRESULT hr = channel->sendMsgSync(small.get(), &reply);
            const auto end = Clock::now();
            const Array answer(reply, SafeArrayDestroy);
            check(hr, "sendMsgSync");
            if (!holds(answer.get(), smallBytes))
                throw std::runtime_error("the Sender's echo differs");
            return end;
        },
        results.syncP50, results.syncP99);

    const Array large = byteArray(std::vector<unsigned char>(PluginBenchReceiver::largeMessageSize, 0x5A));
    results.pluginRate =
        receiver.largeMessageRate([&] { check(channel->sendMsgAsync(large.get()), "sendMsgAsync"); });
    const Ice::ByteSeq largeBytes(PluginBenchReceiver::largeMessageSize, 0x5A);
    results.directRate = receiver.largeMessageRate([&] { senderChannelOneway->sendMsgAsync(largeBytes); });

    const Ice::ByteSeq senderBytes(smallBytes.begin(), smallBytes.end());
    receiver.timeSenderMessages(kSenderMessages, senderBytes, listener->arrivals, results);
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    PluginBenchReceiver::chooseOffscreenPlatform();
    QApplication app(argc, argv);

    const std::unique_ptr<PluginBenchReceiver> receiver = PluginBenchReceiver::start("plugin_com_bench");
    if (!receiver)
        return 1;

    PluginBenchResults results;
    const std::string failure = PluginBenchReceiver::runBesideGuiThread(app, [&] {
        // As the receiver's library loader runs each plug-in library.
        const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        try {
            results = runPlugin(*receiver);
        } catch (...) {
            if (SUCCEEDED(initialized))
                CoUninitialize();
            throw;
        }
        if (SUCCEEDED(initialized))
            CoUninitialize();
    });

    receiver->shutdown();
    if (!failure.empty()) {
        std::fprintf(stderr, "plugin_com_bench: %s\n", failure.c_str());
        return 1;
    }
    results.print("Component plug-in channel, receiver to Sender over SSL loopback",
                  "ice_ping to the Sender's channel end", "Sender -> plug-in onMsgAsync 64 B, command thread",
                  "2 each way (plug-in's array -> plug-in objects' bytes -> channel's bytes, and back into "
                  "a new array)");
    return 0;
}
