// A stream sent through the library's socket interface crosses the seeded
// impairment relay on 127.0.0.1 and arrives byte-exact under loss, bursts,
// reordering and duplication.
#include "ImpairmentRelay.h"
#include "NetemLink.h"
#include "TunBridge.h"
#include "keloSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using KeloTest::ImpairedLink;
using KeloTest::ImpairmentConfig;
using KeloTest::ImpairmentRelay;
using KeloTest::NetemLink;
using KeloTest::TunBridge;

class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_EQ(0, keloInitialize()); }
    void TearDown() override { EXPECT_EQ(0, keloShutdown()); }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        hash = (hash ^ b) * 1099511628211ull;
    }
    return hash;
}

struct Case
{
    const char* name;
    ImpairmentConfig link; // each direction; the reverse one gets seed + 1
    size_t bytes;
};

ImpairmentConfig bernoulli(uint64_t seed, double loss, uint32_t delayUs)
{
    ImpairmentConfig c;
    c.seed = seed;
    c.lossModel = ImpairmentConfig::Bernoulli;
    c.loss = loss;
    c.delayUs = delayUs;
    return c;
}

// Result of one stream from a connecting socket to a listener.
struct Transfer
{
    size_t sent = 0;
    size_t received = 0;
    uint64_t sentHash = 0;
    uint64_t receivedHash = 0;
    std::string error;
};

// Sends bytes of seeded data from a client to a listener bound at listenAt.
// route gets the listener's port and answers where the client connects (and
// may start a relay in front of it); enterReceiver/enterSender run first on
// the two sides' threads, so each side can live in its own namespace. The
// receiver polls the socket's read handle before each receive of at most
// readSize bytes.
Transfer transferStream(const sockaddr_in& listenAt, size_t bytes, uint32_t seed,
                        const std::function<sockaddr_in(uint16_t)>& route,
                        const std::function<bool()>& enterReceiver, const std::function<bool()>& enterSender,
                        size_t readSize = 65536)
{
    Transfer result;
    std::vector<uint8_t> data(bytes);
    std::mt19937 fill(seed);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(fill());
    }
    result.sent = data.size();
    result.sentHash = fnv1a(data);

    std::mutex mutex;
    std::condition_variable ready;
    bool listening = false;
    bool failed = false;
    bool finished = false;
    KeloSocket listener = nullptr;
    uint16_t port = 0;
    std::string receiverError;
    std::string senderError;
    std::thread receiver([&] {
        KeloSocket server = nullptr;
        KeloSocket acceptor = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            KeloSocketConfiguration listen{};
            listen.kind = 0;
            sockaddr_in bound{};
            if (!enterReceiver()) {
                receiverError = "cannot enter the receiving side";
            } else if ((listener = keloSocket(reinterpret_cast<const sockaddr*>(&listenAt), &listen)) ==
                           nullptr ||
                       keloSockName(listener, reinterpret_cast<sockaddr*>(&bound)) != 0) {
                receiverError = "no listener";
            } else {
                port = ntohs(bound.sin_port);
            }
            acceptor = listener;
            listening = true;
            failed = !receiverError.empty();
            ready.notify_all();
            if (failed) {
                return;
            }
        }
        server = keloAccept(acceptor, nullptr);
        if (server == nullptr) {
            receiverError = "accept failed";
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            ready.notify_all();
            return;
        }
        std::vector<uint8_t> received;
        std::vector<uint8_t> buffer(readSize);
        while (received.size() < bytes) {
            pollfd p{getBridgeSocketReadHandleFD(server), POLLIN, 0};
            if (poll(&p, 1, 120000) != 1) {
                break; // stalled: the comparison fails
            }
            const int got = keloRecv(server, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr);
            if (got <= 0) {
                break;
            }
            received.insert(received.end(), buffer.begin(), buffer.begin() + got);
        }
        result.received = received.size();
        result.receivedHash = fnv1a(received);
        keloClose(server);
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        ready.notify_all();
    });
    std::thread sender([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return listening; });
            if (failed) {
                return;
            }
        }
        const sockaddr_in to = route(port);
        KeloSocketConfiguration connecting{};
        connecting.kind = 2;
        KeloSocket client = enterSender() ? keloSocket(nullptr, &connecting) : nullptr;
        if (client == nullptr || keloConnect(client, reinterpret_cast<const sockaddr*>(&to)) != 0) {
            senderError = "connect failed: " + std::to_string(keloGetLastError());
            std::lock_guard<std::mutex> lock(mutex);
            keloClose(listener); // wakes the acceptor
            listener = nullptr;
            if (client != nullptr) {
                keloClose(client);
            }
            return;
        }
        for (size_t offset = 0; offset < data.size();) {
            const int n = static_cast<int>(std::min<size_t>(4000, data.size() - offset));
            const int sent = keloSend(client, data.data() + offset, n, 0, nullptr);
            if (sent <= 0) {
                break;
            }
            offset += static_cast<size_t>(sent);
        }
        {
            // Closed once the receiver is done, so nothing queued is cut off.
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return finished; });
        }
        keloClose(client);
    });
    receiver.join();
    sender.join();
    if (listener != nullptr) {
        keloClose(listener);
    }
    result.error = receiverError + senderError;
    return result;
}

class RelayTransferTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(RelayTransferTest, StreamArrivesByteExact)
{
    const Case& c = GetParam();
    ImpairmentConfig reverse = c.link;
    reverse.seed = c.link.seed + 1;
    ImpairmentConfig forward = c.link;
    // Bounded: never more than a few times the stream, never more than 4 minutes.
    forward.maxBytes = reverse.maxBytes = 20 * c.bytes + (1u << 20);
    forward.maxDurationUs = reverse.maxDurationUs = 240000000ull;
    std::unique_ptr<ImpairmentRelay> relay;
    const auto route = [&](uint16_t port) {
        relay.reset(new ImpairmentRelay(forward, reverse, port));
        return loopback(relay->start() ? relay->frontPort() : 0);
    };
    const auto stay = [] { return true; };
    const Transfer t =
        transferStream(loopback(0), c.bytes, static_cast<uint32_t>(c.link.seed), route, stay, stay);
    ASSERT_TRUE(t.error.empty()) << t.error;
    EXPECT_EQ(t.sent, t.received);
    EXPECT_EQ(t.sentHash, t.receivedHash);
    ASSERT_NE(nullptr, relay);
    relay->stop();
    const auto counters = relay->counters(0);
    RecordProperty("lost", static_cast<int>(counters.lost));
    if (c.link.lossModel != ImpairmentConfig::None) {
        EXPECT_GT(counters.lost, 0u) << "the link did lose datagrams";
    }
}

TEST(PollingReaderTest, AStreamReadInPiecesSmallerThanItsPacketsArrivesWhole)
{
    // Every receive leaves part of a packet behind, the last one included:
    // the read handle must tell the reader about it, though nothing else
    // arrives after the stream's last packet.
    const auto direct = [](uint16_t port) { return loopback(port); };
    const auto stay = [] { return true; };
    const Transfer t = transferStream(loopback(0), 100000, 7, direct, stay, stay, 1000);
    ASSERT_TRUE(t.error.empty()) << t.error;
    EXPECT_EQ(t.sent, t.received);
    EXPECT_EQ(t.sentHash, t.receivedHash);
}

Case gilbert()
{
    ImpairmentConfig c;
    c.seed = 21;
    c.lossModel = ImpairmentConfig::GilbertElliott;
    c.goodToBad = 0.01;
    c.badToGood = 0.19; // 5 % in bursts of about five
    c.lossInBad = 1;
    c.delayUs = 5000;
    return {"bursty_5_percent", c, 300000};
}

Case heavy()
{
    ImpairmentConfig c = bernoulli(31, 0.20, 2000);
    c.reorder = 0.05;
    c.reorderUs = 6000;
    c.duplicate = 0.02;
    return {"loss_20_reorder_5_duplicate_2", c, 150000};
}

INSTANTIATE_TEST_SUITE_P(
    Impairments, RelayTransferTest,
    ::testing::Values(Case{"clean", ImpairmentConfig{}, 500000},
                      Case{"bernoulli_1_percent_rtt_40ms", bernoulli(11, 0.01, 20000), 500000}, gilbert(),
                      heavy()),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The namespace forms: each side lives in a network namespace of its own and
// the link between them impairs every IP packet, the library's as well as
// kernel TCP's. The TUN bridge runs wherever namespaces can be made; the
// netem link only where the kernel has netem.
class NamespaceLinkTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        const bool netem = GetParam() == "netem";
        std::string why;
        if (!(netem ? NetemLink::available(&why) : TunBridge::available(&why))) {
            GTEST_SKIP() << "no " << GetParam() << " link here: " << why;
        }
        ImpairmentConfig link = bernoulli(41, 0.05, 5000);
        link.reorder = 0.02;
        link.reorderUs = 3000;
        link.duplicate = 0.01;
        link.maxBytes = 64u << 20;
        link.maxDurationUs = 240000000ull;
        ImpairmentConfig reverse = link;
        reverse.seed = link.seed + 1;
        if (netem) {
            link_.reset(new NetemLink(link, reverse));
        } else {
            bridge_ = new TunBridge(link, reverse);
            link_.reset(bridge_);
        }
        ASSERT_TRUE(link_->start(&why)) << why;
    }

    static sockaddr_in at(const char* address, uint16_t port)
    {
        sockaddr_in a = loopback(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }

    std::unique_ptr<ImpairedLink> link_;
    TunBridge* bridge_ = nullptr; // the TUN form's counters
};

