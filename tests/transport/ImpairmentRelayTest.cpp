// The impairment relay: its seeded decisions (replay, Bernoulli and
// Gilbert–Elliott loss, delay with jitter, token-bucket spacing, reordering,
// duplication, the byte and time bounds) and the UDP relay between two
// sockets on 127.0.0.1.
#include "ImpairmentRelay.h"
#include "ImpairmentModel.h"
#include "NetemLink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using KeloTest::ImpairmentConfig;
using KeloTest::ImpairmentModel;
using KeloTest::ImpairmentRelay;

// Tests the decision model with made-up arrival times, so those cases need no waiting, and the
// relay with real sockets. The model's decide takes a datagram's size and arrival time in
// microseconds and returns a release time per copy: an empty vector is a loss, two entries are a
// duplicate. This function collects the decisions of one fresh model for the replay and loss
// tests. In the relay tests socket a sends to the front port and b receives; what b sends to the
// back port comes out at a.
std::vector<std::vector<uint64_t>> run(const ImpairmentConfig& config, int count, uint32_t size = 1000,
                                       uint64_t spacingUs = 100)
{
    ImpairmentModel model(config);
    std::vector<std::vector<uint64_t>> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(model.decide(size, 1000000 + i * spacingUs));
    }
    return out;
}

TEST(ImpairmentModelTest, OneSeedReplaysTheSameDecisions)
{
    ImpairmentConfig config;
    config.lossModel = ImpairmentConfig::Bernoulli;
    config.loss = 0.2;
    config.jitterUs = 500;
    config.delayUs = 1000;
    config.duplicate = 0.05;
    config.reorder = 0.05;
    config.reorderUs = 3000;
    // Both calls build their own model, so equal results mean that the decisions follow from the
    // configuration and the arrival times alone.
    EXPECT_EQ(run(config, 2000), run(config, 2000));
    ImpairmentConfig other = config;
    // Nothing but the seed changes here, so the unequal runs show that it drives the random
    // choices. The default seed must therefore differ from 2.
    other.seed = 2;
    EXPECT_NE(run(config, 2000), run(other, 2000));
}

TEST(ImpairmentModelTest, LossModels)
{
    // At 5 % loss the standard deviation of the measured rate is about 0.0005 over this many
    // datagrams, so the Bernoulli tolerance of 0.005 leaves ample room.
    const int n = 200000;
    ImpairmentConfig bernoulli;
    bernoulli.lossModel = ImpairmentConfig::Bernoulli;
    bernoulli.loss = 0.05;
    ImpairmentConfig bursty;
    bursty.lossModel = ImpairmentConfig::GilbertElliott;
    bursty.goodToBad = 0.01; // in the bad state 1/(0.01+0.19) = 5 % of the time
    bursty.badToGood = 0.19;
    // With no loss in the good state and certain loss in the bad one, a run of losses is exactly
    // one stay in the bad state.
    bursty.lossInGood = 0;
    bursty.lossInBad = 1;
    auto measure = [n](const ImpairmentConfig& config, double* rate, double* meanBurst) {
        const auto decisions = run(config, n);
        int lost = 0, bursts = 0;
        bool previousLost = false;
        for (const auto& d : decisions) {
            const bool isLost = d.empty();
            lost += isLost;
            // A burst is counted at its first lost datagram. Lost, lost, passed, lost gives 3
            // losses in 2 bursts, a mean of 1.5.
            bursts += isLost && !previousLost;
            previousLost = isLost;
        }
        *rate = static_cast<double>(lost) / n;
        *meanBurst = bursts != 0 ? static_cast<double>(lost) / bursts : 0;
    };
    double rate = 0, burst = 0;
    measure(bernoulli, &rate, &burst);
    EXPECT_NEAR(0.05, rate, 0.005);
    // Independent losses still fall next to each other at times: the expected run is 1 / (1 -
    // 0.05), about 1.05.
    EXPECT_LT(burst, 1.2);
    measure(bursty, &rate, &burst);
    // Losses that come in runs make the measured rate scatter more, hence the wider tolerance than
    // for Bernoulli loss.
    EXPECT_NEAR(0.05, rate, 0.01);
    EXPECT_GT(burst, 4.0); // runs of about 1 / 0.19
}

