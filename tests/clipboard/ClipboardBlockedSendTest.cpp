// A clipboard send that blocks, because the Sender reads nothing on the
// session's connection (it holds a dispatch, and dispatches one call at a
// time), holds up neither the Sender's own calls on that connection (its
// disable) nor the questions the connection-status thread asks the session.
#include "ClipboardSessionFixture.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace QxClipboardTest {
namespace {

using QxTest::OperationScript;
using QxTest::ScriptedSender;

// The port after the last colon of the line of the connection's text that
// begins with the label ("local address = 127.0.0.1:40000"); 0 when none.
int portIn(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label);
    if (at == std::string::npos)
        return 0;
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

// The bytes queued in the kernel, unsent or unread, on the local TCP socket
// with the two ports (from /proc/net/tcp).
unsigned long queuedBytes(int localPort, int remotePort)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto port = [](const std::string& address) {
            const std::size_t colon = address.find(':');
            return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
        };
        const std::size_t colon = queues.find(':');
        if (port(local) != localPort || port(remote) != remotePort || colon == std::string::npos)
            continue;
        return std::stoul(queues.substr(0, colon), nullptr, 16) + std::stoul(queues.substr(colon + 1), nullptr, 16);
    }
    return 0;
}

// A future's outcome within the time, or false.
template <class T> bool readyWithin(std::future<T>& future, std::chrono::seconds time)
{
    return future.wait_for(time) == std::future_status::ready;
}

class ClipboardBlockedSendTest : public ClipboardSessionFixture
{
protected:
    // One dispatch at a time on the Sender, and a small receive buffer on
    // its side of the connection; the receiver's threads as the receiver
    // has them, several, each connection's calls dispatched one at a time.
    ClipboardBlockedSendTest()
        : ClipboardSessionFixture({{"Ice.ThreadPool.Server.Serialize", "1"}, {"Ice.TCP.RcvSize", "4096"}},
                                  {{"Ice.ThreadPool.Client.Size", "4"},
                                   {"Ice.ThreadPool.Client.SizeMax", "4"},
                                   {"Ice.ThreadPool.Client.Serialize", "1"}})
    {
    }
};

TEST_F(ClipboardBlockedSendTest, TheSendersDisableAndTheStatusQuestionsPassWhileASendIsBlocked)
{
    // The connection's time-out far beyond the waits below.
    pairReady(600000);
    const std::string status = session->getStatus();
    const int localPort = portIn(status, "local address");
    const int remotePort = portIn(status, "remote address");
    ASSERT_NE(0, localPort) << status;
    ASSERT_NE(0, remotePort) << status;

    // The Sender stops reading the connection: it holds the dispatch of a
    // call and dispatches one call at a time.
    sender.script(ScriptedSender::clipboardName, "setClipboardTypes", OperationScript().delay(600s));
    session->setClipboardTypes({"13"});
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::clipboardName, "setClipboardTypes", 1, 60s));

    // A record far beyond what the sockets' buffers take: its send blocks.
    std::atomic<bool> sendReturned{false};
    std::thread sending([&] {
        session->setClipboardData(clipboardRecord(16 << 20, Ice::ByteSeq(16 << 20, 0x5A), 0));
        sendReturned = true;
    });
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (queuedBytes(localPort, remotePort) == 0 && !sendReturned && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    const bool sendBlocked = queuedBytes(localPort, remotePort) > 0 && !sendReturned;

    // The Sender's disable, dispatched by the receiver while the send blocks,
    // and the status thread's questions.
    std::future<bool> disabled = std::async(std::launch::async, [&] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (session->isEnabled()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    });
    std::future<bool> connected =
        std::async(std::launch::async, [&] { return session->isConnected() && session->isRemoteSessionConnected(); });
    if (sendBlocked) {
        KvrCore::SessionIceIntfPrx::uncheckedCast(senderClipboard().peer()->ice_oneway())->disable();
    }
    const bool disableDone = readyWithin(disabled, 20s) && disabled.get();
    const bool statusDone = readyWithin(connected, 20s) && connected.get();
    const bool stillBlocked = !sendReturned;

    // The Sender reads again; the send ends.
    sender.scripts().releaseDelays();
    sending.join();
    EXPECT_TRUE(sendBlocked) << "the send never blocked on the connection";
    EXPECT_TRUE(disableDone) << "the Sender's disable waited for the blocked send";
    EXPECT_TRUE(statusDone) << "the status questions waited for the blocked send";
    EXPECT_TRUE(stillBlocked) << "the send ended before the questions were asked";
}

} // namespace
} // namespace QxClipboardTest