TEST_P(NamespaceLinkTest, LibraryStreamCrossesTheLinkByteExact)
{
    const Transfer t = transferStream(
        at(ImpairedLink::addressB, 0), 300000, 41,
        [](uint16_t port) { return at(ImpairedLink::addressB, port); }, [this] { return link_->enter(1); },
        [this] { return link_->enter(0); });
    ASSERT_TRUE(t.error.empty()) << t.error;
    EXPECT_EQ(t.sent, t.received);
    EXPECT_EQ(t.sentHash, t.receivedHash);
    link_->stop();
    if (bridge_ != nullptr) {
        EXPECT_GT(bridge_->counters(0).lost, 0u);
        EXPECT_GT(bridge_->counters(1).forwarded, 0u); // acknowledgements came back
    }
}

TEST_P(NamespaceLinkTest, KernelTcpCrossesTheLinkByteExact)
{
    std::vector<uint8_t> data(1u << 20);
    std::mt19937 fill(43);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(fill());
    }
    std::mutex mutex;
    std::condition_variable ready;
    int port = -1; // 0: the receiver failed
    std::vector<uint8_t> received;
    std::thread receiver([&] {
        int listener = -1;
        sockaddr_in address = at(ImpairedLink::addressB, 0);
        socklen_t length = sizeof address;
        if (link_->enter(1)) {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        }
        const bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                        listen(listener, 1) == 0 &&
                        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            port = ok ? ntohs(address.sin_port) : 0;
            ready.notify_all();
        }
        pollfd p{listener, POLLIN, 0};
        const int connection =
            ok && poll(&p, 1, 60000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        std::vector<uint8_t> buffer(65536);
        for (ssize_t n; connection >= 0 && (n = recv(connection, buffer.data(), buffer.size(), 0)) > 0;) {
            received.insert(received.end(), buffer.begin(), buffer.begin() + n);
        }
        if (connection >= 0) {
            close(connection);
        }
        if (listener >= 0) {
            close(listener);
        }
    });
    std::thread sender([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return port >= 0; });
        const sockaddr_in to = at(ImpairedLink::addressB, static_cast<uint16_t>(port));
        lock.unlock();
        const int fd = link_->enter(0) ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        if (fd >= 0 && to.sin_port != 0 &&
            connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            for (size_t offset = 0; offset < data.size();) {
                const ssize_t n = send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                offset += static_cast<size_t>(n);
            }
            shutdown(fd, SHUT_WR);
        }
        if (fd >= 0) {
            close(fd);
        }
    });
    sender.join();
    receiver.join();
    ASSERT_GT(port, 0) << "no TCP listener in the receiving namespace";
    EXPECT_EQ(data.size(), received.size());
    EXPECT_EQ(fnv1a(data), fnv1a(received));
    link_->stop();
    if (bridge_ != nullptr) {
        EXPECT_GT(bridge_->counters(0).lost, 0u);
        EXPECT_GT(bridge_->counters(0).duplicated, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, NamespaceLinkTest, ::testing::Values("tun", "netem"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace

namespace {

// The statistics reports the two ends exchange every second cross a lossy
// link and are read: the sender learns the round trip (the echo of its own
// report) and the loss its peer sees, and a video flow, whose block FEC
// protects once the reported loss is above the target, starts to send parity
// packets that the receiver uses. Media flows carry no retransmission, so
// both figures come only from the reports.
TEST(PeerReportTest, ReportsGiveTheRoundTripAndSwitchBlockFecOn)
{
    ImpairmentConfig forward = bernoulli(4711, 0.05, 20000);
    ImpairmentConfig reverse = bernoulli(4712, 0, 20000);
    reverse.lossModel = ImpairmentConfig::None;
    forward.maxDurationUs = reverse.maxDurationUs = 120000000ull;
    KeloSocketConfiguration listen{};
    listen.mediaType = 2;
    const sockaddr_in any = loopback(0);
    KeloSocket listener = keloSocket(reinterpret_cast<const sockaddr*>(&any), &listen);
    ASSERT_NE(nullptr, listener);
    sockaddr_in bound{};
    ASSERT_EQ(0, keloSockName(listener, reinterpret_cast<sockaddr*>(&bound)));
    ImpairmentRelay relay(forward, reverse, ntohs(bound.sin_port));
    ASSERT_TRUE(relay.start());

    std::atomic<bool> done{false};
    std::atomic<KeloSocket> server{nullptr};
    std::thread receiver([&] {
        KeloSocket accepted = keloAccept(listener, nullptr);
        server = accepted;
        std::vector<uint8_t> buffer(65536);
        while (accepted != nullptr && !done) {
            pollfd p{getBridgeSocketReadHandleFD(accepted), POLLIN, 0};
            if (poll(&p, 1, 50) == 1 && keloRecv(accepted, buffer.data(), static_cast<int>(buffer.size()), 0,
                                                  nullptr) < 0) {
                break;
            }
        }
    });
    KeloSocketConfiguration connecting{};
    connecting.kind = 2;
    connecting.mediaType = 2;
    KeloSocket client = keloSocket(nullptr, &connecting);
    const sockaddr_in to = loopback(relay.frontPort());
    ASSERT_NE(nullptr, client);
    ASSERT_EQ(0, keloConnect(client, reinterpret_cast<const sockaddr*>(&to)));

    // A steady stream of 1000-byte messages, two a millisecond (the pace
    // only keeps the load modest; nothing waits on it), until the sender's
    // statistics show both a round trip and parity packets, and the
    // receiver's a recovered packet.
    const std::vector<uint8_t> message(1000, 0x3c);
    KeloSocketStats sent{};
    KeloSocketStats got{};
    const auto seen = [&] {
        return kelosockstats(client, &sent, 2) == 0 && sent.roundTripTime != 0 && sent.redundantPackets != 0 &&
               server.load() != nullptr && kelosockstats(server.load(), &got, 2) == 0 && got.recoveredPackets != 0;
    };
    std::mutex paceMutex;
    std::condition_variable pace;
    auto next = std::chrono::steady_clock::now();
    const auto giveUp = next + std::chrono::seconds(60);
    bool reached = false;
    while (!(reached = seen()) && std::chrono::steady_clock::now() < giveUp) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(static_cast<int>(message.size()),
                      keloSend(client, message.data(), static_cast<int>(message.size()), 0, nullptr));
        }
        next += std::chrono::milliseconds(1);
        std::unique_lock<std::mutex> lock(paceMutex);
        pace.wait_until(lock, next, [&] { return done.load(); });
    }
    done = true;
    receiver.join();
    EXPECT_TRUE(reached) << "round trip " << sent.roundTripTime << " us, loss seen by the receiver "
                         << got.networkLoss << ", redundant " << sent.redundantPackets << ", recovered "
                         << got.recoveredPackets;
    // The link delays each direction by 20 ms: the round trip is at least
    // that, whatever the load of the machine.
    EXPECT_GE(sent.roundTripTime, 40000u);
    EXPECT_GT(got.networkLoss, 0) << "the sender's reports let the receiver count what the link lost";
    keloClose(client);
    if (server.load() != nullptr) {
        keloClose(server.load());
    }
    keloClose(listener);
    relay.stop();
}

} // namespace

namespace {

// The loss-protection settings through the socket options: option 1 the
// operating mode (1..3), option 2 the target loss rate (4..9999), option 0
// the congestion tune mode (0..2).
TEST(LossProtectionOptionsTest, LimitsHoldThroughTheSocketInterface)
{
    struct Case
    {
        int option;
        uint32_t value;
        int rc;
    };
    const Case cases[] = {{2, 3, -1}, {2, 10000, -1}, {2, 9999, 0}, {2, 4, 0}, {1, 0, -1}, {1, 4, -1},
                          {1, 2, 0},  {1, 1, 0},      {0, 3, -1},   {0, 2, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " value " << c.value);
        EXPECT_EQ(c.rc, kelosetsockopt(c.option, &c.value, 4));
        uint32_t value = 0;
        uint32_t length = 4;
        ASSERT_EQ(0, kelogetsockopt(c.option, &value, &length));
        if (c.rc == 0) {
            EXPECT_EQ(c.value, value);
        }
    }
}

} // namespace