TEST(ImpairmentModelTest, DelayJitterReorderAndDuplicates)
{
    ImpairmentConfig config;
    config.delayUs = 20000;
    config.jitterUs = 2000;
    config.reorder = 0.1;
    config.reorderUs = 10000;
    config.duplicate = 0.1;
    ImpairmentModel model(config);
    int twice = 0, late = 0;
    for (int i = 0; i < 10000; ++i) {
        const uint64_t now = 1000000 + i * 1000;
        const auto releases = model.decide(500, now);
        ASSERT_FALSE(releases.empty());
        const uint64_t delay = releases[0] - now;
        // The lower bound is the delay less the full jitter, 20000 - 2000. The upper one adds
        // jitter and the reordering delay, 20000 + 2000 + 10000.
        ASSERT_GE(delay, 18000u);
        ASSERT_LE(delay, 32000u);
        // Jitter alone ends at 22000, while a reordered datagram takes at least 28000, so the
        // threshold separates the two groups and the count can be compared exactly with the
        // model's.
        late += delay > 22000;
        twice += releases.size() == 2;
    }
    EXPECT_EQ(model.reordered(), static_cast<uint64_t>(late));
    EXPECT_EQ(model.duplicated(), static_cast<uint64_t>(twice));
    // 10000 datagrams at 0.1 give 1000 with a standard deviation of 30, so the tolerance is five
    // deviations.
    EXPECT_NEAR(1000, late, 150);
    EXPECT_NEAR(1000, twice, 150);
}

TEST(ImpairmentModelTest, TokenBucketSpacesDatagramsAfterItsBurst)
{
    ImpairmentConfig config;
    config.rateBytesPerSecond = 1000000; // 1 byte per µs
    config.bucketBytes = 3000;
    ImpairmentModel model(config);
    std::vector<uint64_t> leave;
    for (int i = 0; i < 6; ++i) {
        // Taking the first entry needs a datagram that was not dropped; neither loss nor a queue
        // limit is configured at this point.
        leave.push_back(model.decide(1000, 5000000)[0]); // all at once
    }
    // Three fit the bucket; then one per 1000 µs.
    EXPECT_EQ((std::vector<uint64_t>{5000000, 5000000, 5000000, 5001000, 5002000, 5003000}), leave);

    // A queue of 1500 µs: the fifth and sixth would wait longer and are
    // dropped; the bucket keeps its time, so the next one after them fits.
    config.queueLimitUs = 1500;
    ImpairmentModel limited(config);
    std::vector<size_t> copies;
    for (int i = 0; i < 6; ++i) {
        copies.push_back(limited.decide(1000, 5000000).size());
    }
    EXPECT_EQ((std::vector<size_t>{1, 1, 1, 1, 0, 0}), copies);
    EXPECT_EQ(2u, limited.lost());
    // The fourth datagram left at 5001000, so the next slot is 5002000. From 5000500 that is a
    // wait of exactly 1500, which the limit still admits.
    EXPECT_EQ(std::vector<uint64_t>{5002000}, limited.decide(1000, 5000500));
}

TEST(ImpairmentModelTest, BoundsInBytesAndTime)
{
    ImpairmentConfig config;
    config.maxBytes = 5000;
    ImpairmentModel bytes(config);
    int passed = 0;
    for (int i = 0; i < 10; ++i) {
        // Five datagrams of 1000 bytes use up the 5000 exactly, so the one that reaches the bound
        // still passes and the sixth is the first refused.
        passed += !bytes.decide(1000, 1000 + i).empty();
    }
    EXPECT_EQ(5, passed);
    EXPECT_TRUE(bytes.bounded());

    ImpairmentConfig timed;
    timed.maxDurationUs = 1000000;
    ImpairmentModel clock(timed);
    // The first decision starts the duration. Counted from 1000000, the arrival at 2000000 is
    // exactly at the limit and passes; one microsecond later is over it.
    EXPECT_FALSE(clock.decide(10, 1000000).empty());
    EXPECT_FALSE(clock.decide(10, 2000000).empty());
    EXPECT_TRUE(clock.decide(10, 2000001).empty());
}

TEST(ImpairmentModelTest, OutageLosesEverythingInItsWindowOnly)
{
    ImpairmentConfig config;
    // The outage is placed on the same clock as the arrival times, not relative to the first
    // datagram, which comes at 1000000 here.
    config.outageAtUs = 2000000;
    config.outageUs = 500000;
    ImpairmentModel model(config);
    // The window includes its start and excludes its end: 2000000 and 2499999 are lost, 2500000
    // passes again.
    const std::pair<uint64_t, bool> cases[] = {{1000000, true},  {1999999, true}, {2000000, false},
                                               {2499999, false}, {2500000, true}, {9000000, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, !model.decide(100, c.first).empty()) << "at " << c.first;
    }
}

