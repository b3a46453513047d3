// A stream sent through the library's socket interface crosses the seeded
// impairment relay on 127.0.0.1 and arrives byte-exact under loss, bursts,
// reordering and duplication.
#include "ImpairmentRelay.h"
#include "keloSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using KeloTest::ImpairmentConfig;
using KeloTest::ImpairmentRelay;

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

class RelayTransferTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(RelayTransferTest, StreamArrivesByteExact)
{
    const Case& c = GetParam();
    KeloSocketConfiguration listen{};
    listen.kind = 0;
    const sockaddr_in any = loopback(0);
    KeloSocket listener = keloSocket(reinterpret_cast<const sockaddr*>(&any), &listen);
    ASSERT_NE(nullptr, listener);
    sockaddr_in bound{};
    ASSERT_EQ(0, keloSockName(listener, reinterpret_cast<sockaddr*>(&bound)));

    ImpairmentConfig reverse = c.link;
    reverse.seed = c.link.seed + 1;
    ImpairmentConfig forward = c.link;
    // Bounded: never more than a few times the stream, never more than 4 minutes.
    forward.maxBytes = reverse.maxBytes = 20 * c.bytes + (1u << 20);
    forward.maxDurationUs = reverse.maxDurationUs = 240000000ull;
    ImpairmentRelay relay(forward, reverse, ntohs(bound.sin_port));
    ASSERT_TRUE(relay.start());

    KeloSocketConfiguration connecting{};
    connecting.kind = 2;
    KeloSocket client = keloSocket(nullptr, &connecting);
    ASSERT_NE(nullptr, client);
    KeloSocket server = nullptr;
    std::thread acceptor([&] { server = keloAccept(listener, nullptr); });
    const sockaddr_in front = loopback(relay.frontPort());
    const int rc = keloConnect(client, reinterpret_cast<const sockaddr*>(&front));
    if (rc != 0) {
        keloClose(listener);
        listener = nullptr;
    }
    acceptor.join();
    ASSERT_EQ(0, rc) << keloGetLastError();
    ASSERT_NE(nullptr, server);

    std::vector<uint8_t> data(c.bytes);
    std::mt19937 fill(static_cast<uint32_t>(c.link.seed));
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(fill());
    }
    std::thread sender([&] {
        for (size_t offset = 0; offset < data.size();) {
            const int n = static_cast<int>(std::min<size_t>(4000, data.size() - offset));
            const int sent = keloSend(client, data.data() + offset, n, 0, nullptr);
            if (sent <= 0) {
                return;
            }
            offset += static_cast<size_t>(sent);
        }
    });
    std::vector<uint8_t> received;
    std::vector<uint8_t> buffer(65536);
    while (received.size() < data.size()) {
        pollfd p{getBridgeSocketReadHandleFD(server), POLLIN, 0};
        if (poll(&p, 1, 120000) != 1) {
            break; // stalled: the comparison below fails
        }
        const int got = keloRecv(server, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr);
        if (got <= 0) {
            break;
        }
        received.insert(received.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(data.size(), received.size());
    EXPECT_EQ(fnv1a(data), fnv1a(received));
    keloClose(client);
    sender.join();
    keloClose(server);
    if (listener != nullptr) {
        keloClose(listener);
    }
    relay.stop();
    const auto counters = relay.counters(0);
    RecordProperty("lost", static_cast<int>(counters.lost));
    if (c.link.lossModel != ImpairmentConfig::None) {
        EXPECT_GT(counters.lost, 0u) << "the link did lose datagrams";
    }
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

INSTANTIATE_TEST_SUITE_P(Impairments, RelayTransferTest,
                         ::testing::Values(Case{"clean", ImpairmentConfig{}, 500000},
                                           Case{"bernoulli_1_percent_rtt_40ms", bernoulli(11, 0.01, 20000), 500000},
                                           gilbert(), heavy()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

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