// Binds to port 0, so the kernel picks a free port, and reads the choice back in host byte order.
// The caller owns the descriptor and closes it.
int loopbackSocket(uint16_t* port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

void sendTo(int fd, uint16_t port, const std::vector<uint8_t>& bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Waits (generously) for a datagram; empty when none came.
std::vector<uint8_t> receiveFrom(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) {
        return {};
    }
    std::vector<uint8_t> buffer(2048);
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    // A failed recv returns -1 and must not reach resize as a huge size. An empty datagram also
    // gives an empty result, so callers here send at least one byte.
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
}

TEST(ImpairmentRelayTest, RelaysBothWaysOnLoopback)
{
    uint16_t portA = 0, portB = 0;
    const int a = loopbackSocket(&portA);
    const int b = loopbackSocket(&portB);
    ImpairmentConfig clean;
    clean.delayUs = 1000;
    ImpairmentRelay relay(clean, clean, portB);
    ASSERT_TRUE(relay.start());
    for (uint8_t i = 0; i < 50; ++i) {
        // The whole datagram is filled with its index, so the first byte is enough to identify it
        // on arrival.
        sendTo(a, relay.frontPort(), std::vector<uint8_t>(100, i));
    }
    for (uint8_t i = 0; i < 50; ++i) {
        const auto got = receiveFrom(b);
        ASSERT_EQ(100u, got.size());
        EXPECT_EQ(i, got[0]); // same delay for all: order kept
    }
    // The reply goes back to A's address.
    sendTo(b, relay.backPort(), {'o', 'k'});
    EXPECT_EQ((std::vector<uint8_t>{'o', 'k'}), receiveFrom(a));
    // Direction 0 is front to back, from a to b; direction 1 carries the reply.
    EXPECT_EQ(50u, relay.counters(0).forwarded);
    EXPECT_EQ(1u, relay.counters(1).forwarded);
    relay.stop();
    close(a);
    close(b);
}

TEST(ImpairmentRelayTest, DuplicatesEveryDatagramWhenAsked)
{
    uint16_t portA = 0, portB = 0;
    const int a = loopbackSocket(&portA);
    const int b = loopbackSocket(&portB);
    ImpairmentConfig twice;
    twice.duplicate = 1;
    ImpairmentRelay relay(twice, ImpairmentConfig{}, portB);
    ASSERT_TRUE(relay.start());
    sendTo(a, relay.frontPort(), {1, 2, 3});
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), receiveFrom(b));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), receiveFrom(b));
    // The counter holds the extra copies, not the datagrams delivered: one sent, two received, one
    // duplicated.
    EXPECT_EQ(1u, relay.counters(0).duplicated);
    relay.stop();
    close(a);
    close(b);
}

// Where the kernel has netem, the namespace link takes the relay's
// configuration in netem's words.
TEST(NetemLinkTest, ArgumentsFollowTheConfiguration)
{
    using Words = std::vector<std::string>;
    ImpairmentConfig plain;
    EXPECT_EQ((Words{"netem", "limit", "10000"}), KeloTest::NetemLink::netemArguments(plain));

    ImpairmentConfig full;
    full.lossModel = ImpairmentConfig::Bernoulli;
    full.loss = 0.01;
    full.delayUs = 20000;
    full.jitterUs = 2000;
    full.duplicate = 0.02;
    full.reorder = 0.05;
    full.rateBytesPerSecond = 6250000; // 50 Mbit/s
    // The time limit becomes a packet count: 6250000 bytes/s over 0.04 s is 250000 bytes, and
    // divided by 1500 that is 166.7, cut to 166.
    full.queueLimitUs = 40000;         // 250,000 bytes: 166 packets
    EXPECT_EQ((Words{"netem", "limit", "166", "delay", "20000us", "2000us", "loss", "random", "1.0000%",
                     "duplicate", "2.0000%", "reorder", "5.0000%", "rate", "50000000bit"}),
              KeloTest::NetemLink::netemArguments(full));

    ImpairmentConfig bursty;
    bursty.lossModel = ImpairmentConfig::GilbertElliott;
    bursty.goodToBad = 0.01;
    bursty.badToGood = 0.19;
    bursty.lossInBad = 1;
    bursty.lossInGood = 0.001;
    // The loss in the bad state comes before the loss in the good one, after the two transition
    // probabilities. Probabilities are written as percentages with four decimals, so 0.001 becomes
    // 0.1000%.
    EXPECT_EQ(
        (Words{"netem", "limit", "10000", "loss", "gemodel", "1.0000%", "19.0000%", "100.0000%", "0.1000%"}),
        KeloTest::NetemLink::netemArguments(bursty));

    ImpairmentConfig outage; // netem has no timed outage
    outage.outageUs = 1000;
    // An empty list is how a configuration that cannot be expressed is reported; even the plain
    // one yields three words.
    EXPECT_TRUE(KeloTest::NetemLink::netemArguments(outage).empty());
}

} // namespace
